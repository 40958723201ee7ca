// The launcher window's helpers that need no window: size fitting, images,
// pad rest, themes, text fitting, asset paths, the window size file and the
// script's command list.
#include "launcher/window/window.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// Deletes whatever an earlier call left under this name, so a test starts from an empty folder.
// Two tests using one name would wipe each other's files, so each caller passes its own.
fs::path fresh_dir(const std::string &name)
{
    fs::path p = test_folders::temp_for_run("window") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The expected sizes follow from a margin of 64 taken off each side length of the area. For
// 1000x700 that leaves 936x636, so height sets the factor and 880 becomes 636. For 700x500 it
// leaves 636x436: the factor 436/880 gives 545x436, and the floors no longer apply because the
// space itself is below them. An area of 60 leaves nothing, and 1164x944 leaves exactly 1100x880.
TEST(PlatformFit, ShrinksIntoTheUsableAreaWithItsFloors)
{
    struct row {
        int area_w, area_h, w, h, want_w, want_h;
    } rows[] = {
        {1000, 700, 1100, 880, 820, 636},   // factor 636/880 gives 795 wide, raised to 820
        {700, 500, 1100, 880, 545, 436},    // space narrower than 820 and lower than 600
        {2560, 1600, 1100, 880, 1100, 880}, // fits
        {60, 60, 1100, 880, 1100, 880},     // no space at all: unchanged
        {1164, 944, 1100, 880, 1100, 880},  // exactly the space
    };
    for (const row &r : rows) {
        // The function reads the wanted size and writes the fitted one through the same pointers,
        // so each row works on copies and keeps its own numbers for the check.
        int w = r.w, h = r.h;
        platform_fit_size(r.area_w, r.area_h, &w, &h);
        EXPECT_EQ(w, r.want_w) << r.area_w << "x" << r.area_h;
        EXPECT_EQ(h, r.want_h) << r.area_w << "x" << r.area_h;
    }
}

TEST(Images, SizeLimitsAndTheColourKey)
{
    // With 0 as the last argument, 4096 a side is the largest size accepted. A smaller limit may
    // be passed instead, and one side over it is enough: 2048x16 is refused at 1024. Zero and
    // negative sides are refused whatever the limit.
    EXPECT_TRUE(image_size_refused(4097, 4097, 0));
    EXPECT_FALSE(image_size_refused(4096, 4096, 0));
    EXPECT_TRUE(image_size_refused(0, 10, 0));
    EXPECT_TRUE(image_size_refused(10, -1, 0));
    EXPECT_TRUE(image_size_refused(2048, 16, 1024));

    // Magenta key, tolerance 24: within 24 in every channel goes transparent.
    std::vector<unsigned char> px = {255, 0, 255, 255, 231, 24, 231, 200, 230, 0, 255, 255, 0, 0, 0, 255};
    // The key is applied in place, so the second pass needs a copy taken before the first one
    // clears any alpha.
    std::vector<unsigned char> exact = px;
    // The second pixel (231, 24, 231) is exactly 24 from 255, 0 and 255, so it is still keyed and
    // its alpha goes from 200 to 0.
    image_color_key(px.data(), 4, 1, 24);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[11], 255) << "25 away in red";
    EXPECT_EQ(px[15], 255);
    // With tolerance 0 only pure magenta is keyed. The near-magenta pixel keeps its alpha of 200,
    // which shows that pixels outside the key are not forced to opaque either.
    image_color_key(exact.data(), 4, 1, 0);
    EXPECT_EQ(exact[3], 0);
    EXPECT_EQ(exact[7], 200);
}

