// Before a launcher run: the console profiles, the settings taken from the
// runtime, the host configuration built from the descriptor, the catalogue
// and the rebuild pipeline's hooks.
#include "tests/launcher/bridge/bridge_fixture.h"

#include "codegen/codegen.h"
#include "host/cli/cli.h"

#include <cstring>

using namespace bridge_test;

// Each name is tried on a record already holding values, so the table shows what a miss does as
// well as a hit. Matching ignores case but takes the whole name: "snes " with its trailing space
// and "play station" both miss, as do an empty and a null name.
TEST(LauncherProfile, FamiliesByAliasInAnyCase)
{
    struct row {
        const char *name;
        int matched;
        // The values expected after the call. On a miss the label stays "KEPT", yet the family
        // still goes from "stale" to null and the noun becomes "ROM", so those two are reset
        // whether or not a row matches.
        const char *label, *family, *noun;
    } rows[] = {
        {"snes", 1, "SUPER NINTENDO", nullptr, "ROM"},
        {"SuperNintendo", 1, "SUPER NINTENDO", nullptr, "ROM"},
        {"PLAYSTATION", 1, "PLAYSTATION", "psx", "Disc"},
        {"ps1", 1, "PLAYSTATION", "psx", "Disc"},
        {"GameBoyAdvance", 1, "GAME BOY ADVANCE", "gba", "ROM"},
        {"nintendo64", 1, "NINTENDO 64", "n64", "ROM"},
        {"Famicom", 1, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM"},
        {"md", 1, "SEGA GENESIS", "genesis", "ROM"},
        {"cgb", 1, "GAME BOY COLOR", "gbc", "ROM"},
        {"DMG", 1, "GAME BOY", "gb", "ROM"},
        {"ds", 1, "NINTENDO DS", "nds", "ROM"},
        {"gg", 1, "MASTER SYSTEM", nullptr, "ROM"},
        {"VirtualBoy", 1, "VIRTUAL BOY", nullptr, "ROM"},
        {"play station", 0, "KEPT", nullptr, "ROM"},
        {"snes ", 0, "KEPT", nullptr, "ROM"},
        {"", 0, "KEPT", nullptr, "ROM"},
        {nullptr, 0, "KEPT", nullptr, "ROM"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name ? r.name : "(null)");
        launcher_host_config h = {};
        h.console_label = "KEPT";
        h.console_family = "stale";
        EXPECT_EQ(launcher_apply_platform_profile(r.name, &h), r.matched);
        EXPECT_STREQ(h.console_label, r.label);
        // EXPECT_STREQ takes null on either side and lets null equal only null, so a family left
        // at "stale" or set to an empty string would fail here.
        EXPECT_STREQ(h.console_family, r.family);
        EXPECT_STREQ(h.content_noun, r.noun);
    }
    // A known name with no record to fill returns 0, the same answer as an unknown name.
    EXPECT_EQ(launcher_apply_platform_profile("snes", nullptr), 0);
}

// A profile row may set a field to zero as well as to one, so the fields start nonzero here to
// tell "cleared by the row" from "never touched".
TEST(LauncherProfile, RowsSetTheirOwnFieldsAndKeepTheRest)
{
    launcher_host_config h = {};
    h.rewind_offered = 1;
    h.profile_aux_flag = 1;
    h.msu1_offered = 1;
    ASSERT_EQ(launcher_apply_platform_profile("psx", &h), 1);
    EXPECT_EQ(h.rewind_offered, 0);
    EXPECT_EQ(h.profile_aux_flag, 0);
    EXPECT_EQ(h.uses_bios, 1);
    EXPECT_EQ(h.shared_deadzone, 1);
    EXPECT_EQ(h.hide_linear_filtering, 1);
    EXPECT_EQ(h.msu1_offered, 1) << "a field the row does not name keeps its value";

    // Start again from zeroes, or values from the psx row would pass for ones this row set. With a
    // clean record, max_players staying 0 shows that the snes row gives no player count.
    h = {};
    ASSERT_EQ(launcher_apply_platform_profile("snes", &h), 1);
    EXPECT_EQ(h.profile_aux_flag, 1);
    EXPECT_EQ(h.max_players, 0);

    h = {};
    ASSERT_EQ(launcher_apply_platform_profile("nds", &h), 1);
    // This has to stop the test on failure, since the lines below read both entries of the assist
    // arrays.
    ASSERT_EQ(h.assist_action_count, 2);
    EXPECT_STREQ(h.assist_action_names[0], "Virtual Stylus");
    EXPECT_STREQ(h.assist_action_names[1], "Virtual Stylus Tap");
    EXPECT_EQ(h.assist_default_keys[0], 43);
    EXPECT_EQ(h.assist_default_keys[1], 0);
    EXPECT_EQ(h.assist_default_pad_codes[0], 109);
    EXPECT_EQ(h.assist_default_pad_codes[1], 1);
    EXPECT_EQ(h.max_players, 1);
    EXPECT_EQ(h.bindings_in_settings, 1);
}

// Each test is paired with a near miss from another family. "gbc" begins with "gb" and "snes"
// contains "nes", so neither a prefix nor a substring may count as a match, and "ps 1" shows that
// inner spaces are not skipped.
TEST(LauncherProfile, ConsoleNameTests)
{
    struct row {
        int (*test)(const char *);
        const char *yes, *no;
    } rows[] = {
        {console_name_is_gb, "GameBoy", "gbc"},       {console_name_is_gbc, "GameBoyColor", "gb"},
        {console_name_is_genesis, "MegaDrive", "sms"}, {console_name_is_nds, "NintendoDS", "n64"},
        {console_name_is_nes, "NES", "snes"},          {console_name_is_psx, "PlayStation", "ps 1"},
        {console_name_is_snes, "SFC", "nes"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.yes);
        EXPECT_EQ(r.test(r.yes), 1);
        EXPECT_EQ(r.test(r.no), 0);
        EXPECT_EQ(r.test(nullptr), 0);
    }
}

TEST_F(BridgeTest, SettingsComeFromTheRuntime)
{
    load(config_default_text());
    // Runtime values on the left of each row, launcher values on the right. VSync is renumbered, 0
    // to 2, 1 to 1 and 2 to 3, which is the mapping apply has to undo. A window scale of 0 becomes
    // 2 and an aspect of 3 falls back to 0. The dead zone turns into a rounded percentage of
    // 32767: 16383 is 49.998%, shown as 50, where truncation would give 49.
    struct row {
        int vsync, window_scale, aspect, deadzone;
        int want_vsync, want_scale, want_aspect, want_deadzone;
    } rows[] = {
        {0, 0, 3, 3277, 2, 2, 0, 10},  {1, 3, 2, 32767, 1, 3, 2, 100},
        {2, 1, 1, 0, 3, 1, 1, 0},      {1, 8, 0, 16383, 1, 8, 0, 50},
    };
    for (const row &r : rows) {
        g_config.VSync = (uint8_t)r.vsync;
        g_config.WindowScale = (uint8_t)r.window_scale;
        g_config.DisplayAspect = (uint8_t)r.aspect;
        g_config.GamepadDeadzone = r.deadzone;
        prepare();
        EXPECT_EQ(settings->VSync, r.want_vsync) << r.vsync;
        EXPECT_EQ(settings->WindowScale, r.want_scale) << r.window_scale;
        EXPECT_EQ(settings->DisplayAspect, r.want_aspect) << r.aspect;
        // The runtime has one dead zone for everybody, so it is copied to all eight rows,
        // including those beyond the title's two players.
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(settings->Deadzone[p], r.want_deadzone) << r.deadzone << " player " << p + 1;
    }

    // Without a mode in config.ini each row shows what the run plays the
    // player on: player 1 the keyboard, the others the pad their flag gives.
    const int32_t defaults[8] = {1, 2, 0, 0, 0, 0, 0, 0};
    // These checks read the settings left by the loop's last prepare(). Its rows change only the
    // video fields and the dead zone, so sources, sound and shader still come from the default
    // config.
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(settings->SourceP[p], defaults[p]) << "player " << p + 1;
    EXPECT_EQ(settings->EnableAudio, 1);
    EXPECT_EQ(settings->AudioFreq, 32000);
    EXPECT_EQ(settings->Volume, 100);
    EXPECT_EQ(settings->Msu1Enabled, 0);
    EXPECT_EQ(settings->Enabled, 0) << "rewind values only for a title with rewind";
    EXPECT_EQ(settings->Depth, 0);
    EXPECT_STREQ(settings->Shader, "");

    // Explicit modes stay; a long shader path is cut at 511 characters.
    load("[Controller]\nSourceP1 = 2\nSourceP3 = 1\n[GamepadMap]\nEnableGamepad2 = false\n"
         "[Sound]\nEnableAudio = 0\nVolume = 35\n[General]\nSkipLauncher = 1\nRunAhead = 2\n");
    // The runtime field is only a pointer, so this string has to stay alive for as long as
    // prepare() may read it.
    std::string shader(600, 's');
    g_config.Shader = shader.c_str();
    g_config.FrameBlend = 1;
    // Set after load(), which would otherwise also call config_set_rewind_support(). The three
    // rewind values given below are then exactly the ones prepare() has to copy.
    descriptor.rewind_support = 1;
    g_config.RewindEnabled = 1;
    g_config.RewindDepth = 150;
    g_config.RewindInterval = 4;
    prepare();
    // Player 1 has an explicit mode of 2. Player 2 has no mode, so its pad flag decides, and false
    // gives 0. Player 3 keeps its explicit 1 although the title has only two players.
    EXPECT_EQ(settings->SourceP[0], 2);
    EXPECT_EQ(settings->SourceP[1], 0);
    EXPECT_EQ(settings->SourceP[2], 1);
    EXPECT_EQ(settings->EnableAudio, 0);
    EXPECT_EQ(settings->Volume, 35);
    EXPECT_EQ(settings->SkipLauncher, 1);
    EXPECT_EQ(settings->RunAhead, 2);
    EXPECT_EQ(settings->FrameBlend, 1);
    EXPECT_EQ(std::strlen(settings->Shader), 511u);
    EXPECT_EQ(settings->Enabled, 1);
    EXPECT_EQ(settings->Depth, 150);
    EXPECT_EQ(settings->Interval, 4);
}

TEST_F(BridgeTest, RendererIndexAndListComeFromTheHostsRows)
{
    load(config_default_text());
    // The launcher works with an index where the runtime keeps a name: "opengl" is found at row 1
    // of the host's list, after "Auto" at row 0. Apply turns the index back into the name.
    std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "opengl");
    prepare();
    ASSERT_GE(host->renderer_count, 2);
    EXPECT_STREQ(host->renderer_labels[0], "Auto");
    EXPECT_STREQ(host->renderer_labels[1], "OpenGL");
    EXPECT_EQ(settings->renderer_index, 1);
    EXPECT_EQ(host->renderer_choice_offered, 1);
}

