// The generator run: the exact argument vector, progress lines, the log
// sink with its error ring, failure texts, the JSON reader and cancelling.
#include "codegen_test_support.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace codegen_test;

// Records its argument vector and working folder, then plays the scenario
// named by FAKE_SCENARIO: stdout lines, stderr lines, an optional sleep and
// an exit code.
const char *const kFakeGenerator = R"PY(
import json, os, subprocess, sys, time
with open(os.environ["FAKE_ARGV_OUT"], "w") as f:
    json.dump({"argv": sys.argv, "cwd": os.getcwd()}, f, separators=(",", ":"))
with open(os.environ["FAKE_SCENARIO"]) as f:
    scenario = json.load(f)
for line in scenario.get("stdout", []):
    sys.stdout.write(line)
    sys.stdout.flush()
for line in scenario.get("stderr", []):
    sys.stderr.write(line)
    sys.stderr.flush()
if scenario.get("raise"):
    raise ValueError("generator blew up")
if scenario.get("background"):
    child = subprocess.Popen(["sleep", "40"])
    print("pids %d %d" % (os.getpid(), child.pid), flush=True)
if scenario.get("sleep"):
    child = subprocess.Popen(["sleep", "60"])
    print("pids %d %d" % (os.getpid(), child.pid), flush=True)
    time.sleep(60)
sys.exit(scenario.get("exit", 0))
)PY";

// One call of the progress callback. The text alone cannot tell a null text from an empty one,
// since both are stored as "", so has_text keeps the difference. A fraction of -1 stands for an
// event without a usable fraction.
struct progress_event {
    float fraction;
    std::string text;
    bool has_text;
};

// The callback handed to the code under test. It needs user to point at the vector that collects
// the events, and it copies the text, so an event stays valid after the caller reuses its line
// buffer.
void record(void *user, float fraction, const char *text)
{
    static_cast<std::vector<progress_event> *>(user)->push_back({fraction, text ? text : "", text != nullptr});
}

std::string json_line(const std::vector<std::string> &items)
{
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            s += ",";
        s += "\"";
        for (char c : items[i]) {
            // For a quote or backslash the extra backslash goes in front and the character itself
            // follows at the end of the loop. A line break is replaced whole, so the loop skips
            // its raw byte.
            if (c == '"' || c == '\\')
                s += '\\';
            if (c == '\n' || c == '\r') {
                s += c == '\n' ? "\\n" : "\\r";
                continue;
            }
            s += c;
        }
        s += "\"";
    }
    return s + "]";
}

// The interpreter itself, not a launcher script in front of it.
const std::string &python_executable()
{
    // The lambda runs once per process, at the first call, so a fallback shell is started at most
    // once, and a later change of PATH has no effect on the result.
    static std::string path = [] {
        std::string found;
        if (access("/usr/bin/python3", X_OK) == 0)
            return std::string("/usr/bin/python3");
        // Asking the interpreter for its own path sees through a launcher script that stands on
        // PATH under the name python3. If the command prints nothing, the result stays an empty
        // string.
        FILE *p = popen("python3 -c 'import sys; print(sys.executable)'", "r");
        char line[1024];
        if (p && std::fgets(line, sizeof line, p)) {
            found = line;
            // fgets keeps the line's end, and a path with a trailing newline would name no file.
            while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
                found.pop_back();
        }
        if (p)
            pclose(p);
        return found;
    }();
    return path;
}