// Rest means every one of the six axes lies within -7999 to 7999 and the button mask is 0. A
// single axis at 8000 or -8000 ends it, and so does a single button bit while the axes are at
// rest.
TEST(GamepadReading, IdleMeansNoButtonAndEveryAxisWithin7999)
{
    int16_t rest[6] = {7999, -7999, 0, 0, 0, 0};
    EXPECT_EQ(gamepad_values_idle(0, rest), 1);
    int16_t pushed[6] = {0, 0, 0, 8000, 0, 0};
    EXPECT_EQ(gamepad_values_idle(0, pushed), 0);
    int16_t back[6] = {0, 0, 0, 0, 0, -8000};
    EXPECT_EQ(gamepad_values_idle(0, back), 0);
    EXPECT_EQ(gamepad_values_idle(1u << 11, rest), 0);
    // Pads that are not open: no buttons, at rest.
    EXPECT_EQ(platform_gamepad_buttons(12345), 0u);
    EXPECT_EQ(platform_gamepad_idle(12345), 1);
}

// Compares bytes, with no tolerance for rounding, so two colours match only when they hold
// identical values.
bool same(launcher_color a, launcher_color b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A null, empty or unknown family name gets the default theme, as does SNES. Lookup ignores case,
// and some families have two names for one theme, such as PSX and ps1. Families change the accent
// but share the success, warning, focus and scanline colours and the window padding.
TEST(Themes, FamiliesPickTheirPalettes)
{
    launcher_theme def = launcher_theme_for_family(nullptr);
    EXPECT_NEAR(def.background.r, 0.039f, 1e-6);
    EXPECT_NEAR(def.accent.b, 1.0f, 1e-6);
    EXPECT_EQ(def.scanlines, 1);
    EXPECT_FLOAT_EQ(def.font_size, 18.0f);
    EXPECT_FLOAT_EQ(def.scanline.a, 0.18f);
    for (const char *f : {"SNES", "snes", "", "x"}) {
        launcher_theme t = launcher_theme_for_family(f);
        // This compares the whole struct, including any padding bytes, so the lookup has to return
        // byte-identical themes for these names.
        EXPECT_EQ(std::memcmp(&t, &def, sizeof t), 0) << f;
    }
    struct row {
        const char *family;
        int scanlines;
        const char *same_as;
    } rows[] = {{"PSX", 0, "ps1"}, {"GEN", 1, "genesis"}, {"gbx", 0, "gb"}, {"gba", 0, nullptr},
                {"gbc", 0, nullptr}, {"n64", 0, nullptr},  {"NES", 1, nullptr}, {"nds", 0, nullptr}};
    // Grows by one accent per row, so each family is compared with all the rows before it and
    // every pair is covered once. A new row must therefore not be an alias of an earlier one.
    std::vector<launcher_color> accents;
    for (const row &r : rows) {
        launcher_theme t = launcher_theme_for_family(r.family);
        EXPECT_EQ(t.scanlines, r.scanlines) << r.family;
        EXPECT_FALSE(same(t.accent, def.accent)) << r.family;
        EXPECT_TRUE(same(t.success, def.success) && same(t.warning, def.warning) && same(t.focus, def.focus) &&
                    same(t.scanline, def.scanline))
            << r.family;
        EXPECT_FLOAT_EQ(t.window_padding, def.window_padding) << r.family;
        // A null same_as means the row has no second name to compare with.
        if (r.same_as) {
            launcher_theme o = launcher_theme_for_family(r.same_as);
            EXPECT_EQ(std::memcmp(&t, &o, sizeof t), 0) << r.family;
        }
        for (launcher_color a : accents)
            EXPECT_FALSE(same(a, t.accent)) << r.family << ": each family its own accent";
        accents.push_back(t.accent);
    }
}

// One unit per byte: widths are easy to reason about.
float bytes_wide(const char *text, void *) { return (float)std::strlen(text); }

TEST(TextFit, LeadingEllipsisKeepsTheEndAndWholeCharacters)
{
    char out[64];
    // The text is 8 bytes and the width is 8, so an exact fit is returned without an ellipsis.
    EXPECT_STREQ(text_fit_leading_ellipsis_with("/a/b.sfc", 8, out, sizeof out, bytes_wide, nullptr), "/a/b.sfc");
    // "…" is three bytes: three units plus the kept end.
    EXPECT_STREQ(text_fit_leading_ellipsis_with("/roms/game.sfc", 11, out, sizeof out, bytes_wide, nullptr),
                 "\xE2\x80\xA6game.sfc");
    // The ellipsis alone needs 3 units, yet it is still returned for a width of 1: the result
    // never becomes empty just because the space is too narrow.
    EXPECT_STREQ(text_fit_leading_ellipsis_with("/roms/game.sfc", 1, out, sizeof out, bytes_wide, nullptr),
                 "\xE2\x80\xA6");
    // "é" (two bytes) is dropped whole, never cut in half.
    const char *text = "xxxx\xC3\xA9" "abc";
    // Width 7 leaves 4 units after the ellipsis. The last 4 bytes would start in the middle of the
    // two-byte character, so only the 3 bytes of "abc" are kept and one unit stays unused. Width 8
    // leaves 5, enough for the whole character.
    text_fit_leading_ellipsis_with(text, 7, out, sizeof out, bytes_wide, nullptr);
    EXPECT_STREQ(out, "\xE2\x80\xA6" "abc") << "not the half character that would fit 7";
    text_fit_leading_ellipsis_with(text, 8, out, sizeof out, bytes_wide, nullptr);
    EXPECT_STREQ(out, "\xE2\x80\xA6\xC3\xA9" "abc");
    // Four bytes hold the ellipsis and its NUL and nothing more. The width of 4 would allow one
    // more letter, so here the buffer size is what cuts the text.
    char small[4];
    text_fit_leading_ellipsis_with("long text here", 4, small, sizeof small, bytes_wide, nullptr);
    EXPECT_STREQ(small, "\xE2\x80\xA6");

    char lower[] = "ABC.Sfc-Z";
    EXPECT_STREQ(ascii_lower_copy(lower), "abc.sfc-z");
}

// Backslashes become slashes in both the path and the base, and a slash is put between them only
// when the base is not empty and lacks one. A leading slash or a drive letter makes the path
// absolute and the base is ignored. An empty or null path gives the base itself.
TEST(AssetPath, RelativeToTheProgramFolderUnlessAbsolute)
{
    char out[256];
    struct row {
        const char *path, *base, *want;
    } rows[] = {
        {"assets\\img\\pad.tga", "/opt/vendrel/", "/opt/vendrel/assets/img/pad.tga"},
        {"assets/img/pad.tga", "/opt/vendrel", "/opt/vendrel/assets/img/pad.tga"},
        {"C:\\x\\y.png", "/opt/vendrel/", "C:/x/y.png"},
        {"/x", "/opt/vendrel/", "/x"},
        {"", "/opt/vendrel/", "/opt/vendrel/"},
        {nullptr, "C:\\games\\", "C:/games/"},
        {"a.png", "", "a.png"},
    };
    for (const row &r : rows) {
        launcher_asset_path_to(r.path, r.base, out, sizeof out);
        EXPECT_STREQ(out, r.want) << (r.path ? r.path : "(null)");
    }
}

// Both sizes are taken or neither is. The rows show 200 and 16384 accepted and 199 refused, and
// that a trailing space or carriage return is tolerated but a unit such as "px" is not. A repeated
// key counts too: the late, overlong logical_width spoils the valid one before it.
TEST(WindowIni, BothKeysMustBeValid)
{
    fs::path file = fresh_dir("ini") / "launcher-window.ini";
    struct row {
        const char *text;
        int w, h;
    } rows[] = {
        {"logical_width=1280\nlogical_height=199\n", 1100, 880},
        {"logical_width=1280 \nlogical_height=720\r\n", 1280, 720},
        {"logical_width=1280px\nlogical_height=720\n", 1100, 880},
        {"# c\nlogical_width=16384\nlogical_height=200", 16384, 200},
        {"logical_width=1280\nlogical_height=720\nlogical_width=99999999999999\n", 1100, 880},
        {"logical_width=\nlogical_height=720\n", 1100, 880},
        {"logical_height=720\n", 1100, 880},
    };
    for (const row &r : rows) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the loader opens the file. Binary mode keeps the row's line endings as written.
        std::ofstream(file, std::ios::binary) << r.text;
        // The loader leaves both values alone when it rejects a file, so they are set afresh for
        // each row and 1100x880 in a row means "rejected".
        int w = 1100, h = 880;
        launcher_window_ini_load(file.string().c_str(), &w, &h);
        EXPECT_EQ(w, r.w) << r.text;
        EXPECT_EQ(h, r.h) << r.text;
    }
    // Values that no valid file could give, so any write by the loader would show. They stay in
    // use for the oversized files below.
    int w = 1, h = 2;
    launcher_window_ini_load((file.string() + ".missing").c_str(), &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);

    // Two keys fit in 64 KiB; a bigger file (sparse here) is not read.
    for (const uint64_t size : {64ull * 1024 + 1, 8ull << 30}) {
        std::ofstream(file, std::ios::binary) << "logical_width=1280\nlogical_height=720\n";
        // Growing the file keeps the two valid lines at its start, so reading even a part of it
        // would change w and h.
        fs::resize_file(file, size);
        testing::internal::CaptureStderr();
        launcher_window_ini_load(file.string().c_str(), &w, &h);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[launcher] " + file.string() + " is not read: it is " + std::to_string(size) +
                      " bytes, more than the 65536 a file may have here\n");
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 2);
    }
}