TEST_F(BridgeTest, HostConfigDescribesTheTitle)
{
    load(config_default_text());
    prepare();
    EXPECT_STREQ(host->console_label, "SUPER NINTENDO");
    EXPECT_EQ(host->console_family, nullptr);
    EXPECT_STREQ(host->content_noun, "ROM");
    EXPECT_EQ(host->profile_aux_flag, 0) << "the descriptor's flag replaces the profile's";
    EXPECT_STREQ(host->display_name, "Probe Quest");
    // The bare "USA" of the descriptor gains its brackets on the way into the record.
    EXPECT_STREQ(host->region_label, "(USA)");
    EXPECT_STREQ(host->battery_save_path, "saves/save.srm");
    EXPECT_EQ(host->max_players, 2);
    // Eight hex digits are parsed into a number and flagged as present. The second half of the
    // test gives seven digits, and then the flag stays 0.
    EXPECT_EQ(host->has_expected_crc32, 1);
    EXPECT_EQ(host->expected_crc32, 0x5A1C9E37u);
    ASSERT_EQ(host->accepted_sha256_count, 1u);
    // The 64 hex digits become 32 bytes in reading order, so the leading "3F" is byte 0 and the
    // closing "F1" is byte 31.
    EXPECT_EQ(host->accepted_sha256_list[0][0], 0x3F);
    EXPECT_EQ(host->accepted_sha256_list[0][31], 0xF1);
    EXPECT_EQ(host->accepted_sha1_list, nullptr);
    EXPECT_EQ(host->accepted_sha1_count, 0u);
    // The descriptor has no rom_note at this point, so a built-in hint is used; once a note is set
    // below, it replaces this text.
    EXPECT_STREQ(host->rom_hint, "Headered (.smc) and headerless (.sfc) copies of the right dump both work; "
                                 "renaming a file does not change which dump it is.");
    EXPECT_EQ(host->rom_describe_callback, &launcher_identify_rom_callback);
    EXPECT_EQ(host->frame_blend_offered, 1);
    EXPECT_EQ(host->run_ahead_offered, 1);
    EXPECT_EQ(host->vsync_offered, 1);
    EXPECT_EQ(host->shader_offered, 1);
    EXPECT_EQ(host->rewind_offered, 0);
    EXPECT_EQ(host->display_aspect_offered, 0);
    EXPECT_EQ(host->aspect_list, nullptr);
    EXPECT_EQ(host->msu1_offered, 0);
    EXPECT_EQ(host->in_game, 0);
    EXPECT_EQ(host->in_game_launcher_offered, 1);
    EXPECT_EQ(host->config_path, nullptr);
    EXPECT_NE(host->mod_provider, nullptr);
    EXPECT_EQ(host->codegen_available, 0) << "no project root around the test";

    // The other branches of the descriptor, and nothing kept from before.
    static const char *const sha1s[] = {"aa"};
    static const char *const aspects[] = {"Wide", "Tall"};
    descriptor.region_label = "";
    descriptor.player_count = 0;
    descriptor.rom_crc32 = "5A1C9E3";
    descriptor.accepted_roms = sha1s;
    descriptor.accepted_rom_count = 1;
    descriptor.rom_note = "Use the cartridge dump.";
    descriptor.launcher_flags[0] = 1;
    descriptor.launcher_flags[1] = 1;
    descriptor.aspect_choice = 1;
    descriptor.rewind_support = 1;
    descriptor.shader_support = 0;
    descriptor.in_game_launcher = 0;
    // A leftover value to be wiped: if prepare filled the record without clearing it first, this
    // hook would survive to the last check of this block.
    host->page_hook = [](int32_t, int32_t) {};
    // Called directly because the fixture's prepare() passes no config path.
    launcher_bridge_prepare(settings.get(), host.get(), "other.ini", 1);
    EXPECT_EQ(host->region_label, nullptr) << "an empty region gives no \"()\"";
    EXPECT_EQ(host->max_players, 1);
    EXPECT_EQ(host->battery_save_path, nullptr) << "not inside the game";
    EXPECT_EQ(host->has_expected_crc32, 0);
    // rom_sha256 is still set, but a list of accepted SHA-1s takes its place, so the record offers
    // one kind of hash or the other and not both.
    EXPECT_EQ(host->accepted_sha256_list, nullptr);
    EXPECT_EQ(host->accepted_sha256_count, 0u);
    // This compares addresses: the record borrows the descriptor's array, which must therefore
    // outlive it.
    EXPECT_EQ(host->accepted_sha1_list, sha1s);
    EXPECT_EQ(host->accepted_sha1_count, 1u);
    EXPECT_STREQ(host->rom_hint, "Use the cartridge dump.");
    EXPECT_EQ(host->profile_aux_flag, 1);
    EXPECT_EQ(host->msu1_offered, 1);
    EXPECT_EQ(host->display_aspect_offered, 1);
    ASSERT_EQ(host->aspect_count, 3);
    EXPECT_STREQ(host->aspect_list[0], "4:3 (CRT)");
    EXPECT_STREQ(host->aspect_list[1], "8:7 (Square pixels)");
    EXPECT_STREQ(host->aspect_list[2], "1:1 (Square frame)");
    EXPECT_STREQ(host->aspect_label, "Display aspect");
    EXPECT_EQ(host->rewind_offered, 1);
    EXPECT_EQ(host->shader_offered, 0);
    EXPECT_EQ(host->in_game, 1);
    EXPECT_EQ(host->in_game_launcher_offered, 0);
    EXPECT_STREQ(host->config_path, "other.ini");
    EXPECT_EQ(host->page_hook, nullptr) << "the record is cleared first";

    // A title's own aspect list replaces the built-in one.
    descriptor.aspect_table = aspects;
    descriptor.aspect_count = 2;
    prepare();
    // The title's table is borrowed as well. With it come another label and no hint, and
    // display_aspect_offered drops to 0 even though aspect_choice is still 1.
    EXPECT_EQ(host->aspect_list, aspects);
    EXPECT_EQ(host->aspect_count, 2);
    EXPECT_STREQ(host->aspect_label, "Aspect ratio");
    EXPECT_EQ(host->aspect_hint, nullptr);
    EXPECT_EQ(host->display_aspect_offered, 0);
}

