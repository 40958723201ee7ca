// After a launcher run: the edited settings back into the runtime settings,
// config.ini rewritten, and the binding maps reloaded from it.
#include "tests/launcher/bridge/bridge_fixture.h"

#include "host/desktop/desktop.h"
#include "host/keybinds/keynames.h"
#include "host/input/input.h"

#include <cstdio>
#include <cstring>

using namespace bridge_test;

namespace {

std::string golden(const std::string &name)
{
    return read_file(fs::path(VENDREL_SOURCE_DIR) / "tests" / "launcher" / "bridge" / "golden" / name);
}

} // namespace

TEST_F(BridgeTest, DeadzoneVsyncAndSourcesBothWays)
{
    load(config_default_text());
    prepare();
    ASSERT_EQ(settings->Deadzone[0], 10);
    launcher_bridge_apply(settings.get(), nullptr);
    EXPECT_EQ(g_config.GamepadDeadzone, 3277) << "3277 -> 10% -> 3277";
    EXPECT_EQ(g_config.VSync, 1);
    // Keyboard player 1 keeps its pad flag; player 2 stays on its pad.
    EXPECT_EQ(g_config.Source[0], 1);
    EXPECT_EQ(g_config.EnableGamepad[0], 1);
    EXPECT_EQ(g_config.Source[1], 2);
    EXPECT_EQ(g_config.EnableGamepad[1], 1);

    struct row {
        int deadzone, want_deadzone, vsync, want_vsync;
    } rows[] = {{25, 8192, 2, 0}, {0, 0, 3, 2}, {100, 32767, 4, 1}, {50, 16384, 1, 1}};
    for (const row &r : rows) {
        settings->Deadzone[0] = r.deadzone;
        settings->Deadzone[1] = 77; // only player 1's counts
        settings->VSync = r.vsync;
        launcher_bridge_apply(settings.get(), nullptr);
        EXPECT_EQ(g_config.GamepadDeadzone, r.want_deadzone) << r.deadzone;
        EXPECT_EQ(g_config.VSync, r.want_vsync) << r.vsync;
    }

    // A player 1 switched to nothing, or to its pad, takes the flag from
    // its source; other players always do.
    struct source_row {
        int player, source;
        uint8_t enable;
    } sources[] = {{0, 0, 0}, {0, 2, 1}, {0, 1, 1}, {1, 1, 0}, {1, 0, 0}, {1, 2, 1}};
    for (const source_row &r : sources) {
        settings->SourceP[r.player] = r.source;
        settings->gamepad_index[r.player] = 5;
        std::snprintf(settings->Guid[r.player], sizeof settings->Guid[r.player], "03000000de280000ff11000001000000");
        launcher_bridge_apply(settings.get(), nullptr);
        EXPECT_EQ(g_config.Source[r.player], r.source);
        EXPECT_EQ(g_config.EnableGamepad[r.player], r.enable) << "player " << r.player + 1 << " source " << r.source;
        EXPECT_EQ(host_chosen_gamepad(r.player + 1), r.source == 2 ? 5u : 0u);
        // The game finds the pad again by its GUID: its number was the
        // launcher's SDL's.
        EXPECT_STREQ(host_chosen_gamepad_guid(r.player + 1),
                     r.source == 2 ? "03000000de280000ff11000001000000" : "");
    }
}

// Without a mode in config.ini each row shows what the run plays the player
// on: the source the run has (an earlier launcher run may have set it), or
// for a player on neither the keyboard nor a pad, the pad its flag gives it.
// Applied back untouched, such rows move no player.
TEST_F(BridgeTest, UnwrittenModesShowWhatTheRunPlaysOnAndStayWhenUntouched)
{
    load(config_default_text());
    g_config.Source[0] = 0; // player 1 on nothing,
    g_config.EnableGamepad[0] = 0;
    g_config.Source[1] = 1; // player 2 on the keyboard
    g_config.EnableGamepad[1] = 0;
    for (int in_game : {0, 1}) {
        SCOPED_TRACE(in_game);
        prepare(in_game);
        EXPECT_EQ(settings->SourceP[0], 0);
        EXPECT_EQ(settings->SourceP[1], 1);
        launcher_bridge_apply(settings.get(), nullptr);
        EXPECT_EQ(g_config.Source[0], 0);
        EXPECT_EQ(g_config.Source[1], 1);
        EXPECT_EQ(g_config.EnableGamepad[0], 0);
        EXPECT_EQ(g_config.EnableGamepad[1], 0);
    }
}