// The name after the last separator, slash or backslash, is replaced and the folder is kept
// exactly as spelled. Without a separator the result is the bare file name. A null host or a null
// config path returns 0.
TEST(WindowIni, LivesBesideTheConfigFile)
{
    char out[1024];
    launcher_host_config host{};
    EXPECT_EQ(launcher_window_ini_path(nullptr, out, sizeof out), 0);
    EXPECT_EQ(launcher_window_ini_path(&host, out, sizeof out), 0);
    host.config_path = "C:\\games\\cfg/config.ini";
    ASSERT_EQ(launcher_window_ini_path(&host, out, sizeof out), 1);
    EXPECT_STREQ(out, "C:\\games\\cfg/launcher-window.ini");
    host.config_path = "C:/games\\config.ini";
    ASSERT_EQ(launcher_window_ini_path(&host, out, sizeof out), 1);
    EXPECT_STREQ(out, "C:/games\\launcher-window.ini");
    host.config_path = "config.ini";
    ASSERT_EQ(launcher_window_ini_path(&host, out, sizeof out), 1);
    EXPECT_STREQ(out, "launcher-window.ini");
    // 1010 for the folder, 1 for the slash, 19 for the file name and 1 for the NUL make 1031
    // bytes, so the call returns 0 instead of giving a shortened path.
    std::string deep = std::string(1010, 'd') + "/config.ini";
    host.config_path = deep.c_str();
    EXPECT_EQ(launcher_window_ini_path(&host, out, sizeof out), 0) << "folder + name + NUL over 1,024 bytes";
}