// The working folder is the scratch folder, not the program's: the
// launcher is handed the keybinds.ini beside the program, which the game
// reads, in the launcher and in the in-game launcher alike.
TEST_F(BridgeTest, TheLauncherIsGivenTheKeybindsTheGameReads)
{
    load(config_default_text());
    char exe[CLI_PATH_MAX];
    // The expected path is worked out here from the program's own location, since the fixture has
    // moved the working folder elsewhere.
    ASSERT_EQ(exe_module_path(exe, sizeof exe), 1);
    const std::string beside = (fs::path(exe).parent_path() / "keybinds.ini").string();
    for (int in_game : {0, 1}) {
        SCOPED_TRACE(in_game);
        launcher_bridge_prepare(settings.get(), host.get(), nullptr, in_game);
        // Must come before the comparison, because comparing a null char pointer with a
        // std::string is undefined.
        ASSERT_NE(host->bindings_path, nullptr);
        EXPECT_EQ(host->bindings_path, beside);
    }
}

namespace {
// The hook is a plain function that gets only the record, so a global carries the pointer it saw
// back to the test.
launcher_host_config *g_seen_by_hook;
void profile_hook(launcher_host_config *h)
{
    g_seen_by_hook = h;
    h->renderer_hint = "hook was here";
    h->frame_blend_offered = 0;
}
} // namespace

