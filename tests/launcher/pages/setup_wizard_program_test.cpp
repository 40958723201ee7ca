// Generate & rebuild from the launcher, end to end: the setup program built
// for a fixture ROM, in a project tree with a fake generator, a toolchain
// pack wrapping the system cmake and a tiny C game that records its
// arguments; no desktop picker. The script picks the ROM in the built-in
// browser inside the wizard and presses Generate & rebuild; the program
// relaunches through the deferred build script. Each stage runs the program
// again from a fresh tree, the clicks placed from the previous stage's item
// dump. On an X server (Xvfb) when one can be started, else offscreen.
#include "tests/host/desktop/project_tree.h"
#include "tests/launcher/pages/fixture_rom.h"
#include "tests/launcher/window/launcher_harness.h"
#include "tests/support/x_server.h"

#include "launcher/window/window.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;
using namespace project_tree;

const std::string kFixtureProgram = std::string(VENDREL_BINARY_DIR) + "/setup_fixture_program";
// The progress modal's line while a job runs.
const std::string kPleaseWait = "Please wait — Quarnel in Skarrow is working. Do not close this window.";

// Records its arguments; FAKE_EXIT fails; FAKE_SLEEP seconds pass between
// its progress line and its output.
const char *const kGenerator = R"PY(
import json, os, sys, time
code = int(os.environ.get("FAKE_EXIT", "0"))
print("fake generator: starting", flush=True)
if code:
    print("refusing this ROM", flush=True)
    sys.exit(code)
print(json.dumps({"event": "phase", "phase": "banks", "pct": 0.5, "message": "Translating banks"},
                 separators=(",", ":")), flush=True)
time.sleep(float(os.environ.get("FAKE_SLEEP", "0")))
out = sys.argv[sys.argv.index("--out-dir") + 1]
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "dispatch_v2.c"), "w") as f:
    f.write(open(os.path.join(os.getcwd(), "game_source.c")).read())
print("fake generator: wrote sources", flush=True)
)PY";

// One X server for the suite, when Xvfb is there and starts.
x_display g_x;