TEST(RelaunchArgument, EmptyUntilARebuildEnds)
{
    char out[16] = "untouched";
    // A return of 0 means there is no argument, and the buffer is then left as it was, so callers
    // must check the result before using the text.
    EXPECT_EQ(launcher_relaunch_argument(out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(launcher_relaunch_argument(nullptr, 10), 0);
    EXPECT_STREQ(text_or_empty(nullptr), "");
}

// The script is read through SDL's copy of the environment.
void script_env(const char *value)
{
    // The last argument of the set call allows overwriting, which lets one test load several
    // scripts in turn. Null removes the variable, so no script is left behind for a later load.
    if (value)
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "ZOV_SCRIPT", value, true);
    else
        SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "ZOV_SCRIPT");
}

// Leading spaces are dropped from each command and blank pieces vanish, but trailing spaces stay,
// as in "wait:3 ".
TEST(Script, SplitsIntoAtMost64Commands)
{
    struct row {
        std::string script;
        std::vector<std::string> commands;
    } rows[] = {
        {";;view:settings; ;quit", {"view:settings", "quit"}},
        {"  wait:3 ;;shot:a.png", {"wait:3 ", "shot:a.png"}},
        {"", {}},
    };
    for (const row &r : rows) {
        script_env(r.script.c_str());
        zov_script_load();
        // Stops the test on a wrong count, so the loop below does not ask for commands that were
        // not loaded.
        ASSERT_EQ(zov_script_command_count(), (int)r.commands.size()) << r.script;
        for (size_t i = 0; i < r.commands.size(); ++i)
            EXPECT_EQ(zov_script_command((int)i), r.commands[i]) << r.script;
    }
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += "wait:" + std::to_string(i) + ";";
    script_env(many.c_str());
    zov_script_load();
    // Of the 70 commands the first 64 are kept and the rest dropped, so index 63 is the last one
    // and holds "wait:63".
    EXPECT_EQ(zov_script_command_count(), 64);
    EXPECT_STREQ(zov_script_command(63), "wait:63");
    script_env(nullptr);
}