TEST_F(BridgeTest, TheTitlesProfileHookComesLast)
{
    load(config_default_text());
    descriptor.launcher_profile = profile_hook;
    prepare();
    // The hook gets the caller's own record, not a temporary copy. frame_blend_offered is normally
    // 1 for this title, so finding 0 below shows that nothing fills the field after the hook.
    EXPECT_EQ(g_seen_by_hook, host.get());
    EXPECT_STREQ(host->renderer_hint, "hook was here");
    EXPECT_EQ(host->frame_blend_offered, 0);
}

TEST_F(BridgeTest, CatalogueRowsAndTheirAcceptance)
{
    load(config_default_text());
    // The fixture's SHA-256 in lower case, so the "Stock" row is accepted only if letter case is
    // ignored.
    const std::string stock = "3f9c0b7a5d1e6f24a8c9b0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1";
    static const char *const sha1s[] = {"", "ABCDEF0123456789ABCDEF0123456789ABCDEF01"};
    const rom_catalog_entry rows[] = {
        {"Stock", stock.c_str(), nullptr, "5a1c9e37", nullptr},
        {"No SHA-256", "", "abcdef0123456789abcdef0123456789abcdef01", nullptr, "note"},
        {"Other", "00", "11", "22", "other note"},
    };
    descriptor.rom_catalog = rows;
    descriptor.rom_catalog_count = 3;
    descriptor.accepted_roms = sha1s;
    descriptor.accepted_rom_count = 2;
    prepare();
    ASSERT_EQ(host->rom_catalog_count, 3);
    // The second row's SHA-1 is in the accepted list, yet it is refused: while the descriptor has
    // a full SHA-256, that alone decides, and this row's is empty.
    const int accepted[] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const launcher_catalog_row &r = host->rom_catalog[i];
        // Equal pointers, not just equal text: the catalogue rows copy no strings, so the host's
        // rows must live as long as the record.
        EXPECT_EQ(r.label, rows[i].label) << "texts are the host row's own";
        EXPECT_EQ(r.sha256_hex, rows[i].sha256_hex);
        EXPECT_EQ(r.sha1_hex, rows[i].sha1_hex);
        EXPECT_EQ(r.crc32_hex, rows[i].crc32_hex);
        EXPECT_EQ(r.note, rows[i].note);
        EXPECT_EQ(r.accepted, accepted[i]) << rows[i].label;
    }

    // Without a 64-digit SHA-256 the SHA-1 list decides (A-F folded only).
    struct probe {
        const char *sha256, *sha1;
        int want;
    } probes[] = {
        {"", "abcdef0123456789abcdef0123456789abcdef01", 1},
        {"", "ABCDEF0123456789ABCDEF0123456789ABCDEF01", 1},
        {"", "abcdef0123456789abcdef0123456789abcdef0", 0},
        {"", "", 0},
        {"", nullptr, 0},
    };
    // Four digits are not a usable SHA-256, so the decision passes to the SHA-1 list. No prepare()
    // is needed, as the check reads the registered descriptor at each call. The list starts with
    // an empty entry, which must not accept a row whose own SHA-1 is empty, and 39 digits must not
    // match 40.
    descriptor.rom_sha256 = "3f9c";
    for (const probe &p : probes) {
        launcher_catalog_row row = {};
        row.sha256_hex = p.sha256;
        row.sha1_hex = p.sha1;
        EXPECT_EQ(catalog_entry_is_accepted(&row), p.want) << (p.sha1 ? p.sha1 : "(null)");
    }
    // The list pointer stays set and the row below repeats one of its entries, so only the count
    // can make the answer 0.
    descriptor.accepted_rom_count = 0;
    launcher_catalog_row listed = {};
    listed.sha1_hex = sha1s[1];
    EXPECT_EQ(catalog_entry_is_accepted(&listed), 0);
    EXPECT_EQ(catalog_entry_is_accepted(nullptr), 0);

    // The next prepare drops the block; an empty catalogue gives none.
    descriptor.rom_catalog_count = 0;
    // descriptor.rom_catalog still points at the three rows, so the count alone decides whether a
    // block is built.
    prepare();
    EXPECT_EQ(host->rom_catalog, nullptr);
    EXPECT_EQ(host->rom_catalog_count, 0);
}