// The live processes (zombies aside) whose command line holds needle.
std::vector<pid_t> processes_naming(const std::string &needle)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *e = readdir(proc)) {
        const pid_t pid = (pid_t)std::atoi(e->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        std::string line = slurp(fs::path("/proc") / e->d_name / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        const std::string stat = slurp(fs::path("/proc") / e->d_name / "stat");
        const size_t state = stat.rfind(") ");
        if (line.find(needle) != std::string::npos && state != std::string::npos && stat[state + 2] != 'Z')
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// The parent of a process, 0 when it is gone.
pid_t parent_of(pid_t pid)
{
    std::istringstream status(slurp(fs::path("/proc") / std::to_string(pid) / "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0)
            return (pid_t)std::atoi(line.c_str() + 5);
    return 0;
}

class SetupWizard : public ::testing::Test {
protected:
    fs::path t, root, pack, rom;

    static void SetUpTestSuite()
    {
        if (access(kXvfb.path, X_OK) == 0)
            g_x.start("1600x1200x24");
        std::fprintf(stderr, "[setup wizard runs] %s\n", g_x.display.empty() ? "offscreen" : g_x.display.c_str());
    }
    static void TearDownTestSuite() { g_x.stop(); }

    void SetUp() override
    {
        if (!fs::exists(kFixtureProgram))
            GTEST_SKIP() << "the setup program's test build is not there";
        if (access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "no python3 for the fake generator";
        t = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        pack = t / "tc";
        put(pack / "bin/cmake", "#!/bin/sh\nexec " + system_cmake() + " \"$@\"\n", true);
        fs::create_directories(pack / "python/bin");
        fs::create_symlink("/usr/bin/python3", pack / "python/bin/python3");
        rom = t / "Quarnel fixture.sfc";
        put(rom, fixture_rom_bytes());
    }

    // A fresh project tree for each run, so nothing one run remembered
    // moves the next one's layout.
    void fresh_root()
    {
        root = t / "root";
        fs::remove_all(root);
        put(root / "vendrel/vendrel_cli.py", kGenerator);
        put(root / "dravik/bank00.cfg", "# marker\n");
        put(root / "game_source.c", kGameSource);
        put(root / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(fixture C)\n"
                                     "add_executable(quarnel src/gen/dispatch_v2.c)\n");
        fs::copy_file(kFixtureProgram, root / "quarnel");
        fs::remove(t / "marker.txt");
    }

    program_result run(const std::string &script, const fs::path &dump,
                       std::vector<std::pair<std::string, std::string>> extra = {}, bool with_pack = true)
    {
        fresh_root();
        std::vector<std::pair<std::string, std::string>> env = {
            {"FENNICK_TOOLCHAIN_DIR", with_pack ? pack.string() : (t / "no-pack").string()},
            {"FENNICK_TOOLCHAIN_CACHE", (t / "cache").string()},
            {"XDG_CACHE_HOME", (t / ".cache").string()},
            {"XDG_DATA_HOME", (t / ".local").string()},
            {"PELLOMAR", ""},
            {"VENDREL_NO_HANDOFF", ""},
            {"VENDREL_SETUP_HANDOFF", ""},
            {"VENDREL_BUILD_DIR", ""},
            {"VENDREL_PROJECT_ROOT", ""},
            {"VENDREL_TOOLCHAIN_URL", "https://127.0.0.1:9/none.zip"},
            {"VENDREL_TOOLCHAIN_RELEASE_URL", "https://127.0.0.1:9/latest.json"},
            {"VENDREL_TOOLCHAIN_RETRIES", "0"},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"PATH", with_pack ? "/usr/bin:/bin" : "/nonexistent"},
            {"GAME_MARKER", (t / "marker.txt").string()},
            {"ZOV_SCRIPT", script},
            {"ZOV_SMOKE_FRAMES", "3000"},
            {"VENDREL_TEST_ITEM_RECTS", dump.string()},
        };
        if (!g_x.display.empty()) {
            env.push_back({"SDL_VIDEO_DRIVER", "x11"});
            env.push_back({"DISPLAY", g_x.display});
            env.push_back({"XAUTHORITY", g_x.xauthority});
        }
        for (auto &kv : extra)
            env.push_back(kv);
        return launch(t, {(root / "quarnel").string(), "--launcher"}, env);
    }

    // Runs script and returns the last frame's item dump.
    std::string stage(const std::string &script, program_result *out = nullptr,
                      std::vector<std::pair<std::string, std::string>> extra = {}, bool with_pack = true)
    {
        fs::path dump = t / "items.txt";
        fs::remove(dump);
        program_result r = run(script, dump, std::move(extra), with_pack);
        if (out)
            *out = r;
        return slurp(dump);
    }

    // The clicks that pick the fixture ROM in the wizard's built-in browser,
    // each placed from the stage before.
    std::string pick_rom_script(std::string *dump_after = nullptr)
    {
        std::string d = stage("wait-item:Browse ROM##setup;quit");
        std::optional<dump_rect> browse = find_in_dump(d, "item", "Browse ROM##setup");
        EXPECT_TRUE(browse) << d;
        if (!browse)
            return "";
        // The browser opens once the desktop picker is found missing, which
        // takes its own time.
        std::string script =
            "wait-item:Browse ROM##setup;" + browse->click() + ";wait-item:Use selected file;wait-item:First-run setup;";
        d = stage(script + "quit");
        std::optional<dump_rect> use = find_in_dump(d, "item", "Use selected file");
        EXPECT_TRUE(use) << d;
        // The built-in browser, drawn inside the wizard, which widens to 720.
        EXPECT_TRUE(find_in_dump(d, "text", "Built-in browser (no desktop file-picker service required)")) << d;
        std::optional<dump_rect> wizard = find_in_dump(d, "item", "First-run setup");
        EXPECT_TRUE(wizard && std::abs((wizard->x1 - wizard->x0) - 720.0f) < 1.0f) << d;
        if (!use)
            return "";
        script += "text:" + rom.string() + ";wait:2;" + use->click() +
                  ";wait-gone:Use selected file;wait-item:Generate & rebuild…;";
        if (dump_after)
            *dump_after = stage(script + "quit");
        return script;
    }
};

// Any pixel of the rectangle within tolerance of the colour.
bool rect_has_colour(const picture &p, const dump_rect &r, launcher_color c, int tolerance)
{
    int want[3] = {(int)(c.r * 255 + 0.5f), (int)(c.g * 255 + 0.5f), (int)(c.b * 255 + 0.5f)};
    for (int y = (int)r.y0; y < (int)r.y1 && y < p.h; ++y)
        for (int x = (int)r.x0; x < (int)r.x1 && x < p.w; ++x)
            if (near(p.at(x, y), want[0], want[1], want[2], tolerance))
                return true;
    return false;
}

TEST_F(SetupWizard, GenerateAndRebuildRelaunchesTheRebuiltProgram)
{
    const launcher_theme theme = launcher_theme_for_family(nullptr);
    std::string content;
    std::string script = pick_rom_script(&content);
    ASSERT_FALSE(script.empty());
    // The content screen with the ROM picked: its row reads OK.
    EXPECT_TRUE(find_in_dump(content, "text", "Setup required")) << content;
    EXPECT_TRUE(find_in_dump(content, "text", "2. Generate C sources & rebuild")) << content;
    std::optional<dump_rect> ok = find_in_dump(content, "text", "OK");
    ASSERT_TRUE(ok) << content;
    std::optional<dump_rect> generate = find_in_dump(content, "item", "Generate & rebuild…");
    ASSERT_TRUE(generate) << content;

    fs::path content_shot = t / "content.png", progress_shot = t / "progress.png";
    program_result r;
    std::string last = stage(script + "shot:" + content_shot.string() + ";" + generate->click() + ";wait-text:" +
                                 kPleaseWait + ";shot:" + progress_shot.string() + ";wait-ready",
                             &r, {{"FAKE_SLEEP", "3"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    size_t action = r.err.find("launcher: action=3");
    size_t helper = r.err.find("vendrel-codegen: starting deferred rebuild helper");
    ASSERT_NE(action, std::string::npos) << r.err;
    ASSERT_NE(helper, std::string::npos) << r.err;
    EXPECT_LT(action, helper);
    // rom.cfg names the verified ROM, never the build script.
    EXPECT_EQ(slurp(root / "rom.cfg"), rom.string() + "\n");

    picture shot = read_png(content_shot);
    ASSERT_GT(shot.w, 0);
    EXPECT_TRUE(rect_has_colour(shot, *ok, theme.success, 40)) << "the ROM row's OK is in the success colour";
    picture progress = read_png(progress_shot);
    ASSERT_GT(progress.w, 0);
    // The progress modal while the generator runs: its heading and status.
    EXPECT_NE(r.err.find("[dbg] shot -> " + progress_shot.string()), std::string::npos) << r.err;

    EXPECT_EQ(wait_for_text(t / "marker.txt", "--launcher\n", 120), "--launcher\n")
        << slurp(root / "build/vendrel_rebuild.log");
    std::string log = slurp(root / "build/vendrel_rebuild.log");
    EXPECT_NE(log.find("fake generator: wrote sources"), std::string::npos) << log;
    EXPECT_NE(log.find("Linking C executable quarnel"), std::string::npos) << log;
}

TEST_F(SetupWizard, AScriptEndingDuringTheJobLeavesTheWindowUntilTheRelaunch)
{
    const launcher_theme theme = launcher_theme_for_family(nullptr);
    std::string script = pick_rom_script();
    ASSERT_FALSE(script.empty());
    std::string d = stage(script + "quit");
    std::optional<dump_rect> generate = find_in_dump(d, "item", "Generate & rebuild…");
    ASSERT_TRUE(generate) << d;
    // The script ends during the job; the window stays until the chain has
    // ended. The item dump is read while the job runs.
    fs::path shot = t / "progress.png", dump = t / "items.txt";
    fs::remove(dump);
    program_result r;
    std::thread runner([&] {
        r = run(script + generate->click() + ";wait-text:" + kPleaseWait + ";shot:" + shot.string(), dump,
                {{"FAKE_SLEEP", "3"}});
    });
    const std::string please = kPleaseWait;
    // A few frames after the modal first shows, once it has its place.
    std::string during;
    long first = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (during.empty() && std::chrono::steady_clock::now() < deadline) {
        std::string now = slurp(dump);
        long frame = -1;
        std::sscanf(now.c_str(), "frame\t%ld", &frame);
        if (find_in_dump(now, "text", please)) {
            if (first < 0)
                first = frame;
            if (frame >= first + 5)
                during = now;
        }
        if (during.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    runner.join();
    ASSERT_FALSE(during.empty()) << "no frame of the progress modal";
    EXPECT_TRUE(find_in_dump(during, "text", "Generate & rebuild…")) << during;
    EXPECT_FALSE(find_in_dump(during, "item", "Quit")) << "the wizard is not drawn while the job runs\n" << during;

    EXPECT_EQ(r.exit_code, 0) << r.err;
    size_t shot_at = r.err.find("[dbg] shot -> " + shot.string());
    size_t action = r.err.find("launcher: action=3");
    ASSERT_NE(shot_at, std::string::npos) << r.err;
    ASSERT_NE(action, std::string::npos) << r.err;
    EXPECT_LT(shot_at, action);
    EXPECT_NE(r.err.find("vendrel-codegen: starting deferred rebuild helper"), std::string::npos) << r.err;
    EXPECT_EQ(wait_for_text(t / "marker.txt", "--launcher\n", 120), "--launcher\n")
        << slurp(root / "build/vendrel_rebuild.log");

    // The shot, taken while the generator ran, shows the modal's line.
    picture p = read_png(shot);
    ASSERT_GT(p.w, 0);
    std::optional<dump_rect> line = find_in_dump(during, "text", please);
    EXPECT_TRUE(rect_has_colour(p, *line, theme.text_muted, 40)) << during
        << line->x0 << "," << line->y0 << " " << (int)p.at((int)line->cx(), (int)line->cy())[0] << ","
        << (int)p.at((int)line->cx(), (int)line->cy())[1] << "," << (int)p.at((int)line->cx(), (int)line->cy())[2]
        << " want " << theme.text_muted.r * 255 << "," << theme.text_muted.g * 255 << "," << theme.text_muted.b * 255;
}

TEST_F(SetupWizard, AFailingGeneratorShowsItsMessageAndRelaunchesNothing)
{
    std::string script = pick_rom_script();
    ASSERT_FALSE(script.empty());
    std::string d = stage(script + "quit");
    std::optional<dump_rect> generate = find_in_dump(d, "item", "Generate & rebuild…");
    ASSERT_TRUE(generate) << d;
    const std::string failed =
        "vendrel generate failed (exit 1). Log: " + (root / "build/vendrel_rebuild.log").string();
    script += generate->click() + ";wait-text:" + failed + ";";
    program_result r;
    d = stage(script + "quit", &r, {{"FAKE_EXIT", "1"}});
    // The pipeline's text in the wizard (the card behind it shows it too).
    std::optional<dump_rect> wizard = find_in_dump(d, "item", "First-run setup");
    ASSERT_TRUE(wizard) << d;
    bool inside = false;
    for (const std::string &line : lines_with(d, "text\tvendrel generate failed (exit 1).")) {
        size_t at = line.size();
        for (int i = 0; i < 4; ++i)
            at = line.rfind('\t', at - 1);
        float x0 = 0, y0 = 0;
        std::sscanf(line.c_str() + at + 1, "%f\t%f", &x0, &y0);
        inside = inside || (x0 > wizard->x0 && y0 > wizard->y0 && y0 < wizard->y1);
    }
    EXPECT_TRUE(inside) << d;
    std::optional<dump_rect> quit = find_in_dump(d, "item", "Quit");
    ASSERT_TRUE(quit) << d;

    // Only the click ends the run: the wait holds the script until it has.
    d = stage(script + quit->click() + ";wait-gone:Quit", &r, {{"FAKE_EXIT", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("launcher: action=1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("deferred rebuild helper"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(t / "marker.txt"));
    EXPECT_FALSE(fs::exists(root / "build/quarnel"));
}

TEST_F(SetupWizard, WithoutAPackNextWaitsForADownloadOrAZip)
{
    std::string d = stage("wait-item:Download latest portable toolchain##tc;quit", nullptr, {}, false);
    EXPECT_TRUE(find_in_dump(d, "text", "Build tools")) << d;
    std::optional<dump_rect> download = find_in_dump(d, "item", "Download latest portable toolchain##tc");
    ASSERT_TRUE(download) << d;
    const std::string unticked = "wait-item:Download latest portable toolchain##tc;" + download->click() +
                                 ";wait-text:(none selected);";
    d = stage(unticked + "quit", nullptr, {}, false);
    EXPECT_TRUE(find_in_dump(d, "text", "(none selected)")) << d;
    EXPECT_TRUE(find_in_dump(d, "text", "Needed")) << d;
    EXPECT_TRUE(find_in_dump(d, "item", "Browse zip…##tc")) << d;
    std::optional<dump_rect> next = find_in_dump(d, "item", "Next##tc_next");
    ASSERT_TRUE(next) << d;
    // Hovering the disabled Next explains it.
    fs::path shot = t / "tools.png";
    d = stage(unticked + next->click() + ";wait-text:Enable automatic download or select a toolchain zip;shot:" +
                  shot.string() + ";quit",
              nullptr, {}, false);
    EXPECT_TRUE(find_in_dump(d, "text", "Enable automatic download or select a toolchain zip")) << d;
    picture p = read_png(shot);
    EXPECT_GT(p.w, 0);
}

// The dashboard's game card, on the fake host that accepts the fixture ROM.
TEST_F(SetupWizard, TheGameCardVerdictsAndCopyDetails)
{
    if (!fs::exists(kDriver))
        GTEST_SKIP() << "no driver";
    const launcher_theme theme = launcher_theme_for_family("snes");
    fs::path other = t / "other.sfc";
    put(other, fixture_rom_variant_bytes());
    std::ofstream(t / "config.ini") << "";
    auto card = [&](const fs::path &picked, const std::string &script, program_result *r) {
        fs::path dump = t / "card.txt";
        fs::remove(dump);
        *r = launch(t, {kDriver, "--shared-sdl", "--fixture-rom", (t / "config.ini").string(), picked.string()},
                    {{"ZOV_SCRIPT", script}, {"VENDREL_TEST_ITEM_RECTS", dump.string()}, {"PATH", "/usr/bin:/bin"},
                     {"DBUS_SESSION_BUS_ADDRESS", ""}});
        return slurp(dump);
    };

    program_result r;
    fs::path good_shot = t / "verified.png";
    std::string d = card(rom, "wait-text:ROM verified;shot:" + good_shot.string() + ";quit", &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::optional<dump_rect> verified = find_in_dump(d, "text", "ROM verified");
    ASSERT_TRUE(verified) << d;
    EXPECT_TRUE(find_in_dump(d, "text", "Quarnel fixture.sfc")) << d;
    EXPECT_TRUE(find_in_dump(d, "text", "USA")) << d;
    // No desktop picker: both browse buttons and the reason.
    EXPECT_TRUE(find_in_dump(d, "item", "Browse For ROM")) << d;
    EXPECT_TRUE(find_in_dump(d, "item", "Browse For ROM (built-in)")) << d;
    EXPECT_TRUE(find_in_dump(d, "text", "No desktop file picker (zenity/kdialog) found.")) << d;
    EXPECT_FALSE(find_in_dump(d, "item", "Copy details")) << d;
    picture p = read_png(good_shot);
    ASSERT_GT(p.w, 0);
    EXPECT_TRUE(rect_has_colour(p, *verified, theme.success, 40)) << "the verdict is in the success colour";
    dump_rect mark = *verified;
    mark.x1 = verified->x0 - 5;
    mark.x0 = mark.x1 - (verified->y1 - verified->y0) - 4;
    EXPECT_TRUE(rect_has_colour(p, mark, theme.success, 40)) << "the tick left of the verdict";

    fs::path bad_shot = t / "wrong.png";
    d = card(other, "wait-item:Copy details;quit", &r);
    std::optional<dump_rect> copy = find_in_dump(d, "item", "Copy details");
    ASSERT_TRUE(copy) << d;
    // The click's effect shows nowhere in the window: a few frames let the
    // queued mouse events reach the button.
    d = card(other, "wait-item:Copy details;wait-text:Wrong ROM;shot:" + bad_shot.string() + ";" + copy->click() +
                        ";wait:3;quit",
             &r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::optional<dump_rect> wrong = find_in_dump(d, "text", "Wrong ROM");
    ASSERT_TRUE(wrong) << d;
    picture q = read_png(bad_shot);
    ASSERT_GT(q.w, 0);
    EXPECT_TRUE(rect_has_colour(q, *wrong, theme.warning, 40)) << "the verdict is in the warning colour";
    // The report on the clipboard: the file and its checksums.
    size_t at = r.out.find("[driver] clipboard=");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string clip = r.out.substr(at);
    EXPECT_NE(clip.find("File: " + other.string()), std::string::npos) << clip;
    EXPECT_NE(clip.find("SHA-256: "), std::string::npos) << clip;
    EXPECT_NE(clip.find("CRC32: "), std::string::npos) << clip;
}

// Without its assets folder the launcher draws with Dear ImGui's own font,
// whose letters are wider: the line that says why the built-in browser is
// offered still ends inside the card, above its full-width button.
TEST_F(SetupWizard, WithoutAssetsTheNoPickerLineStaysInsideTheCard)
{
    if (!fs::exists(kDriver))
        GTEST_SKIP() << "no driver";
    const fs::path alone = t / "alone";
    fs::create_directories(alone);
    const fs::path driver = program_in(alone, kDriver, false);
    std::ofstream(t / "config.ini") << "";
    const fs::path dump = t / "card.txt";
    program_result r = launch(t, {driver.string(), "--shared-sdl", "--fixture-rom", (t / "config.ini").string(),
                                  rom.string()},
                              {{"ZOV_SCRIPT", "wait-text:ROM verified;quit"},
                               {"VENDREL_TEST_ITEM_RECTS", dump.string()},
                               {"PATH", "/usr/bin:/bin"},
                               {"DBUS_SESSION_BUS_ADDRESS", ""}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[lumo] no assets folder at "), std::string::npos) << r.err;
    const std::string d = slurp(dump);
    std::optional<dump_rect> line = find_in_dump(d, "text", "No desktop file picker (zenity/kdialog) found.");
    std::optional<dump_rect> button = find_in_dump(d, "item", "Browse For ROM (built-in)");
    ASSERT_TRUE(line && button) << d;
    EXPECT_GE(line->x0, button->x0 - 0.5f) << d;
    EXPECT_LE(line->x1, button->x1 + 0.5f) << "cut at the card's edge\n" << d;
}

// Ctrl+C, a closed terminal or SIGTERM while the toolchain download runs:
// curl ends, the partial download goes, nothing is left in dl/, and the
// program ends as a close of its window would (code 0). The server takes
// the connection and never answers, so the download would wait for its
// 100 s connect time-out.
TEST_F(SetupWizard, AStopSignalDuringTheToolchainDownloadEndsItAndLeavesNothingInDl)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/pack.zip";
    // curl alone on PATH: no build tools, so the wizard offers the download.
    const fs::path tools = t / "curl-only";
    fs::create_directories(tools);
    fs::create_symlink("/usr/bin/curl", tools / "curl");
    const std::vector<std::pair<std::string, std::string>> extra = {
        {"PATH", tools.string()}, {"VENDREL_TOOLCHAIN_URL", url}, {"VENDREL_TOOLCHAIN_CONNECT_TIMEOUT", "100"},
        {"VENDREL_TOOLCHAIN_SPEED_TIME", "100"}};

    std::string d = stage("wait-item:Next##tc_next;quit", nullptr, extra, false);
    std::optional<dump_rect> next = find_in_dump(d, "item", "Next##tc_next");
    ASSERT_TRUE(next) << d;
    pid_t program = 0;
    std::thread stopper([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < until) {
            std::vector<pid_t> curl = processes_naming(url);
            if (!curl.empty()) {
                program = parent_of(curl[0]);
                if (program > 1)
                    kill(program, SIGTERM);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    program_result r;
    auto start = std::chrono::steady_clock::now();
    stage("wait-item:Next##tc_next;" + next->click() + ";wait-ready", &r, extra, false);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    close(listener);
    ASSERT_GT(program, 1) << "curl never ran\n" << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("] exit: SIGTERM received"), std::string::npos) << r.err;
    EXPECT_LT(took, 60.0);
    const std::vector<pid_t> left = processes_naming(url);
    EXPECT_EQ(left, std::vector<pid_t>{}) << "curl left running";
    for (pid_t pid : left)
        kill(pid, SIGKILL);
    std::vector<std::string> in_dl;
    std::error_code ec;
    for (auto it = fs::directory_iterator(t / "cache/dl", ec); !ec && it != fs::directory_iterator(); ++it)
        in_dl.push_back(it->path().filename().string());
    EXPECT_EQ(in_dl, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(t / "cache/latest"));
}

} // namespace
