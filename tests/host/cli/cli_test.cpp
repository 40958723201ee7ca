/*
 * Checks the command line parser, its bounded text append, the rom.cfg file and the order in which
 * a ROM is chosen. The parser tests go through a helper that builds an argv, captures stderr and
 * copies the results out before the arguments die. The rom.cfg checks write real files beside the
 * executable, so they share one isolated test and run in a fixed order. The choice is observed
 * through a stub verifier that logs the paths it is offered and accepts from a set call onwards.
 */
#include "host/cli/cli.h"
#include "tests/launcher/isolated.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// What one parse produced, held in strings of its own so that it outlives the argument vector.
struct parsed {
    int ok;
    cli_options opt;
    std::string rom, config;
    std::vector<std::string> left;
    std::string err;
};

parsed parse(std::vector<std::string> args)
{
    // Inserted before the pointers below are taken, since growing the vector can move its strings.
    args.insert(args.begin(), "vendrel");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // Ends the array as main's argv ends; argc is taken from args and does not count it.
    argv.push_back(nullptr);
    int argc = (int)args.size();
    parsed p;
    testing::internal::CaptureStderr();
    // The count goes in by address: the parser takes out what it used and lowers argc, so what
    // remains from index 1 is what it left alone.
    p.ok = cli_parse(&argc, argv.data(), &p.opt);
    p.err = testing::internal::GetCapturedStderr();
    for (int i = 1; i < argc; ++i)
        p.left.push_back(argv[i]);
    // Paths point into the record or at the arguments, which die here.
    p.rom = p.opt.rom_path ? p.opt.rom_path : "";
    p.config = p.opt.config_path ? p.opt.config_path : "";
    // Cleared so that a test cannot follow them into the dead arguments; rom and config hold the
    // copies.
    p.opt.rom_path = p.opt.config_path = nullptr;
    return p;
}

} // namespace

TEST(CommandLine, PositionalsFlagsAndWhatIsLeft)
{
    parsed two = parse({"a.sfc", "b.sfc"});
    ASSERT_EQ(two.ok, 1);
    EXPECT_NE(two.rom.find("/a.sfc"), std::string::npos) << "made absolute";
    EXPECT_EQ(two.left, std::vector<std::string>{"b.sfc"}) << "the second positional stays, with no error";

    parsed dash = parse({"-", "--paused", "--prepare", "--expose-coverage-mod", "--coverage-capture=off"});
    ASSERT_EQ(dash.ok, 1);
    // The lone minus stays in the arguments even though the flags after it are taken, so parsing
    // does not stop there.
    EXPECT_EQ(dash.left, std::vector<std::string>{"-"});
    EXPECT_EQ(dash.opt.paused, 1);
    EXPECT_EQ(dash.opt.prepare, 1);
    EXPECT_EQ(dash.opt.expose_coverage_mod, 1);
    EXPECT_EQ(dash.opt.coverage_capture, 0);
    char prog[] = "p", minus[] = "-", bogus[] = "-q";
    char *lone[] = {prog, minus, nullptr};
    // Here 1 means nothing was rejected, and 0 means an unknown option was found and reported.
    EXPECT_EQ(cli_reject_unknown(2, lone, "p", nullptr), 1) << "a lone minus is no option";
    char *unknown[] = {prog, bogus, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli_reject_unknown(2, unknown, "p", nullptr), 0);
    // rfind with position 0 matches at the start alone, so this pins the opening of the message
    // and leaves the rest of the usage text free to change.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("unknown option: -q\n\nusage: p [options] [<rom>]\n", 0), 0u);

    parsed both = parse({"pos.sfc", "--rom", "flag.sfc"});
    EXPECT_NE(both.rom.find("/flag.sfc"), std::string::npos);
    EXPECT_EQ(both.err, "note: --rom flag.sfc overrides the positional ROM pos.sfc\n");

    // A repeated flag is no error: the last one wins.
    parsed later = parse({"--config", "one.ini", "--config", "two.ini"});
    EXPECT_NE(later.config.find("/two.ini"), std::string::npos);

    // Values are case sensitive: ON fails the parse where on is taken.
    EXPECT_EQ(parse({"--coverage-capture=ON"}).ok, 0);
    EXPECT_EQ(parse({"--coverage-capture=on"}).opt.coverage_capture, 1);
    // The unknown option before -h neither fails the parse nor hides the request for help.
    parsed help = parse({"--bogus", "-h"});
    EXPECT_EQ(help.ok, 1);
    EXPECT_EQ(help.opt.help, 1);
}