TEST_F(BridgeTest, PipelineHooksLandOneToOne)
{
    load(config_default_text());
    const fs::path root = folder.path() / "project";
    write_file(root / "vendrel" / "vendrel_cli.py", "# generator\n");
    write_file(root / "dravik" / "bank00.cfg", "bank 0\n");
    // Set after SetUp, which removes the variable so that a project in the developer's environment
    // cannot reach the tests.
    setenv("VENDREL_PROJECT_ROOT", root.c_str(), 1);

    // Inside the game the pipeline is never reached.
    prepare(1);
    // The project tree is already in place, so it is the in_game argument alone that keeps these
    // fields at zero.
    EXPECT_EQ(host->codegen_available, 0);
    EXPECT_EQ(host->generate, nullptr);
    EXPECT_EQ(host->generate_required, 0);

    prepare(0);
    EXPECT_EQ(host->codegen_available, 1);
    // The tree has no generated sources yet, so setup and generating are both required. Writing
    // dispatch_v2.c further down turns these two to 0 and leaves the hooks in place.
    EXPECT_EQ(host->setup_required, 1);
    EXPECT_STREQ(host->generate_label, "Generate & rebuild…");
    EXPECT_NE(host->generate_hint, nullptr);
    EXPECT_EQ(host->generate_uses_selection, 1);
    EXPECT_STREQ(host->generate_title, "Generate C sources & rebuild");
    EXPECT_STREQ(host->generate_job_text, "Generating sources…");
    EXPECT_STREQ(host->generate_done_text, "Sources ready — building…");
    // The hooks are the codegen functions themselves, with no wrapper between, so their signatures
    // have to match the record's fields.
    EXPECT_EQ(host->generate, &codegen_generate);
    EXPECT_EQ(host->rebuild, &codegen_schedule_rebuild);
    EXPECT_EQ(host->build_after_generate, 1);
    EXPECT_EQ(host->restart_after_build, 1);
    EXPECT_STREQ(host->rebuild_job_text, "Scheduling rebuild…");
    EXPECT_NE(host->rebuild_done_text, nullptr);
    EXPECT_EQ(host->generate_required, 1);
    EXPECT_EQ(host->toolchain_managed, 1);
    EXPECT_EQ(host->toolchain_usable, &codegen_toolchain_usable);
    EXPECT_EQ(host->ensure_toolchain, &codegen_ensure_toolchain);
    EXPECT_EQ(host->toolchain_update_check, &codegen_toolchain_update_available);

    // This program holds game code (the tests' stand-in): with its generated
    // sources in the tree its launcher opens ready to play, generating still
    // on offer.
    write_file(root / "src" / "gen" / "dispatch_v2.c", "// generated\n");
    prepare(0);
    EXPECT_EQ(host->setup_required, 0);
    EXPECT_EQ(host->generate_required, 0);
    EXPECT_EQ(host->codegen_available, 1);
    EXPECT_EQ(host->generate, &codegen_generate);
    EXPECT_EQ(host->rebuild, &codegen_schedule_rebuild);
    // Needed for the last case, and it also keeps the variable from reaching later tests in the
    // same process.
    unsetenv("VENDREL_PROJECT_ROOT");

    // Without a project root every pipeline field stays zero.
    prepare(0);
    // The previous prepare filled these fields, so zero and null here also show that nothing is
    // carried over from one launcher run to the next.
    EXPECT_EQ(host->codegen_available, 0);
    EXPECT_EQ(host->generate_label, nullptr);
    EXPECT_EQ(host->toolchain_usable, nullptr);
}