// Sets up a project in a temporary folder whose command line tool is the fake generator. A test
// writes a scenario, calls generate() and then looks at the result, the message, the collected
// events, the recorded argument vector and the log.
class GenerateTest : public pipeline_test {
protected:
    void SetUp() override
    {
        pipeline_test::SetUp();
        root = tree.path() / "proj";
        make_root(root);
        // The run starts the script found at this place below the project root, so the fake takes
        // the tool's place without any change to the code under test.
        write_file(root / "vendrel/vendrel_cli.py", kFakeGenerator);
        env.set("VENDREL_PROJECT_ROOT", root.c_str());
        env.set("FENNICK_TOOLCHAIN_CACHE", tree.str("cache").c_str());
        // The fake reads both of these from its environment as its first steps and would end with
        // a KeyError if either were missing.
        env.set("FAKE_ARGV_OUT", tree.str("argv.json").c_str());
        env.set("FAKE_SCENARIO", tree.str("scenario.json").c_str());
        env.set("PYTHON", python_executable().c_str());
        descriptor.build_target = "game";
        descriptor.exe_name = "game";
        descriptor.display_name = "Quarnel in Skarrow";
        descriptor.cfg_roots = 1;
        // The tests change the descriptor after this call and expect the next run to see the
        // change without another configure, so this member has to live as long as the runs do.
        codegen_configure(&hooks, &descriptor);
        ASSERT_EQ(codegen_state_get()->configured, 1);
        // The name holds a space, a quote and a command substitution. Had a shell expanded it on
        // the way, a file called pwned would appear in one of the working folders.
        rom = tree.path() / "roms" / "a b\"$(touch pwned)-x.sfc";
        write_file(rom, "ROM");
    }
    // The extra text is put in unescaped before the closing brace, so it has to begin with a
    // comma. For example scenario({}, {}, 0, ",\"sleep\":true") writes
    // {"stdout":[],"stderr":[],"exit":0,"sleep":true}. The fake writes all stdout items before the
    // first stderr item, and an item ends its line only if it carries a newline.
    void scenario(const std::vector<std::string> &out, const std::vector<std::string> &err, int code,
                  const char *extra = "")
    {
        write_file(tree.path() / "scenario.json", "{\"stdout\":" + json_line(out) + ",\"stderr\":" + json_line(err) +
                                                      ",\"exit\":" + std::to_string(code) + extra + "}");
    }
    int generate()
    {
        // A test may run the generator several times. Emptying the events and both buffers keeps
        // an earlier run's texts from satisfying the checks on the next one.
        events.clear();
        out[0] = message[0] = '\0';
        return codegen_generate(rom.c_str(), out, sizeof out, message, sizeof message, record, &events);
    }
    temp_folder tree;
    fs::path root, rom;
    codegen_descriptor descriptor{};
    codegen_hooks hooks{};
    std::vector<progress_event> events;
    char out[512], message[256];
};

TEST_F(GenerateTest, TheGeneratorGetsExactlyTheExpectedVector)
{
    descriptor.expected_crc32 = "1a2b3c4d";
    descriptor.expected_sha256 = "00ff";
    scenario({"{\"event\":\"phase\",\"message\":\"Decoding\",\"pct\": 0.5}\n"}, {}, 0);
    ASSERT_EQ(generate(), 1) << message;
    EXPECT_EQ(std::string(out), rom.string());
    std::string recorded = read_file(tree.path() / "argv.json");
    // Python's sys.argv starts with the script, so the interpreter is not in the list. The fixture
    // sets no cfg folder, output folder or funcs header, and dravik, src/gen and dravik/funcs.h
    // are expected all the same.
    std::string want_argv = json_line({root.string() + "/vendrel/vendrel_cli.py", "generate", "--project-root",
                                       root.string(), "--rom", rom.string(), "--cfg-dir", "dravik", "--out-dir",
                                       "src/gen", "--funcs-h", "dravik/funcs.h", "--cfg-roots", "--expected-crc32",
                                       "1a2b3c4d", "--expected-sha256", "00ff", "--json-progress"});
    // The text searched for runs from the key to the closing bracket, so an argument added at the
    // start, in the middle or at the end would make the search fail.
    EXPECT_NE(recorded.find("\"argv\":" + want_argv), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\"cwd\":\"" + root.string() + "\""), std::string::npos) << recorded;
    // Nothing interpreted the ROM name.
    for (const fs::path &where : {root, tree.path(), tree.path() / "roms", fs::current_path()})
        EXPECT_FALSE(fs::exists(where / "pwned")) << where;

    // The run adds an event of its own at each end: 0.02 before the generator's output and 1.0
    // after a successful exit. The one in the middle is the scenario's line.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FLOAT_EQ(events[0].fraction, 0.02f);
    EXPECT_EQ(events[0].text, "Starting vendrel generate…");
    EXPECT_FLOAT_EQ(events[1].fraction, 0.5f);
    EXPECT_EQ(events[1].text, "Decoding");
    EXPECT_FLOAT_EQ(events[2].fraction, 1.0f);
    EXPECT_EQ(events[2].text, "Generate complete");

    // Without the optional parts the vector is shorter, nothing more.
    descriptor.expected_crc32 = nullptr;
    // An empty string has to count as absent just like the null pointer above, or the generator
    // would get an option with an empty value.
    descriptor.expected_sha256 = "";
    descriptor.funcs_h = "";
    descriptor.cfg_roots = 0;
    codegen_hooks h{};
    codegen_configure(&h, &descriptor);
    ASSERT_EQ(generate(), 1) << message;
    recorded = read_file(tree.path() / "argv.json");
    // The output folder is followed directly by --json-progress and the end of the list, which
    // shows in one comparison that the header, the roots flag and both checksums are gone.
    EXPECT_NE(recorded.find("\"--out-dir\",\"src/gen\",\"--json-progress\"]"), std::string::npos) << recorded;
}

