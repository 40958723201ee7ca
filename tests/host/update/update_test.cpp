// The update check: its readers and text tables, and the probe program run
// in a project folder of its own against a local HTTP server.
#include "host/update/update.h"
#include "base/os/process.h"
#include "tests/host/desktop/run_program.h"
#include "tests/host/update/inside_folders.h"
#include "tests/host/update/local_server.h"
#include "tests/host/update/umasks.h"
#include "tests/support/small_disk.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/update_probe";
const std::string kDigest(64, 'a');

TEST(UpdateVersion, TheVersionRule)
{
    const struct {
        const char *text;
        long value;
    } rows[] = {
        {"0.2.2", 2002},      {"v0.3.0", 3000},     {"V1.2", 1002000},   {"1.2", 1002000},  {"7", 0},
        {"1.2.3.4", 0},       {"../x", 0},          {"1.2.3/../a", 0},   {"1.2.3\"", 0},    {"", 0},
        {"12345.1", 0},       {"1234.5678.9999", 1234000000 + 5678000 + 9999}, {"vv1.2", 0}, {"1..2", 0},
        {"1.2.", 0},          {" 1.2", 0},          {"1.2-beta", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(update_parse_version(r.text), r.value) << r.text;
    EXPECT_EQ(update_parse_version(nullptr), 0);
}

TEST(UpdateJson, StringsAndMembers)
{
    char out[16];
    EXPECT_EQ(update_json_string("{\"tag_name\": \"v1.2.3\"}", "tag_name", out, sizeof out), 1);
    EXPECT_STREQ(out, "v1.2.3");
    EXPECT_EQ(update_json_string("{\"tag_name\": \"\"}", "tag_name", out, sizeof out), 0);
    EXPECT_EQ(update_json_string("{\"name\": \"x\"}", "tag_name", out, sizeof out), 0);
    // Escapes are undone as JSON defines them.
    EXPECT_EQ(update_json_string("{\"tag_name\": \"1.2\\\"3\"}", "tag_name", out, sizeof out), 1);
    EXPECT_STREQ(out, "1.2\"3");
    EXPECT_EQ(update_json_string("{\"tag_name\": \"0123456789abcdefXYZ\"}", "tag_name", out, 8), 1);
    EXPECT_STREQ(out, "0123456");
    EXPECT_EQ(update_json_text("{\"body\" :\t\"x\"}", "body", out, sizeof out), 1);
    EXPECT_EQ(update_json_text("{\"body\": 5}", "body", out, sizeof out), 0);
    // What does not fit is dropped while reading goes on: the two-byte
    // letter has no room, the next one has.
    EXPECT_EQ(update_json_text("{\"body\": \"abc\\u00e9def\"}", "body", out, 5), 1);
    EXPECT_STREQ(out, "abcd");
}

// Tags and addresses as JSON gives them: every escape JSON has, a
// surrogate pair as one character; a string JSON would not accept, or one
// holding a NUL, gives no value.
TEST(UpdateJson, StringsAreDecodedAsJsonGivesThem)
{
    const struct {
        const char *written, *value; // value null: none
    } rows[] = {
        {R"(v9\u002e9.9)", "v9.9.9"},
        {R"(https:\/\/example.invalid\/q-linux-x64.zip)", "https://example.invalid/q-linux-x64.zip"},
        {R"(a\"b\\c\/d)", "a\"b\\c/d"},
        {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
        {R"(\u00e9\u4E2D)", "\xC3\xA9\xE4\xB8\xAD"},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\ud83d)", nullptr},
        {R"(\ude00x)", nullptr},
        {R"(\ud83d\u0041)", nullptr},
        {R"(a\u0000b)", nullptr},
        {R"(\x41)", nullptr},
        {R"(\u12G4)", nullptr},
    };
    for (const auto &row : rows) {
        char out[128];
        const std::string doc = std::string("{\"tag_name\": \"") + row.written + "\"}";
        const int got = update_json_string(doc.c_str(), "tag_name", out, sizeof out);
        if (row.value) {
            EXPECT_EQ(got, 1) << row.written;
            EXPECT_STREQ(out, row.value) << row.written;
        } else {
            EXPECT_EQ(got, 0) << row.written;
            EXPECT_STREQ(out, "") << row.written;
        }
    }
    EXPECT_EQ(update_parse_version("v9.9.9"), 9009009);
}

// The release document's members are its own keys: one of the same name
// in a nested object is not it, and any white space may stand around the
// colon.
TEST(UpdateJson, MembersAreTheDocumentsOwnKeys)
{
    char out[64];
    const char doc[] = "{\"author\": {\"tag_name\": \"v9.9.9\", \"body\": \"theirs\"},\n"
                       " \"tag_name\"\n:\n\"v0.3.0\", \"body\"\r\n: \"ours\"}";
    EXPECT_EQ(update_json_string(doc, "tag_name", out, sizeof out), 1);
    EXPECT_STREQ(out, "v0.3.0");
    EXPECT_EQ(update_json_text(doc, "body", out, sizeof out), 1);
    EXPECT_STREQ(out, "ours");
    // A text that is not JSON has no members.
    EXPECT_EQ(update_json_string("{\"tag_name\": \"v0.3.0\",}", "tag_name", out, sizeof out), 0);
    EXPECT_EQ(update_json_text("{\"body\": \"x\"} trailing", "body", out, sizeof out), 0);
}

std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(UpdateJson, TextAgreesWithPythonsDecoder)
{
    const std::vector<std::string> literals = {
        R"("plain")",         R"("a\nb")",          R"("tab\tx")",         R"("cr\r\nlf")",
        R"("\u00e9\u4e2d")",  R"("\ud83d\ude00!")", R"("lone \ud83d")",    R"("\ude00x")",
        R"("\ud83dx")",       R"("\ud83d\u0041")",  R"("\"q\" \\ \/")",    R"("caf\u00C9 \u0000end")",
        R"("\ud83d\ud83d\ude00")",
    };
    fs::path dir = test_folders::temp("update-json");
    std::string list;
    for (const std::string &l : literals)
        list += l + "\n";
    spit(dir / "cases.txt", list);
    spit(dir / "decode.py",
         "import json,sys\n"
         "for line in open(sys.argv[1]):\n"
         "    v = json.loads(line)\n"
         "    v = ''.join('?' if 0xD800 <= ord(c) <= 0xDFFF else c for c in v)\n"
         "    v = v.replace('\\r', '').replace('\\t', ' ')\n"
         "    print(v.encode('utf-8').hex())\n");
    program_result py = run_program({"/usr/bin/python3", (dir / "decode.py").string(), (dir / "cases.txt").string()});
    fs::remove_all(dir);
    if (py.exit_code != 0)
        GTEST_SKIP() << "python3 is not usable: " << py.err;
    std::istringstream expected(py.out);
    for (const std::string &l : literals) {
        std::string want;
        std::getline(expected, want);
        char out[256];
        const std::string doc = "{\"body\": " + l + "}";
        update_json_text(doc.c_str(), "body", out, sizeof out);
        // A \u0000 ends our C text: compare up to it.
        const std::string got(out);
        EXPECT_EQ(hex(got), want.substr(0, hex(got).size())) << l;
        if (l.find("\\u0000") == std::string::npos) {
            EXPECT_EQ(hex(got), want) << l;
        }
    }
}

TEST(UpdateNotes, CleaningTable)
{
    const struct {
        const char *notes, *clean;
    } rows[] = {
        {"## What's new\n- **Faster** saves\n- see [the page](https://example.invalid/x) and `code`\n"
         "SHA-256 (game-linux-x64.zip): abc\nGet the setup pack here\nBuy me a coffee!\n\n\n*one* star",
         "What's new\n\xE2\x80\xA2 Faster saves\n\xE2\x80\xA2 see the page and code\n\n*one* star"},
        {"\n\nfirst\n\n\n\nsecond\n\n", "first\n\nsecond"},
        {"#   Heading", "Heading"},
        {"[unclosed](link", "[unclosed](link"},
        {"", ""},
    };
    for (const auto &r : rows) {
        char out[4096];
        update_clean_notes(r.notes, out, sizeof out);
        EXPECT_EQ(std::string(out), r.clean) << r.notes;
    }
    std::string longer;
    for (int i = 0; i < 100; ++i)
        longer += "line number " + std::to_string(i) + " of the notes\n";
    char out[4096];
    update_clean_notes(longer.c_str(), out, sizeof out);
    const std::string s(out);
    EXPECT_LE(s.size(), 1500u + 48u);
    const std::string more = "\n...\n(The full notes are on the release page.)";
    ASSERT_GT(s.size(), more.size());
    EXPECT_EQ(s.substr(s.size() - more.size()), more);
    // A small output: the budget is its size less 200.
    char small[400];
    update_clean_notes(longer.c_str(), small, sizeof small);
    EXPECT_LE(std::strlen(small), 399u);
    EXPECT_NE(std::string(small).find("(The full notes are on the release page.)"), std::string::npos);
}

TEST(UpdateNotes, WrappingTable)
{
    const std::string bullet = "\xE2\x80\xA2";
    const struct {
        std::string text;
        int width;
        std::string wrapped;
    } rows[] = {
        {"short line", 90, "short line"},
        {"aaa bbb ccc", 7, "aaa bbb\nccc"},
        {"aaa  bbb ccc", 5, "aaa\nbbb\nccc"},
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {bullet + " one two three", 9, bullet + " one two\n  three"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9 x", 5, "\xC3\xA9\xC3\xA9\xC3\xA9 x"},
        {"one\ntwo three four\n\nend", 9, "one\ntwo three\nfour\n\nend"},
    };
    for (const auto &r : rows) {
        char out[512];
        update_wrap_notes(r.text.c_str(), out, sizeof out, r.width);
        EXPECT_EQ(std::string(out), r.wrapped) << r.text;
    }
    char tiny[8];
    update_wrap_notes("abcdefghijklmnop", tiny, sizeof tiny, 4);
    EXPECT_EQ(std::string(tiny), "abcd\n");
}

TEST(UpdateNotes, DigestAndAddresses)
{
    const std::string a(64, 'a'), b(64, 'B');
    char out[65];
    EXPECT_EQ(update_notes_digest(("SHA-256 (q-linux-x64.zip): " + a + "\nSHA-256 (q-windows-x64.zip): " + b).c_str(),
                                  "q-windows-x64.zip", out),
              1);
    EXPECT_EQ(std::string(out), std::string(64, 'b'));
    EXPECT_EQ(update_notes_digest(("notes\nSHA-256: " + a).c_str(), "q-linux-x64.zip", out), 1);
    EXPECT_EQ(std::string(out), a);
    EXPECT_EQ(update_notes_digest(("SHA-256 x: " + a + "\nSHA-256 y: " + b).c_str(), "q-linux-x64.zip", out), 0);
    EXPECT_EQ(update_notes_digest(("SHA-256: " + a + "f").c_str(), "q", out), 0);
    EXPECT_EQ(update_notes_digest("no digest here", "q", out), 0);

    const struct {
        const char *url;
        int ok;
    } urls[] = {{"https://example.invalid/a.zip", 1}, {"http://127.0.0.1:8000/a.zip", 1},
                {"http://example.invalid/a.zip", 0},  {"https://a b/", 0},
                {"https://x/\x01", 0},                {"file:///etc/passwd", 0},
                {"-o/tmp/x", 0},                      {"http://127.0.0.1.evil/", 0},
                // The host is the part after a user name and before the port.
                {"http://127.0.0.1:x@example.invalid/a.zip", 0},
                {"http://127.0.0.1@example.invalid/a.zip", 0},
                {"http://127.0.0.1:80:81@example.invalid/", 0},
                {"http://127.0.0.1:/a.zip", 0},
                {"http://127.0.0.1", 1},
                {"http://127.0.0.1?a", 1},
                {"http://127.0.0.1:8000", 1},
                {"http://user@127.0.0.1/a.zip", 0},
                {"https://127.0.0.1:x@example.invalid/a.zip", 1}};
    for (const auto &u : urls)
        EXPECT_EQ(update_url_allowed(u.url), u.ok) << u.url;
}

// ---- The probe in a project folder ---------------------------------------

std::string release_json(const std::string &tag, const std::string &body, const std::string &asset)
{
    std::string escaped;
    for (char c : body) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return "{\"tag_name\": \"" + tag + "\", \"body\": \"" + escaped +
           "\", \"assets\": [{\"browser_download_url\": \"https://example.invalid/q-windows-x64.zip\"}, "
           "{\"browser_download_url\": \"" +
           asset + "\"}]}";
}

class UpdateProgram : public update_umask_test {
protected:
    fs::path root, project, served;
    http_server server;
    std::string base_url;

    void SetUp() override
    {
        if (!fs::exists(kProbe))
            GTEST_SKIP() << "update_probe is not built";
        update_umask_test::SetUp();
        if (IsSkipped())
            return;
        root = test_folders::temp("update");
        project = root / "game";
        served = root / "served";
        fs::create_directories(project);
        fs::create_directories(served);
        fs::create_directories(root / "tmp");
        fs::copy_file(kProbe, project / "update_probe");
        spit(project / "rom_identity.txt", "id\n");
        spit(project / "vendrel", "");
        ASSERT_TRUE(server.start(served)) << "python3 -m http.server did not start";
        base_url = "http://127.0.0.1:" + std::to_string(server.port);
        set_release("v0.3.0", "- Faster\nSHA-256 (q-linux-x64.zip): " + kDigest);
        spit(project / "update.ini", "[Update]\nReleaseUrl=" + base_url + "/latest.json\n");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
        update_umask_test::TearDown();
    }

    void set_release(const std::string &tag, const std::string &body,
                     const std::string &asset_name = "q-linux-x64.zip")
    {
        spit(served / "latest.json", release_json(tag, body, base_url + "/" + asset_name));
    }

    program_result probe(const std::vector<std::string> &args,
                         std::vector<std::pair<std::string, std::string>> env = {})
    {
        program_options o;
        o.cwd = root.string();
        o.env = {{"TMPDIR", (root / "tmp").string()}, {"QS_UPDATE_PRETEND_VERSION", ""}, {"PELLOMAR", ""}};
        for (auto &e : env)
            o.env.push_back(e);
        std::vector<std::string> argv = {(project / "update_probe").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, o);
    }
};

TEST_P(UpdateProgram, OfferVersionsAndTheHeadlessText)
{
    program_result r = probe({"0.2.2"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("[update] installed 0.2.2, latest v0.3.0\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[update] Quarnel in Skarrow Dravik - update available\nQuarnel in Skarrow Dravik v0.3.0 "
                         "is available (you have 0.2.2).\n\nWhat's new:\n\xE2\x80\xA2 Faster\n\nUpdate now:"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("SHA-256"), std::string::npos);
    // The private temporary folder is gone again.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));

    for (const char *latest : {"0.2.2", "0.2.1"}) {
        set_release(latest, "SHA-256: " + kDigest);
        r = probe({"0.2.2"});
        EXPECT_NE(r.err.find(std::string("[update] installed 0.2.2, latest ") + latest), std::string::npos);
        EXPECT_EQ(r.err.find("update available"), std::string::npos) << latest;
    }
    // Any release is newer than a pretended 0.0.1; a pretence that does not
    // read is ignored; an installed version that does not read stops it all.
    r = probe({"0.2.2"}, {{"QS_UPDATE_PRETEND_VERSION", "0.0.1"}});
    EXPECT_NE(r.err.find("[update] installed 0.0.1, latest 0.2.1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("update available"), std::string::npos);
    r = probe({"0.2.2"}, {{"QS_UPDATE_PRETEND_VERSION", "abc"}});
    EXPECT_NE(r.err.find("[update] installed 0.2.2, latest 0.2.1"), std::string::npos) << r.err;
    r = probe({"7"});
    EXPECT_EQ(r.err, "probe: the game goes on\n");
}

// A document written with JSON's escapes (many writers put "\/" in every
// address) is read as JSON gives it; notes of exactly 1 MiB are whole.
TEST_P(UpdateProgram, EscapedMembersAndNotesOfExactlyOneMiB)
{
    std::string address = base_url + "/q-linux-x64.zip";
    for (size_t at = 0; (at = address.find('/', at)) != std::string::npos; at += 2)
        address.replace(at, 1, "\\/");
    spit(served / "latest.json", "{\"tag_name\": \"v9\\u002e9.9\", \"body\": \"SHA-256 (q-linux-x64.zip): " + kDigest +
                                     "\", \"assets\": [{\"browser_download_url\": \"" + address + "\"}]}");
    program_result r = probe({"0.2.2"});
    EXPECT_NE(r.err.find("[update] installed 0.2.2, latest v9.9.9\n[update] Quarnel in Skarrow Dravik - update "
                         "available\n"),
              std::string::npos)
        << r.err;

    const std::string digest_line = "SHA-256 (q-linux-x64.zip): " + kDigest;
    for (size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
        set_release("v0.3.0", std::string(size - digest_line.size() - 1, 'n') + "\n" + digest_line);
        r = probe({"0.2.2"});
        if (size == size_t(1) << 20)
            EXPECT_NE(r.err.find("[update] installed 0.2.2, latest v0.3.0\n"), std::string::npos) << r.err.substr(0, 300);
        else
            EXPECT_EQ(r.err.find("[update] the release notes are longer than 1 MiB\n"), 0u) << r.err.substr(0, 300);
    }
}

// An answer larger than a release document may be is cut off while it
// comes, with or without a length; a temporary folder that fills up is
// named for it. Either way the check says so and the game goes on.
TEST_P(UpdateProgram, AnAnswerTooLargeOrADiskTooFullIsNamed)
{
    odd_server odd;
    ASSERT_TRUE(odd.start(root));
    const auto answer_from = [&](const char *path) {
        spit(project / "update.ini", "[Update]\nReleaseUrl=" + odd.url(path) + "\n");
    };
    for (const char *path : {"/zeros/20000000", "/zeros-unsized/20000000"}) {
        answer_from(path);
        program_result r = probe({"0.2.2"});
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "[update] the release service's answer is larger than 8 MiB\n[update] no release information "
                         "(offline?)\nprobe: the game goes on\n")
            << path;
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }

    const small_disk_run run_small = run_on_small_disk(
        [&](const fs::path &disk) {
            std::string said;
            for (const char *path : {"/zeros/1000000", "/zeros-unsized/1000000"}) {
                answer_from(path);
                said += probe({"0.2.2"}, {{"TMPDIR", disk.string()}}).err;
            }
            return said;
        },
        256u << 10);
    if (!run_small.ran)
        GTEST_SKIP() << run_small.why;
    const std::string once = "[update] the release document cannot be written in the temporary folder (No space "
                             "left on device)\n[update] no release information (offline?)\nprobe: the game goes on\n";
    EXPECT_EQ(run_small.text, once + once);
}

// Printed without a window, the notes reach a terminal: control bytes from
// the document (escape sequences, a bell, C1 controls) are shown as "?".
TEST_P(UpdateProgram, HeadlessNotesCarryNoControlBytes)
{
    set_release("v0.3.0", "- Red \\u001b[31mtext\\u001b[0m and a bell \\u0007, \\u009b2J\\r done\nSHA-256 (q-linux-x64.zip): " +
                              kDigest);
    program_result r = probe({"0.2.2"});
    EXPECT_NE(r.err.find("What's new:\n\xE2\x80\xA2 Red ?[31mtext?[0m and a bell ?, ?2J done\n"), std::string::npos)
        << r.err;
    for (char c : r.err)
        EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\n') << (int)c;
}

TEST_P(UpdateProgram, RefusedReleasesGiveNoOffer)
{
    const std::string digest_line = "SHA-256 (q-linux-x64.zip): " + kDigest;
    // A release was read each time: what is wrong with it is said, and
    // nothing of being offline.
    const std::string not_a_release = "the answer is not a release document";
    const struct {
        const char *name;
        std::string tag, body, asset, reason;
    } rows[] = {
        {"dot-dot tag", "../x", digest_line, "q-linux-x64.zip", not_a_release},
        {"path tag", "1.2.3/../a", digest_line, "q-linux-x64.zip", not_a_release},
        {"quoted tag", "1.2\\\"3", digest_line, "q-linux-x64.zip", not_a_release},
        {"no digest", "v0.3.0", "just notes", "q-linux-x64.zip", "no digest in the release notes"},
        {"short digest", "v0.3.0", "SHA-256: abc", "q-linux-x64.zip", "no digest in the release notes"},
        {"no linux asset", "v0.3.0", digest_line, "q-macos.zip", not_a_release},
        {"nul in the notes", "v0.3.0", "a\\u0000b\n" + digest_line, "q-linux-x64.zip",
         "the release notes hold a \\u0000 or a lone surrogate"},
        {"lone surrogate", "v0.3.0", "a\\ud800b\n" + digest_line, "q-linux-x64.zip",
         "the release notes hold a \\u0000 or a lone surrogate"},
        {"notes over 1 MiB", "v0.3.0", std::string(1u << 20, 'n') + "\n" + digest_line, "q-linux-x64.zip",
         "the release notes are longer than 1 MiB"},
    };
    for (const auto &row : rows) {
        set_release(row.tag, row.body, row.asset);
        program_result r = probe({"0.2.2"});
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "[update] " + row.reason + "\nprobe: the game goes on\n") << row.name;
    }

    // Long notes are read whole: the digest line after 200 KiB still counts.
    set_release("v0.3.0", std::string(200 * 1024, 'n') + "\n" + digest_line);
    program_result r = probe({"0.2.2"});
    EXPECT_NE(r.err.find("[update] installed 0.2.2, latest v0.3.0\n"), std::string::npos) << r.err.substr(0, 300);
}

TEST_P(UpdateProgram, SkipThisVersionAndTheSwitches)
{
    program_result r = probe({"0.2.2", "2"});
    EXPECT_NE(r.err.find("[update] the player skipped v0.3.0\n"), std::string::npos) << r.err;
    const std::string ini = slurp(project / "update.ini");
    EXPECT_NE(ini.find("[Update]\nReleaseUrl="), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nSkipVersion=v0.3.0\n"), std::string::npos) << ini;
    EXPECT_FALSE(fs::exists(project / "update.ini.tmp"));
    r = probe({"0.2.2", "2"});
    EXPECT_NE(r.err.find("[update] v0.3.0 was skipped by the player\n"), std::string::npos) << r.err;
    set_release("v0.3.1", "SHA-256: " + kDigest);
    r = probe({"0.2.2"});
    EXPECT_NE(r.err.find("update available"), std::string::npos) << r.err;

    r = probe({"0.2.2"}, {{"PELLOMAR", "1"}});
    EXPECT_EQ(r.err, "[update] started by Pellomar, which keeps the game up to date\nprobe: the game goes on\n");
    spit(project / "update.ini", "[Update]\nCheckOnStart=0\nReleaseUrl=" + base_url + "/latest.json\n");
    EXPECT_EQ(probe({"0.2.2"}).err, "probe: the game goes on\n");
    spit(project / "update.ini", "[Update]\nReleaseUrl=\n");
    EXPECT_EQ(probe({"0.2.2"}).err, "probe: the game goes on\n");
    spit(project / "update.ini", "[Update]\nReleaseUrl=" + base_url + "/latest.json\n");
    fs::create_directories(project / ".git");
    EXPECT_EQ(probe({"0.2.2"}).err, "probe: the game goes on\n");
    fs::remove(project / ".git");
    fs::remove(project / "rom_identity.txt");
    EXPECT_EQ(probe({"0.2.2"}).err, "probe: the game goes on\n");
}

// update.ini as a player's editor may leave it, and one that cannot be read.
TEST_P(UpdateProgram, AByteOrderMarkAndAnUnreadableIni)
{
    const std::string bom = "\xEF\xBB\xBF";
    spit(project / "update.ini", bom + "[Update]\nCheckOnStart=0\nReleaseUrl=" + base_url + "/latest.json\n");
    EXPECT_EQ(probe({"0.2.2"}).err, "probe: the game goes on\n");

    spit(project / "update.ini", bom + "[Update]\nReleaseUrl=" + base_url + "/latest.json\n");
    program_result r = probe({"--toggle", "0"});
    EXPECT_EQ(r.out, "check on start: 0\n") << r.err;
    EXPECT_EQ(slurp(project / "update.ini"),
              bom + "[Update]\nReleaseUrl=" + base_url + "/latest.json\nCheckOnStart=0\n");
    r = probe({"--toggle", "1"});
    EXPECT_EQ(r.out, "check on start: 1\n") << r.err;
    EXPECT_EQ(slurp(project / "update.ini"),
              bom + "[Update]\nReleaseUrl=" + base_url + "/latest.json\nCheckOnStart=1\n");

    // Over the size a settings file of two keys may have: read as no
    // settings, and never replaced by the few bytes of one toggle.
    const fs::path ini = project / "update.ini";
    spit(ini, "[Update]\nCheckOnStart=0\n");
    fs::resize_file(ini, 1u << 20);
    r = probe({"--toggle", "0"});
    EXPECT_EQ(r.out, "check on start: 1\n");
    EXPECT_NE(r.err.find("[update] " + ini.string() + " cannot be read: it is 1048576 bytes, more than the 65536"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fs::file_size(ini), 1u << 20);
    EXPECT_EQ(slurp(ini).substr(0, 24), "[Update]\nCheckOnStart=0\n");
    EXPECT_FALSE(fs::exists(project / "update.ini.tmp"));
}

TEST_P(UpdateProgram, FakeCurlArgumentsAndAHangingCurl)
{
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    // Records its arguments one per line, then writes the release document.
    spit(bin / "curl",
         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + (root / "argv.txt").string() + "\ncat " +
             (served / "latest.json").string() + "\n",
         true);
    const std::string path = bin.string() + ":/usr/bin:/bin";
    program_result r = probe({"0.2.2"}, {{"PATH", path}});
    EXPECT_NE(r.err.find("[update] installed 0.2.2, latest v0.3.0"), std::string::npos) << r.err;
    const std::string argv = slurp(root / "argv.txt");
    // Redirects are followed by the check itself, each address held to the
    // rule: curl follows none and reports each answer's status. The answer
    // comes on its stdout, to be cut off past the cap.
    EXPECT_EQ(argv, "-s\n--fail\n--connect-timeout\n3\n--max-time\n6\n-H\nAccept: application/vnd.github+json\n-H\n"
                    "User-Agent: QuarnelInSkarrowVendrel-updater\n--max-filesize\n8388608\n--proto\n=http\n-w\n"
                    "%{stderr}%{http_code} %{redirect_url}\n\n--url\n" +
                        base_url + "/latest.json\n");

    // A curl that never answers: the check gives up after its own time,
    // long before this one would end.
    spit(bin / "curl", "#!/bin/sh\nexec sleep 120\n", true);
    const auto t0 = std::chrono::steady_clock::now();
    r = probe({"0.2.2"}, {{"PATH", path}});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.err, "[update] no release information (offline?)\nprobe: the game goes on\n");
    EXPECT_GE(secs, 7.5);
    EXPECT_LT(secs, 100.0);
}

TEST_P(UpdateProgram, UpdateNowStartsTheUpdaterAndEnds)
{
    // A stand-in updater beside the probe that records how it was started.
    spit(project / "vendrel-updater",
         "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"$(pwd)\" > " + (root / "updater.txt").string() + "\n", true);
    program_result r = probe({"0.2.2", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[update] updater started for v0.3.0; exiting\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("probe: the game goes on"), std::string::npos);
    std::string rec;
    // Detached: on a loaded machine it may start late.
    for (int i = 0; i < 1200; ++i) {
        rec = slurp(root / "updater.txt");
        if (std::count(rec.begin(), rec.end(), '\n') >= 7)
            break;
        usleep(50000);
    }
    std::istringstream lines(rec);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    ASSERT_EQ(got.size(), 7u) << rec;
    EXPECT_EQ(got[0].rfind((root / "tmp").string() + "/qs-update-", 0), 0u) << got[0];
    EXPECT_EQ(got[1], project.string());
    EXPECT_EQ(got[2], base_url + "/q-linux-x64.zip");
    EXPECT_GT(std::atol(got[3].c_str()), 0);
    EXPECT_EQ(got[4], "v0.3.0");
    EXPECT_EQ(got[5], kDigest);
    EXPECT_EQ(got[6], project.string());
    struct stat st;
    ASSERT_EQ(stat(fs::path(got[0]).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without the updater program: the warning, and the game goes on.
    fs::remove(project / "vendrel-updater");
    r = probe({"0.2.2", "1"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("[update] The updater could not be started. The game will run as is.\n"),
              std::string::npos)
        << r.err;
}

// An answer that came is named before the line every failed check ends in;
// every address on the way, redirects included, is held to the rule the
// first one is: https, or plain http on 127.0.0.1 only.
TEST_P(UpdateProgram, AnswersAndRedirectsOfTheReleaseService)
{
    odd_server near, far;
    ASSERT_TRUE(near.start(root)) << "the test server did not start";
    // Another loopback address stands for another host.
    ASSERT_TRUE(far.start(served, "127.0.0.2")) << "the test server did not start on 127.0.0.2";
    const std::string fail = "[update] no release information (offline?)\nprobe: the game goes on\n";
    const std::string elsewhere = far.url("/file/latest.json");
    const struct {
        const char *name;
        std::string address, err;
    } rows[] = {
        {"missing", base_url + "/missing.json", "[update] the release service answered HTTP 404\n" + fail},
        {"server error", near.url("/status/503"), "[update] the release service answered HTTP 503\n" + fail},
        {"to plain http elsewhere", near.url("/to/" + elsewhere),
         "[update] the release service sent us to " + elsewhere + ", which is not an allowed address\n" + fail},
        {"to another scheme", near.url("/to/file:///etc/passwd"),
         "[update] the release service sent us to file:///etc/passwd, which is not an allowed address\n" + fail},
        {"round and round", near.url("/loop/0"), "[update] the release service redirected more than 5 times\n" + fail},
        {"nobody there", "http://127.0.0.1:9/latest.json", fail},
    };
    for (const auto &row : rows) {
        spit(project / "update.ini", "[Update]\nReleaseUrl=" + row.address + "\n");
        program_result r = probe({"0.2.2"});
        EXPECT_EQ(r.exit_code, 5) << row.name;
        EXPECT_EQ(r.err, row.err) << row.name;
    }
    // Whatever the other host printed is in its pipe by now.
    EXPECT_FALSE(far.wait_for_line("connected", 1)) << "the other host was asked: " << far.seen;

    // A redirect to an allowed address is followed.
    spit(project / "update.ini", "[Update]\nReleaseUrl=" + near.url("/to/" + base_url + "/latest.json") + "\n");
    program_result r = probe({"0.2.2"});
    EXPECT_NE(r.err.find("[update] installed 0.2.2, latest v0.3.0\n"), std::string::npos) << r.err;
}

// An update is offered only for a game folder the player's alone, as the
// recovery of an install cut short needs it: one another user owns, or one
// other users may write, gets a line that says why, and the game goes on
// without asking the release service.
TEST_P(UpdateProgram, OnlyAFolderOfThePlayersAloneIsOffered)
{
    odd_server service;
    ASSERT_TRUE(service.start(served));
    spit(project / "update.ini", "[Update]\nReleaseUrl=" + service.url("/file/latest.json") + "\n");
    const test_groups::shared group = test_groups::shared_group();
    struct stat own {};
    ASSERT_EQ(stat(project.c_str(), &own), 0);
    const struct {
        std::string name;
        uid_t owner;
        long gid;
        unsigned mode;
        const char *why;
    } rows[] = {
        {"open to all", geteuid(), -1, 01777, "other users may write the folder"},
        {"another user's", geteuid() == 65534 ? 65533u : 65534u, -1, 0755, "the folder belongs to another user"},
        {"group " + std::to_string(group.gid) + " with " + group.holder, geteuid(), group.gid, 0775,
         "other users may write the folder"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if ((row.owner != geteuid() && geteuid() != 0) || (row.gid < 0 && row.mode == 0775)) {
            std::printf("skipped \"%s\": this user cannot give a folder to it\n", row.name.c_str());
            continue;
        }
        ASSERT_EQ(lchown(project.c_str(), row.owner, row.gid < 0 ? (gid_t)-1 : (gid_t)row.gid), 0);
        fs::permissions(project, fs::perms(row.mode));
        const program_result r = probe({"0.2.2", "1"});
        ASSERT_EQ(lchown(project.c_str(), own.st_uid, own.st_gid), 0);
        fs::permissions(project, fs::perms(own.st_mode & 07777));
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "[update] no update is offered for " + project.string() + ": " + row.why +
                             "\nprobe: the game goes on\n");
    }

    // The player's own folder, closed to others or open to a group of the
    // player's alone, is offered the update. The service was first asked
    // for the first of these.
    const std::string why = test_groups::why_no_private_group();
    for (const unsigned mode : {0755u, 0775u}) {
        SCOPED_TRACE(mode);
        if (mode == 0775 && !why.empty()) {
            std::printf("skipped 0775: %s\n", why.c_str());
            continue;
        }
        fs::permissions(project, fs::perms(mode));
        const program_result r = probe({"0.2.2"});
        EXPECT_NE(r.err.find("[update] Quarnel in Skarrow Dravik - update available\n"), std::string::npos) << r.err;
        if (mode == 0755) {
            ASSERT_TRUE(service.wait_for_line("connected /file/latest.json", 60)) << service.seen;
            EXPECT_EQ(service.seen.find("connected"), service.seen.rfind("connected")) << service.seen;
        }
    }
}

// A folder inside the game folder that other users may write is named
// before the release service is asked, wherever in the tree it is, and so
// are the saves the updater backs up, the folder it backs them up into and
// a link, which an install neither goes through nor replaces. The player's
// own folders, which an update never writes, and links under the names of
// the player's files are not judged.
TEST_P(UpdateProgram, AFolderInsideOthersMayWriteIsNamedBeforeTheServiceIsAsked)
{
    odd_server service;
    ASSERT_TRUE(service.start(served));
    spit(project / "update.ini", "[Update]\nReleaseUrl=" + service.url("/file/latest.json") + "\n");
    fs::remove(project / "vendrel");
    fs::create_directories(project / "vendrel" / "base" / "text");
    inside_folders::each_given_away(project, [&](const inside_folders::row &row) {
        const program_result r = probe({"0.2.2", "1"});
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "[update] no update is offered for " + project.string() + ": " + row.why +
                             "\nprobe: the game goes on\n");
    });

    const fs::path outside = root / "shared";
    fs::create_directories(outside);
    fs::permissions(outside, fs::perms(0777));
    fs::create_directories(project / "build" / "saves" / "net");
    const struct {
        const char *name;
        std::function<void()> make, undo;
        const char *why;
    } rows[] = {
        {"a link out of the tree", [&] { fs::create_directory_symlink(outside, project / "vendrel" / "shared"); },
         [&] { fs::remove(project / "vendrel" / "shared"); },
         "vendrel/shared is a link, which an update neither goes through nor replaces"},
        {"the saves open to all", [&] { fs::permissions(project / "build" / "saves", fs::perms(0777)); },
         [&] { fs::permissions(project / "build" / "saves", fs::perms(0755)); },
         "other users may write the folder build/saves"},
        {"a folder of the saves open to all",
         [&] { fs::permissions(project / "build" / "saves" / "net", fs::perms(0777)); },
         [&] { fs::permissions(project / "build" / "saves" / "net", fs::perms(0755)); },
         "other users may write the folder build/saves/net"},
        {"the backups open to all", [&] { fs::create_directories(project / "save-backups");
                                          fs::permissions(project / "save-backups", fs::perms(0777)); },
         [&] { fs::remove(project / "save-backups"); }, "other users may write the folder save-backups"},
        {"the backups a link", [&] { fs::create_directory_symlink(outside, project / "save-backups"); },
         [&] { fs::remove(project / "save-backups"); },
         "save-backups is a link, which an update neither goes through nor replaces"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        const program_result r = probe({"0.2.2", "1"});
        row.undo();
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.err, "[update] no update is offered for " + project.string() + ": " + row.why +
                             "\nprobe: the game goes on\n");
    }

    // Open to all, but the player's saves elsewhere, the old backups and the
    // screenshots, and links under the player's files' names: the update is
    // offered, and the service was asked for this first time only.
    for (const char *mine : {"saves", "save-backups/2026-01-01_000000_before_v0.2.2", "screenshots",
                             "vendrel/saves"}) {
        fs::create_directories(project / mine);
        fs::permissions(project / mine, fs::perms(0777));
    }
    fs::create_symlink(outside / "config.ini", project / "config.ini");
    fs::create_directory_symlink(outside, project / "vendrel" / "screenshots");
    program_result r = probe({"0.2.2"});
    EXPECT_NE(r.err.find("[update] Quarnel in Skarrow Dravik - update available\n"), std::string::npos) << r.err;
    ASSERT_TRUE(service.wait_for_line("connected /file/latest.json", 60)) << service.seen;
    EXPECT_EQ(service.seen.find("connected"), service.seen.rfind("connected")) << service.seen;

    // vendrel/base/text is read after every entry of the folders above it
    // (nearest the top first): past as many entries as an install holds it
    // is still judged.
    const fs::path bulk = project / "vendrel" / "bulk";
    for (size_t i = 0; i <= (size_t)UPDATE_MAX_FILES + UPDATE_MAX_FOLDERS; ++i)
        spit(bulk / std::to_string(i), "");
    fs::permissions(project / "vendrel" / "base" / "text", fs::perms(0777));
    r = probe({"0.2.2"});
    EXPECT_EQ(r.err, "[update] no update is offered for " + project.string() +
                         ": other users may write the folder vendrel/base/text\nprobe: the game goes on\n");
}

INSTANTIATE_TEST_SUITE_P(Umasks, UpdateProgram, UPDATE_UMASKS);

} // namespace