TEST_F(BridgeTest, VolumeAudioAndTheMixer)
{
    load(config_default_text());
    prepare();
    struct row {
        int volume, stored, mixer;
    } rows[] = {{150, 100, 128}, {-5, 0, 0}, {40, 40, 51}, {100, 100, 128}};
    for (const row &r : rows) {
        settings->Volume = r.volume;
        launcher_bridge_apply(settings.get(), nullptr);
        EXPECT_EQ(g_config.Volume, r.stored) << r.volume;
        EXPECT_EQ(desktop_mixer_volume(), r.mixer) << r.volume;
    }
    // Audio off stays off; a rate the runtime's 16-bit field cannot hold
    // leaves its rate alone rather than wrapping into another one.
    settings->EnableAudio = 0;
    settings->AudioFreq = 48000;
    launcher_bridge_apply(settings.get(), nullptr);
    EXPECT_EQ(g_config.EnableAudio, 0);
    EXPECT_EQ(g_config.AudioFreq, 48000);
    settings->AudioFreq = 96000;
    launcher_bridge_apply(settings.get(), nullptr);
    EXPECT_EQ(g_config.AudioFreq, 48000);
}

TEST_F(BridgeTest, PlayersBeyondTheTitlesCountAreLeftAlone)
{
    load(config_default_text());
    for (int players : {2, 4}) {
        SCOPED_TRACE(players);
        descriptor.player_count = players;
        prepare();
        for (int p = 2; p < 8; ++p) {
            g_config.Source[p] = 1;
            g_config.EnableGamepad[p] = 0;
            host_set_chosen_gamepad(p + 1, 0, nullptr);
            settings->SourceP[p] = 2;
            settings->gamepad_index[p] = 3;
        }
        launcher_bridge_apply(settings.get(), nullptr);
        for (int p = 2; p < 8; ++p) {
            const bool applied = p < players;
            EXPECT_EQ(g_config.Source[p], applied ? 2 : 1) << "player " << p + 1;
            EXPECT_EQ(g_config.EnableGamepad[p], applied ? 1 : 0) << "player " << p + 1;
            EXPECT_EQ(host_chosen_gamepad(p + 1), applied ? 3u : 0u) << "player " << p + 1;
        }
    }
}

TEST_F(BridgeTest, RewindShaderAspectAndRenderer)
{
    descriptor.rewind_support = 1;
    descriptor.aspect_choice = 1;
    load("[Rewind]\nEnabled = 1\nDepth = 100\nInterval = 8\n");
    prepare();
    settings->Enabled = 0;
    settings->Depth = 0;
    settings->Interval = 0;
    settings->DisplayAspect = 7;
    std::snprintf(settings->Shader, sizeof settings->Shader, "shaders/crt.glslp");
    settings->renderer_index = 1;
    launcher_bridge_apply(settings.get(), nullptr);
    EXPECT_EQ(g_config.RewindEnabled, 0);
    EXPECT_EQ(g_config.RewindDepth, 100) << "depth 0 keeps the runtime depth";
    EXPECT_EQ(g_config.RewindInterval, 8);
    EXPECT_EQ(g_config.DisplayAspect, 0) << "an aspect outside 0..2 is 0";
    ASSERT_NE(g_config.Shader, nullptr);
    EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp");
    EXPECT_NE(g_config.Shader, settings->Shader) << "the runtime keeps its own copy";
    EXPECT_STREQ(g_config.Renderer, "opengl");
    EXPECT_EQ(g_config.OutputMethod, 2);

    settings->Depth = 200;
    settings->Interval = 12;
    settings->DisplayAspect = 2;
    settings->Shader[0] = '\0';
    launcher_bridge_apply(settings.get(), nullptr);
    EXPECT_EQ(g_config.RewindDepth, 200);
    EXPECT_EQ(g_config.RewindInterval, 12);
    EXPECT_EQ(g_config.DisplayAspect, 2);
    EXPECT_EQ(g_config.Shader, nullptr);

    // Without those title features the runtime values stay.
    descriptor.rewind_support = 0;
    descriptor.aspect_choice = 0;
    descriptor.shader_support = 0;
    const char *shader = "kept.glslp";
    g_config.Shader = shader;
    settings->Depth = 50;
    settings->DisplayAspect = 1;
    launcher_bridge_apply(settings.get(), nullptr);
    EXPECT_EQ(g_config.RewindDepth, 200);
    EXPECT_EQ(g_config.DisplayAspect, 2);
    EXPECT_EQ(g_config.Shader, shader);
}