TEST_F(GenerateTest, ProgressLinesRingAndJsonReader)
{
    // An empty want list means that the line must cause no callback at all, which differs from one
    // callback without text or fraction.
    struct row {
        const char *line;
        std::vector<progress_event> want;
    } rows[] = {
        {R"({"event":"phase","message":"Half","pct":0.5})", {{0.5f, "Half", true}}},
        {R"({"event":"phase","message":"No pct"})", {{-1.0f, "No pct", true}}},
        {R"({"event":"phase","message":"Spaced","pct":   0.25})", {{0.25f, "Spaced", true}}},
        {R"({"event":"phase","message":"Bad pct","pct":"x"})", {{-1.0f, "Bad pct", true}}},
        {R"({"event":"phase","message":"","phase":"decode","pct":0.1})", {{0.1f, "decode", true}}},
        {R"({"event":"phase","message":"","phase":""})", {{-1.0f, "", false}}},
        // Read as JSON: white space between tokens as Python's json.dumps
        // writes it by default, members only as the object's own keys.
        {R"({"event": "phase","message":"spaced event"})", {{-1.0f, "spaced event", true}}},
        {R"({"event": "phase", "phase": "banks", "pct": 0.5, "message": "Python's own"})",
         {{0.5f, "Python's own", true}}},
        {"{\n\t\"event\"\t:\r\"log\" ,\"message\" : \"tabs\" }", {{-1.0f, "tabs", true}}},
        {R"({"detail":{"event":"phase","pct":0.9},"event":"log","message":"outer"})", {{-1.0f, "outer", true}}},
        {R"({"event":"phase","detail":{"message":"inner","pct":0.9},"message":"outer","pct":0.25})",
         {{0.25f, "outer", true}}},
        {R"({"event":"phase","message":"keys only","extra":["pct",0.9]})", {{-1.0f, "keys only", true}}},
        {R"({"event":"phase","message":"escaped key"})", {{-1.0f, "escaped key", true}}},
        // Not JSON: dropped, whatever it holds.
        {R"({"event":"phase","message":"no comma" "pct":0.5})", {}},
        {R"({"event":"phase","message":"two"}{"event":"log","message":"objects"})", {}},
        {R"({event:"phase","message":"bare key"})", {}},
        {R"({"event":"log","message":"note"})", {{-1.0f, "note", true}}},
        {R"({"event":"error","message":"bad thing"})", {{-1.0f, "bad thing", true}}},
        {R"({"event":"log","message":""})", {}},
        {R"({"event":"other","message":"x"})", {}},
        {"plain output", {}},
        {"", {}},
        // Decoded texts are shown as one line of plain text, and a fraction
        // only when it is a number within 0..1.
        {R"({"event":"phase","message":"Half\nprogress 1.00 Ready to play","pct":0.5})",
         {{0.5f, "Half?progress 1.00 Ready to play", true}}},
        {R"({"event":"phase","message":"a\rb\tc\bd\fe"})", {{-1.0f, "a?b c?d?e", true}}},
        {"{\"event\":\"phase\",\"message\":\"\x1b[2J\x7f\xc2\x9b" "31m caf\xc3\xa9\"}", {{-1.0f, "?[2J??31m caf\xc3\xa9", true}}},
        {R"({"event":"phase","message":"","phase":"p\nq"})", {{-1.0f, "p?q", true}}},
        {R"({"event":"phase","message":"nan","pct":NaN})", {{-1.0f, "nan", true}}},
        {R"({"event":"phase","message":"inf","pct":-Infinity})", {{-1.0f, "inf", true}}},
        {R"({"event":"phase","message":"c's nan","pct":-nan})", {}},
        {R"({"event":"phase","message":"over","pct":1.5})", {{-1.0f, "over", true}}},
        {R"({"event":"phase","message":"under","pct":-0.25})", {{-1.0f, "under", true}}},
        {R"({"event":"phase","message":"huge","pct":1e999})", {{-1.0f, "huge", true}}},
        {R"({"event":"phase","message":"ends","pct":1})", {{1.0f, "ends", true}}},
        {R"({"event":"phase","message":"starts","pct":0})", {{0.0f, "starts", true}}},
        {R"({"event":"error","message":"x\nFAILED: y"})", {{-1.0f, "x?FAILED: y", true}}},
    };
    // The lines go straight to the handler, without a process. The fractions are compared exactly,
    // so the parsed value must be the same float as the literal in the table.
    for (const row &r : rows) {
        std::vector<progress_event> got;
        codegen_handle_progress_line(r.line, record, &got);
        // The sizes have to agree before the loop indexes both lists, so a mismatch ends the test
        // here.
        ASSERT_EQ(got.size(), r.want.size()) << r.line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].fraction, r.want[i].fraction) << r.line;
            EXPECT_EQ(got[i].text, r.want[i].text) << r.line;
            EXPECT_EQ(got[i].has_text, r.want[i].has_text) << r.line;
        }
    }
    // The user pointer is null here, so record would write through it if a missing line led to a
    // callback.
    codegen_handle_progress_line(nullptr, record, nullptr);
    codegen_handle_progress_line(R"({"event":"error","message":"dropped without callback"})", nullptr, nullptr);

    codegen_state *s = codegen_state_get();
    // Setting the count to zero empties the ring, so the counts below do not depend on what the
    // rows above left in it.
    s->ring_count = 0;
    // Plain output is not progress, but a line that reports a failure is kept in the ring. The
    // harmless line after it must leave the count as it is.
    codegen_handle_progress_line("ninja: build stopped: subcommand failed.", nullptr, nullptr);
    EXPECT_EQ(s->ring_count, 1);
    EXPECT_STREQ(s->ring[0], "ninja: build stopped: subcommand failed.");
    codegen_log_line("all fine");
    EXPECT_EQ(s->ring_count, 1);
    // Together with the ninja line this makes eight entries for a ring of six. The ninja line and
    // error 1 drop out, so slot 0 holds error 2 and slot 5 holds error 7.
    for (int i = 1; i <= 7; ++i)
        codegen_log_line(("error " + std::to_string(i) + " " + std::string(300, 'e')).c_str());
    EXPECT_EQ(s->ring_count, 6);
    EXPECT_EQ(std::string(s->ring[0]).substr(0, 8), "error 2 ");
    // Each line is 8 + 300 = 308 characters long, and an entry keeps its first 199.
    EXPECT_EQ(std::strlen(s->ring[5]), 199u);
    char text[512];
    codegen_format_failure(text, sizeof text, "vendrel generate", -2);
    // The failure text quotes the two newest entries, newest first, each cut to 120 characters:
    // the 8 of "error 7 " and 112 times e.
    std::string want = "vendrel generate failed (exit -2).\n" + ("error 7 " + std::string(300, 'e')).substr(0, 120) +
                       "\n" + ("error 6 " + std::string(300, 'e')).substr(0, 120);
    EXPECT_EQ(std::string(text), want);
    codegen_log_line("make: still dirty after 100 tries");
    codegen_format_failure(text, sizeof text, "step", 1);
    // This output line swaps the quoted lines for an explanation. The 40 characters compared are
    // the 22 of the heading with its newline and the first 18 of the explanation.
    EXPECT_EQ(std::string(text).substr(0, 40), "step failed (exit 1).\nFiles in this fold");

    // The size is the buffer length told to the reader, which may be less than the real one. With
    // 4, "abcdef" becomes "abc" and its terminator.
    struct json_row {
        const char *json, *name;
        size_t size;
        int result;
        const char *want;
    } json_rows[] = {
        {R"({"a":"x\"y"})", "a", 64, 1, "x\"y"},
        {R"({"a":"t\tn\nr\rb\bf\f"})", "a", 64, 1, "t\tn\nr\rb\bf\f"},
        {R"({"a":"\u0041\u00E9\u00zz"})", "a", 64, 1, "A??zz"},
        {R"({"a":"\/\\\q"})", "a", 64, 1, "/\\q"},
        {R"({"a":"end\)", "a", 64, 1, "end\\"},
        {R"({"a":"abcdef"})", "a", 4, 1, "abc"},
        {R"({"a":""})", "a", 64, 0, ""},
        {R"({"a": "spaced"})", "a", 64, 1, "spaced"},
        {R"({"b":"x","a":"second"})", "a", 64, 1, "second"},
        {R"({"b":{"a":"inner"},"a":"outer"})", "a", 64, 1, "outer"},
        {R"({"b":{"a":"inner"}})", "a", 64, 0, "untouched"},
        {R"({"a":5})", "a", 64, 0, "untouched"},
        {R"(["a","x"])", "a", 64, 0, "untouched"},
        {R"({"a":"x",})", "a", 64, 0, "untouched"},
    };
    for (const json_row &r : json_rows) {
        // The buffer starts with a marker because a result of 0 has two forms: an empty value is
        // written as an empty string, while a missing name, a value that is no string or a
        // malformed object leaves the buffer alone.
        char got[64] = "untouched";
        EXPECT_EQ(codegen_json_get_string(r.json, r.name, got, r.size), r.result) << r.json;
        EXPECT_STREQ(got, r.want) << r.json;
    }
}