TEST(Script, StepsOneCommandPerFrameAndEndsWithTheModel)
{
    script_env("player:12;wait:2;player:-3;view:mods");
    zov_script_load();
    // The commands are already loaded, so the variable can go before the first step.
    script_env(nullptr);
    static launcher_model model;
    model = launcher_model{};
    // The bare step leaves a command that needs the model in place, and the next model step runs
    // it. Player 12 is then held to 7, and -3 further down to 0.
    EXPECT_EQ(zov_script_step_bare(nullptr), 0) << "player: needs the model";
    EXPECT_EQ(model.current_player, 0);
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    EXPECT_EQ(model.current_player, 7);
    // wait:2 takes three steps: this one starts it and the next two use it up, so player:-3 runs
    // on the fourth. Bare and model steps share one position in the script.
    EXPECT_EQ(zov_script_step_bare(nullptr), 0); // wait:2 runs bare
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    EXPECT_EQ(model.current_player, 7) << "still waiting";
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    EXPECT_EQ(model.current_player, 0);
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    EXPECT_EQ(model.page, LAUNCHER_PAGE_MODS);
    EXPECT_EQ(model.action, 0);
    // With no commands left, the step sets the quit action and returns 1. Once an action is set,
    // later steps return 0.
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 1);
    EXPECT_EQ(model.action, MODEL_ACTION_QUIT);
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0) << "nothing runs once the launcher is leaving";
}

// One frame of the item dump holding the given items and texts.
void dump_frame(const std::vector<std::pair<std::string, float>> &items,
                const std::vector<std::string> &texts = {})
{
    // The number is the item's left edge; width, top and bottom are fixed. Passing another number
    // in the next frame is how a test makes an item move.
    for (const auto &it : items)
        item_dump_item(it.first.c_str(), it.second, 10, it.second + 50, 30);
    for (const std::string &t : texts)
        item_dump_text(t.c_str(), 0, 0, 40, 12);
    item_dump_end_frame();
}

TEST(Script, WaitsForAnItemThatHasSettledForATextAndForAnItemToGo)
{
    // The dump kept in memory only: the script's waits switch it on.
    script_env("wait-item:Browse##b;player:3;wait-text:Ready;wait-gone:Browse##b;quit");
    zov_script_load();
    script_env(nullptr);
    // This is known from the loaded script alone, before the dump begins, so a caller can use it
    // to decide whether to start the dump.
    ASSERT_EQ(zov_script_waits_for_items(), 1);
    ImGuiContext *context = ImGui::CreateContext();
    item_dump_begin(nullptr);
    static launcher_model model;
    model = launcher_model{};

    dump_frame({});
    EXPECT_EQ(zov_script_step_bare(nullptr), 0);
    // Stepping again without a new frame must not count as the item having settled.
    EXPECT_EQ(zov_script_step_bare(nullptr), 0) << "the same frame again: still no item";
    // The item is first seen at 100, then at 140, then at 140 again. Only the last two frames
    // agree, so the wait ends on the third.
    dump_frame({{"Browse##b", 100}});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    dump_frame({{"Browse##b", 140}});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    dump_frame({{"Browse##b", 140}});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0) << "settled: the wait ends";
    // A step returns 0 both while a wait goes on and when it ends, so the player number tells them
    // apart: player:3 runs on the step after the wait has ended.
    EXPECT_EQ(model.current_player, 0) << "moved between the frames, so the wait went on until now";
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    EXPECT_EQ(model.current_player, 3);

    dump_frame({{"Browse##b", 140}}, {"Not ready"});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    // A text must also be seen in two frames running, so the first "Ready" is not enough.
    dump_frame({{"Browse##b", 140}}, {"Ready"});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0);
    dump_frame({{"Browse##b", 140}}, {"Ready"});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0); // the text has settled
    for (int i = 0; i < 3; ++i) {
        dump_frame({{"Browse##b", 140}});
        EXPECT_EQ(zov_script_step_model(nullptr, &model), 0) << "the item is still there";
    }
    // An item's absence needs no second frame: the first one without it ends the wait, and quit
    // runs on the next step.
    dump_frame({{"Other", 140}});
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 0) << "gone: the wait ends";
    EXPECT_EQ(zov_script_step_model(nullptr, &model), 1);
    EXPECT_EQ(model.action, MODEL_ACTION_QUIT);
    // The dump is ended while the ImGui context it was started under still exists.
    item_dump_end();
    ImGui::DestroyContext(context);
}