TEST(CommandLine, AppendfCutsAndReportsLikeBoundedFormatting)
{
    char buf[8] = "ab";
    // Seven characters and the terminator fit: "ab" and the first five of the eight appended. The
    // result, 8, is above that limit and so shows the cut.
    EXPECT_EQ(text_appendf(buf, sizeof buf, "%s", "cdefghij"), 8);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(text_appendf(buf, sizeof buf, "%s", "x"), 7) << "a full buffer returns its length";
    EXPECT_STREQ(buf, "abcdefg");
}

// A plain function called from the test at the end. It must leave no rom.cfg behind, because
// rom_choice_order starts by expecting none.
static void rom_cfg_lines()
{
    // rom.cfg sits beside the executable: the test program's own folder.
    char path[1024];
    ASSERT_TRUE(exe_dir_path("rom.cfg", path, sizeof path));
    struct row {
        const char *content;
        int ok;
        const char *expect;
    } rows[] = {
        {"/games/q.sfc\r\n", 1, "/games/q.sfc"},
        {"/games/q.sfc\nsecond\n", 1, "/games/q.sfc"},
        {"\r\n\n", 0, ""},
        {"", 0, ""},
    };
    for (const row &r : rows) {
        FILE *f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(r.content, f);
        std::fclose(f);
        // Filled beforehand, so the empty string expected on failure proves that the reader clears
        // the buffer.
        char out[256] = "junk";
        EXPECT_EQ(rom_cfg_read(out, sizeof out), r.ok) << r.content;
        EXPECT_STREQ(out, r.expect);
    }
    // A remembered path longer than the buffer is no ROM, not a cut one.
    {
        FILE *f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        // 300 characters against a 256 byte buffer, whose last byte is for the terminator; hence
        // the 255 in the message.
        std::fputs((std::string(300, 'b') + "\n").c_str(), f);
        std::fclose(f);
        char out[256] = "junk";
        testing::internal::CaptureStderr();
        EXPECT_EQ(rom_cfg_read(out, sizeof out), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[Launcher] rom.cfg names a path of 300 characters, more than 255; ignored\n");
        EXPECT_STREQ(out, "");
    }
    // A line break would make rom.cfg name another file: refused, file kept.
    for (const char *broken : {"/x/a.sfc\n/etc/passwd", "/x/b.sfc\r"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(rom_cfg_write(broken), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[Launcher] Not remembering the ROM in rom.cfg: its path holds a line break\n");
    }
    EXPECT_EQ(rom_cfg_write(""), 0) << "nothing is written for an empty path";
    // A good path goes in before the refused ones, so the read after the loop shows that they left
    // it in place.
    EXPECT_EQ(rom_cfg_write("/x/y.smc"), 1);
    for (const char *broken : {"/x/a\n/etc/b.smc", "/x/a\r.smc"})
        EXPECT_EQ(rom_cfg_write(broken), 0) << "a path with a line break is refused";
    char out[256];
    EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
    EXPECT_STREQ(out, "/x/y.smc");
    // A link someone left as rom.cfg.tmp is not written through.
    char victim[] = "/tmp/vendrel_victim_XXXXXX";
    int fd = mkstemp(victim);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "victim", 6), 6);
    close(fd);
    const std::string tmp = std::string(path) + ".tmp";
    std::remove(tmp.c_str());
    ASSERT_EQ(symlink(victim, tmp.c_str()), 0);
    // The write has to succeed despite the planted link, and the file it points at must keep its
    // contents.
    EXPECT_EQ(rom_cfg_write("/x/z.smc"), 1);
    EXPECT_EQ(rom_cfg_read(out, sizeof out), 1);
    EXPECT_STREQ(out, "/x/z.smc");
    FILE *vf = std::fopen(victim, "rb");
    char got[16] = "";
    ASSERT_NE(vf, nullptr);
    // Asks for 16 bytes, so getting exactly 6 also shows that nothing was appended.
    EXPECT_EQ(std::fread(got, 1, sizeof got, vf), 6u);
    std::fclose(vf);
    EXPECT_STREQ(got, "victim");
    // Removes the name rom.cfg.tmp itself; remove does not follow a link to the victim.
    std::remove(tmp.c_str());
    std::remove(victim);

    std::remove(path);
    EXPECT_EQ(rom_cfg_read(out, sizeof out), 0) << "a missing file is no ROM";
}

namespace {
std::vector<std::string> g_verified;
// The number of the first call that is accepted: 1 accepts at once, while 99 refuses throughout
// these tests.
int g_accept_from;
// Stands in for the real verifier and records each path with its origin, so a test can check order
// and source together.
int record_verify(const char *path, int from_cli, const rom_verify_context *)
{
    g_verified.push_back(std::string(path) + (from_cli ? " cli" : " cfg"));
    return (int)g_verified.size() >= g_accept_from;
}
} // namespace

static void rom_choice_order()
{
    char path[1024];
    ASSERT_TRUE(exe_dir_path("rom.cfg", path, sizeof path));
    char out[1024];
    char prog[] = "p", rom[] = "/abs/game.sfc", flag[] = "-x";
    char *values[] = {prog, flag, rom};
    g_verified.clear();
    g_accept_from = 1;
    testing::internal::CaptureStdout();
    // The option ahead of the path is passed over, and the ROM is found at index 2.
    EXPECT_EQ(rom_choose(3, values, out, sizeof out, record_verify, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Launcher] ROM: /abs/game.sfc\n");
    EXPECT_EQ(g_verified, std::vector<std::string>{"/abs/game.sfc cli"});
    // A command-line ROM is accepted before its verification: the caller
    // remembers it once it passed, so a mistyped one never replaces rom.cfg.
    char remembered[1024];
    EXPECT_EQ(rom_cfg_read(remembered, sizeof remembered), 0);

    // A path that does not fit is refused, never cut into another file's name.
    std::string long_path = "/" + std::string(1100, 'a') + ".sfc";
    char *long_values[] = {prog, long_path.data()};
    g_verified.clear();
    testing::internal::CaptureStderr();
    // The path has 1 + 1100 + 4 = 1105 characters; out holds 1024 bytes, so 1023 and the
    // terminator.
    EXPECT_EQ(rom_choose(2, long_values, out, sizeof out, record_verify, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[Launcher] ROM path too long (1105 characters, at most 1023)"),
              std::string::npos);
    EXPECT_TRUE(g_verified.empty());
    EXPECT_STREQ(out, "");

    ASSERT_EQ(rom_cfg_write("/abs/game.sfc"), 1);

    // No command-line ROM: rom.cfg's, refused, then the dialog (none here).
    g_verified.clear();
    g_accept_from = 99;
    testing::internal::CaptureStderr();
    // A count of 1 hides the flag and the ROM in the same array, which leaves rom.cfg as the
    // source.
    EXPECT_EQ(rom_choose(1, values, out, sizeof out, record_verify, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_verified, std::vector<std::string>{"/abs/game.sfc cfg"});
    EXPECT_NE(err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);
    EXPECT_STREQ(out, "");
    std::remove(path);
}

// Both use the rom.cfg beside the test program, so they run in one test, in
// a copy of the program in a folder of its own: another test program built
// beside this one writes a rom.cfg of its own there.
ISOLATED_TEST(RomCfg, FirstLineAndTheChoiceOrder)
{
    // This order matters: the first function deletes rom.cfg at its end, and the second needs it
    // absent at its start.
    rom_cfg_lines();
    rom_choice_order();
}