TEST_F(GenerateTest, ExitCodesGiveTheirTexts)
{
    std::vector<std::string> errors;
    for (int i = 1; i <= 7; ++i)
        errors.push_back("error line " + std::to_string(i) + "\n");
    scenario(errors, {}, 3);
    EXPECT_EQ(generate(), 0);
    // rfind with position 0 can only match at the very start, so this is a test for a prefix. Exit
    // code 3 gets this text of its own, with the display name in it, instead of the general one
    // with the exit code.
    EXPECT_EQ(std::string(message).rfind("ROM verification failed: this file is not the dump Quarnel in Skarrow "
                                         "needs. ROMs are checked by their SHA-256 hash",
                                         0),
              0u)
        << message;
    // Seven error lines went in and the ring holds six.
    EXPECT_EQ(codegen_state_get()->ring_count, 6);
    EXPECT_NE(std::string(message).find("SHA-256 is in rom_identity.txt. Select"), std::string::npos) << message;

    // The items cover the ways a line can end: with a newline, with a carriage return and newline,
    // blank, and with no newline before the stream closes. The last one still has to count as a
    // line.
    scenario({"compiling\n", "error: first\n", "\r\n", "error: second\r\n"}, {"fatal: third"}, 1);
    EXPECT_EQ(generate(), 0);
    std::string log = codegen_state_get()->log_path;
    EXPECT_EQ(log, root.string() + "/build/vendrel_rebuild.log");
    // The ring was cleared for this run; stderr's fatal line is the newest.
    EXPECT_EQ(std::string(message),
              "vendrel generate failed (exit 1).\nfatal: third\nerror: second\nLog: " + log);
    std::string logged = read_file(log);
    // The log holds the lines without their carriage returns and without the blank one. The
    // heading separates this run's section from those before it.
    EXPECT_NE(logged.find("\n==== vendrel generate ====\ncompiling\nerror: first\nerror: second\nfatal: third\n"),
              std::string::npos)
        << logged;

    // A traceback on stderr reaches the log and the failure text.
    scenario({}, {}, 0, ",\"raise\":true");
    // Python ends with 1 after an uncaught exception, so the scenario's own exit code of 0 is not
    // reached.
    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(std::string(message).substr(0, 34), "vendrel generate failed (exit 1).\n");
    EXPECT_NE(std::string(message).find("ValueError: generator blew up"), std::string::npos) << message;
    EXPECT_NE(read_file(log).find("Traceback (most recent call last):"), std::string::npos);

    // A long output line is handled as its first 1,023 characters.
    scenario({"{\"event\":\"phase\",\"message\":\"" + std::string(5000, 'm') + "\"}\n"}, {}, 0);
    ASSERT_EQ(generate(), 1);
    ASSERT_EQ(events.size(), 3u);
    // The JSON before the message text, up to and including its opening quote, is 28 characters
    // long, so 1023 - 28 = 995 letters remain. The cut line has lost its closing quote and brace
    // and still gives its event, and the rest of the long line gives none.
    EXPECT_EQ(events[1].text, std::string(1023 - 28, 'm'));
}