TEST(Script, WaitsForAFileWithoutTheDump)
{
    fs::path dir = fresh_dir("script-wait-file");
    fs::path file = dir / "marker";
    // Semicolons separate commands, so the path put in here must not contain one.
    script_env(("wait-file:" + file.string() + ";quit").c_str());
    zov_script_load();
    script_env(nullptr);
    EXPECT_EQ(zov_script_waits_for_items(), 0) << "a file wait needs no dump";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zov_script_step_bare(nullptr), 0);
    std::ofstream(file) << "x";
    // The step that finds the file only ends the wait. Quit takes the next step, and the bare step
    // can run it since no model is needed.
    EXPECT_EQ(zov_script_step_bare(nullptr), 0);
    EXPECT_EQ(zov_script_step_bare(nullptr), 1);
}

} // namespace

namespace {

// The event is changed in place by dividing its coordinates by the ratio, so converting one event
// twice would scale it twice.
TEST(PointerScale, ClicksInWindowUnitsReachTheUiInLogicalUnits)
{
    // A ratio of 1.5: a click at drawable pixel (300, 150) lands at (200, 100).
    SDL_Event down{};
    down.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    down.button.x = 300;
    down.button.y = 150;
    launcher_event_to_logical(&down, 1.5f);
    EXPECT_FLOAT_EQ(down.button.x, 200);
    EXPECT_FLOAT_EQ(down.button.y, 100);

    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = 300;
    motion.motion.y = 150;
    motion.motion.xrel = 3;
    motion.motion.yrel = -1.5f;
    // Relative movement is scaled like the position: -1.5 / 1.5 gives -1. Otherwise drags would
    // run faster than the pointer.
    launcher_event_to_logical(&motion, 1.5f);
    EXPECT_FLOAT_EQ(motion.motion.x, 200);
    EXPECT_FLOAT_EQ(motion.motion.yrel, -1);

    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.mouse_x = 30;
    wheel.wheel.mouse_y = 15;
    wheel.wheel.y = 3;
    launcher_event_to_logical(&wheel, 1.5f);
    EXPECT_FLOAT_EQ(wheel.wheel.mouse_x, 20);
    EXPECT_FLOAT_EQ(wheel.wheel.y, 3) << "the turn itself is no coordinate";

    // Copies the click already converted to (200, 100); a ratio of 1 must leave it there.
    SDL_Event same = down;
    launcher_event_to_logical(&same, 1.0f);
    EXPECT_FLOAT_EQ(same.button.x, 200);
    // SDL_Event is a union, so a key event keeps its own fields in the bytes where others keep
    // coordinates. Scaling has to depend on the event type, or the scancode could be damaged.
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.scancode = SDL_SCANCODE_A;
    launcher_event_to_logical(&key, 1.5f);
    EXPECT_EQ(key.key.scancode, SDL_SCANCODE_A);
}

} // namespace