// A run that is full screen for itself alone (Big Picture) hands either
// launcher the player's own Fullscreen, the value the start-up launcher
// reads from config.ini too; handed back untouched, the run stays full
// screen and config.ini keeps that value. Another choice there is the
// player's and is written.
TEST_F(BridgeTest, ARunsOwnFullScreenStaysOutOfConfigIni)
{
    for (int in_game : {0, 1}) {
        SCOPED_TRACE(in_game);
        config_reset();
        load("[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 100\n");
        config_fullscreen_for_run();
        prepare(in_game);
        EXPECT_EQ(settings->Fullscreen, 0) << "the player's own setting";
        settings->Volume = 85;
        launcher_bridge_apply(settings.get(), "config.ini");
        std::string text = read_file("config.ini");
        EXPECT_EQ(text.rfind("[Graphics]\nFullscreen = 0\n", 0), 0u) << text;
        EXPECT_NE(text.find("Volume = 85\n"), std::string::npos) << text;
        EXPECT_EQ(g_config.Fullscreen, 1) << "the run stays full screen";

        for (int chosen : {1, 2}) {
            SCOPED_TRACE(chosen);
            config_reset();
            load("[Graphics]\nFullscreen = 0\n");
            config_fullscreen_for_run();
            prepare(in_game);
            settings->Fullscreen = chosen;
            launcher_bridge_apply(settings.get(), "config.ini");
            EXPECT_EQ(g_config.Fullscreen, chosen);
            text = read_file("config.ini");
            EXPECT_EQ(text.rfind("[Graphics]\nFullscreen = " + std::to_string(chosen) + "\n", 0), 0u) << text;
        }
    }
}

// A Shader line written by hand with a "#" in its path: the game reads it
// cut there, the start-up launcher reads it whole. Launcher runs that leave
// it alone keep the line as it is and the runtime's path as the game reads
// it, run after run; a preset picked then is what the game reads next.
TEST_F(BridgeTest, AHandWrittenShaderLineWithAHashStaysAsItIs)
{
    const std::string line = "Shader = shaders/#mine/crt.glslp   # my own\n";
    load("[Graphics]\n" + line);
    ASSERT_STREQ(g_config.Shader, "shaders/");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        prepare();
        std::snprintf(settings->Shader, sizeof settings->Shader, "%s", "shaders/#mine/crt.glslp");
        launcher_bridge_apply(settings.get(), "config.ini");
        EXPECT_STREQ(g_config.Shader, "shaders/");
        const std::string text = read_file("config.ini");
        EXPECT_EQ(text.rfind("[Graphics]\n" + line, 0), 0u) << text;
    }
    prepare();
    std::snprintf(settings->Shader, sizeof settings->Shader, "%s", "shaders/crt.glslp");
    launcher_bridge_apply(settings.get(), "config.ini");
    EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp");
    config_reset();
    load(read_file("config.ini"));
    EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp") << read_file("config.ini");
}

TEST_F(BridgeTest, ConfigIniAfterApplyEqualsTheGolden)
{
    load(config_default_text());
    prepare();
    settings->WindowScale = 4;
    settings->Fullscreen = 1;
    settings->LinearFiltering = 1;
    settings->EnableAudio = 0;
    settings->AudioFreq = 48000;
    settings->Volume = 40;
    settings->SourceP[1] = 0;
    settings->Deadzone[0] = 25;
    settings->SkipLauncher = 1;
    settings->FrameBlend = 1;
    settings->RunAhead = 2;
    settings->VSync = 3;
    settings->renderer_index = 1;
    std::snprintf(settings->Shader, sizeof settings->Shader, "shaders/crt.glslp");

    // The launcher's binding code wrote a key into config.ini meanwhile.
    std::string text = read_file("config.ini");
    const size_t at = text.find("DisplayPerf = f\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 16, "DisplayPerf = g\n");
    write_file("config.ini", text);

    // F is held down while the launcher runs.
    const uint32_t f = keyname_keycode_from_name("F");
    ASSERT_EQ(host_key_action(f, 0, 1), kAction_DisplayPerf);

    launcher_bridge_apply(settings.get(), "config.ini");
    EXPECT_EQ(read_file("config.ini"), golden("applied_config.ini"));
    EXPECT_EQ(host_key_action(f, 0, 1), kAction_None) << "a key held across the reload goes by the new map";
    host_key_action(f, 0, 0);
    EXPECT_FALSE(fs::exists("config.ini.tmp"));
    EXPECT_EQ(config_key_to_action(keyname_keycode_from_name("G"), 0), kAction_DisplayPerf)
        << "the key map is reloaded from the rewritten file";
    EXPECT_EQ(config_key_to_action(keyname_keycode_from_name("F"), 0), kAction_None);

    // Reading the file back gives the launcher the same values.
    load(read_file("config.ini"));
    prepare();
    EXPECT_EQ(settings->WindowScale, 4);
    EXPECT_EQ(settings->EnableAudio, 0);
    EXPECT_EQ(settings->Volume, 40);
    EXPECT_EQ(settings->SourceP[1], 0);
    EXPECT_EQ(settings->Deadzone[0], 25);
    EXPECT_EQ(settings->VSync, 3);
    EXPECT_EQ(settings->renderer_index, 1);
    EXPECT_STREQ(settings->Shader, "shaders/crt.glslp");
}