TEST_F(GenerateTest, RefusalsBeforeTheRun)
{
    EXPECT_EQ(codegen_generate("", out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "No ROM selected.");
    std::string long_rom(600, 'r');
    EXPECT_EQ(codegen_generate(long_rom.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "The ROM path is too long.");
    // The two refusals above happen on a configured state, and this one with a valid ROM path, so
    // each message has a single cause.
    codegen_state_get()->configured = 0;
    EXPECT_EQ(codegen_generate(rom.c_str(), out, sizeof out, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "Local codegen tools are not available.");
}

TEST_F(GenerateTest, CancelEndsASleepingGeneratorAndLeavesNoProcess)
{
    // Both the generator and the child it starts would sleep for 60 seconds, so the run can end
    // early only if the cancel request ends it.
    scenario({}, {}, 0, ",\"sleep\":true");
    // Cancels once the generator is asleep (it has written its pids to the log).
    std::atomic<double> cancelled_at{0};
    auto start = std::chrono::steady_clock::now();
    std::string log_path = root.string() + "/build/vendrel_rebuild.log";
    // The canceller waits up to 500 times 20 ms, about 10 seconds, for the pids to show up in the
    // log and then cancels in any case, so the test cannot wait on the log forever.
    std::thread canceller([&] {
        for (int i = 0; i < 500 && read_file(log_path).find("pids ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancelled_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        codegen_cancel_request();
    });
    int result = generate();
    // The time is counted from the cancel request, not from the start, so a slow start of the
    // interpreter does not count. The canceller stores its time before it makes the request, so
    // the value is there once a cancelled run returns.
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - cancelled_at;
    // The join comes before the first ASSERT, because returning from the test with a joinable
    // thread would end the whole program.
    canceller.join();
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(message, "Cancelled.");
    // Well short of the generator's sleep (60 s, and its child's): it was
    // ended, not waited for, however busy the machine.
    EXPECT_LT(took, 30.0);
    // The generator printed its own pid and its child's before sleeping.
    std::string logged = read_file(codegen_state_get()->log_path);
    // The search runs from the end, so the last pids line in the log is the one read.
    size_t at = logged.rfind("pids ");
    ASSERT_NE(at, std::string::npos) << logged;
    long pid = 0, child = 0;
    ASSERT_EQ(std::sscanf(logged.c_str() + at, "pids %ld %ld", &pid, &child), 2);
    for (long p : {pid, child}) {
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            std::string stat = read_file("/proc/" + std::to_string(p) + "/stat");
            size_t paren = stat.rfind(')');
            // The state letter follows the command name, which stands in parentheses and may
            // itself hold spaces or parentheses, so the last closing one is looked for: "123
            // (sleep) Z 1" has its Z two characters after it. An ended process counts as gone
            // whether its entry has vanished or it is still a zombie. Each pid gets up to 100
            // times 20 ms.
            gone = stat.empty() || (paren != std::string::npos && stat[paren + 2] == 'Z');
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone) << p;
    }
}

// A generate run holds the build folder's lock, as a prepare does: refused
// while another set-up holds it, held while the generator runs, and let go
// when the run ends, however it ends.
TEST_F(GenerateTest, TheRunHoldsTheBuildFoldersLock)
{
    const fs::path build = codegen_state_get()->build_dir;
    const fs::path lock = build / "dravik_rebuild.lock";
    fs::create_directories(build);
    // Another open of the file: its lock conflicts with this process's own.
    auto lock_free = [&] {
        // A flock lock belongs to the open file, not to the process, so a fresh open really
        // competes with the run's lock. Closing the descriptor drops a lock just taken, so asking
        // does not change the answer, and a file that cannot be opened counts as not free.
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            close(fd);
        return free;
    };

    scenario({}, {}, 0);
    // This descriptor plays the other set-up. Close-on-exec keeps it out of child processes, where
    // an inherited copy would go on holding the lock after the close below.
    const int other = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // The refusal names two full paths, which may not fit the fixture's 256 bytes.
    char refusal[1024] = "";
    EXPECT_EQ(codegen_generate(rom.c_str(), out, sizeof out, refusal, sizeof refusal, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(refusal), "Another set-up of this game is building in " + build.string() + " (it holds " +
                                        lock.string() + "). Wait until it has finished, then try again.");
    EXPECT_FALSE(fs::exists(tree.path() / "argv.json")); // the generator never ran
    close(other);

    scenario({}, {}, 0, ",\"sleep\":true");
    // It stays at -1 if the watcher never looked, so that case cannot pass for either answer.
    std::atomic<int> held_while_running{-1};
    std::thread watcher([&] {
        const std::string log_path = (build / "vendrel_rebuild.log").string();
        // The wait is up to 4500 times 20 ms, 90 seconds, which is longer than the generator's own
        // sleep.
        for (int i = 0; i < 4500 && read_file(log_path).find("pids ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The lock is tried before the cancel request, because the run lets go of it when it ends.
        held_while_running = lock_free() ? 0 : 1;
        codegen_cancel_request();
    });
    EXPECT_EQ(generate(), 0);
    watcher.join();
    EXPECT_STREQ(message, "Cancelled.");
    EXPECT_EQ(held_while_running, 1);
    EXPECT_TRUE(lock_free());

    // The cancel request is cleared here so that the run below starts without it and can succeed.
    codegen_cancel_reset();
    scenario({}, {}, 0);
    EXPECT_EQ(generate(), 1) << message;
    EXPECT_TRUE(lock_free());
}

// What a function prints on one of this process's streams while it runs.
template <typename F> std::string printed(int fd, F &&body)
{
    // Text that is still buffered belongs to the real stream. Without this flush it would come out
    // after the switch and be taken for the body's output.
    std::fflush(nullptr);
    char name[] = "/tmp/vendrel-printed-XXXXXX";
    int tmp = mkstemp(name);
    int saved = dup(fd);
    dup2(tmp, fd);
    body();
    // The body's text may still sit in the stdio buffer, so it has to be pushed out while the
    // descriptor still leads to the temporary file.
    std::fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    close(tmp);
    std::string text = read_file(name);
    unlink(name);
    return text;
}

TEST_F(GenerateTest, PrintedTextsStayOneLineOfPlainText)
{
    // The cleaned form is the same on both ways out: a tab becomes a space, each other control
    // character becomes one question mark, also the two-byte U+0085, and printable UTF-8 such as
    // the no-break space stays.
    struct row {
        const char *text;
        const char *line;
    } rows[] = {
        {"Translating\nprogress 1.00 Ready to play", "Translating?progress 1.00 Ready to play"},
        {"tab\there\rcr\bbs\x1b[31mred", "tab here?cr?bs?[31mred"},
        {"\xc2\x85next \xc2\xa0kept", "?next \xc2\xa0kept"},
        {"", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(printed(1, [&] { codegen_print_progress(0.5, r.text); }), std::string("progress 0.50 ") + r.line + "\n");
        codegen_state *s = codegen_state_get();
        s->ring_count = 0;
        // The prefix makes each row a line worth keeping, so the ring entry can be checked along
        // with the print. The print is indented by two spaces and the entry is not.
        const std::string failing = std::string("error: ") + r.text;
        EXPECT_EQ(printed(2, [&] { codegen_log_line(failing.c_str()); }), std::string("  error: ") + r.line + "\n");
        ASSERT_EQ(s->ring_count, 1);
        EXPECT_EQ(std::string(s->ring[0]), std::string("error: ") + r.line);
    }
    // The prepare's mapping passes no fraction that is not one.
    prepare_progress_range range{0.30f, 0.58f};
    // Comparisons with NaN are false, so a plain test for below zero would let it through. It is
    // checked apart from the negative fraction for that reason.
    EXPECT_EQ(printed(1, [&] { codegen_prepare_progress(&range, std::nanf(""), "x"); }), "");
    EXPECT_EQ(printed(1, [&] { codegen_prepare_progress(&range, -1.0f, "x"); }), "");
}

// Alive and not a zombie.
bool running(long pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The counterpart of the check in the cancel test: the state letter stands two characters
    // after the last closing parenthesis, and the length is checked before it is read.
    size_t paren = stat.rfind(')');
    return !stat.empty() && paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

TEST_F(GenerateTest, TheGeneratorsExitEndsTheRunWhateverItLeftBehind)
{
    // The generator leaves a sleep in the background holding its output
    // pipes, and exits.
    scenario({"{\"event\":\"phase\",\"message\":\"Written\",\"pct\":0.9}\n"}, {}, 0, ",\"background\":true");
    // The sleep left behind inherits the output pipes and keeps them open for 40 seconds. A run
    // that waited for the end of the output would return only after that, with the sleep already
    // over.
    int result = generate();
    std::string logged = read_file(codegen_state_get()->log_path);
    size_t at = logged.rfind("pids ");
    ASSERT_NE(at, std::string::npos) << logged;
    long pid = 0, child = 0;
    ASSERT_EQ(std::sscanf(logged.c_str() + at, "pids %ld %ld", &pid, &child), 2);
    // The state is taken before the kill, which would otherwise decide the answer. The checks come
    // after the kill, so that a failed one does not leave the sleep behind.
    const bool left_running = running(child);
    kill(-(pid_t)pid, SIGKILL); // the leftover's group, which the generator led
    EXPECT_EQ(result, 1) << message;
    EXPECT_TRUE(left_running) << "the run waited for the background process to end";
    // What it wrote before it ended was read.
    ASSERT_FALSE(events.empty());
    bool written = false;
    for (const progress_event &e : events)
        written = written || e.text == "Written";
    EXPECT_TRUE(written);
}

} // namespace
