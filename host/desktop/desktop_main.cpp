// The desktop main: the one orchestrator from the first instruction to the
// title's game entry. It decides the path (headless prepare, launcher, or
// the game run) and returns the process exit code.
#include "host/host.h"
#include "host/cli/cli.h"
#include "host/config/config.h"
#include "host/crash/crash.h"
#include "host/desktop/desktop.h"
#include "host/desktop/game_run.h"
#include "base/os/os.h"
#include "base/os/stop_signal.h"
#include "launcher/bridge/bridge.h"
#include "launcher/window/window.h"
#include "core/coverage/coverage.h"
#include "mods/mod_records.h"
#include "base/services.h"
#include "base/text/text.h"
#include "mods/mod_runtime_c.h"
#include "codegen/codegen.h"
#include "video/video.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

extern "C" void desktop_window_title(const vendrel_desktop_descriptor *d, char *out, size_t size)
{
    if (!out || !size)
        return;
    if (d && d->title && *d->title)
        std::snprintf(out, size, "%s", d->title);
    else
        std::snprintf(out, size, "%s (Recompiled)", d && d->display_name ? d->display_name : "Game");
}

namespace {

const char *const kDefaultRomNote = "Headered (.smc) and headerless (.sfc) copies of the right dump both work; "
                                    "renaming a file does not change which dump it is.";

struct desktop_state {
    const vendrel_desktop_descriptor *desc = nullptr;
    char window_title[128] = "";
    char launcher_title[160] = "";
    double frame_rate = 60.098811862;
    int base_width = 256, base_height = 224;
    const char *program = nullptr;
    const char *config_path = nullptr;
    char rom_path[1024] = "";
    std::vector<rom_catalog_entry> catalog;
    char catalog_label[160] = "";
    uint8_t expected_sha256[32] = {};
    uint32_t expected_crc32 = 0;
    int identity_valid = 0;
    int mods_available = 0;
    int mods_committed = 0;
    int rom_from_cache = 0;     // taken from rom.cfg on the SkipLauncher path
    int unverified_rom = 0;     // passed verification only through the switch
    char state_file[1100] = "";
    char rom_hint[1024] = "";
};

desktop_state g;

bool headless_run(const cli_options &cli)
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return cli.paused || cli.script_path || cli.framedump_dir || (driver && !std::strcmp(driver, "dummy"));
}

void fill_titles_and_picture()
{
    const vendrel_desktop_descriptor *d = g.desc;
    desktop_window_title(d, g.window_title, sizeof g.window_title);
    if (d->launcher_title && *d->launcher_title)
        std::snprintf(g.launcher_title, sizeof g.launcher_title, "%s", d->launcher_title);
    else
        std::snprintf(g.launcher_title, sizeof g.launcher_title, "%s \xE2\x80\x94 Launcher", d->display_name);
    host_set_window_title(g.window_title);
    g.frame_rate = d->frame_rate > 0 ? d->frame_rate : 60.098811862;
    g.base_width = d->base_width >= 1 ? d->base_width : 256;
    g.base_height = d->base_height >= 1 ? d->base_height : 224;
}

// Looks for config.ini in the working directory, its parent and grandparent
// when the executable's folder could not be the anchor.
void find_config_above()
{
    char cwd[4064];
    if (!getcwd(cwd, sizeof cwd))
        return;
    char dir[4064];
    std::snprintf(dir, sizeof dir, "%s", cwd);
    for (int level = 0; level < 3; ++level) {
        char probe[4096 + 16];
        std::snprintf(probe, sizeof probe, "%s/config.ini", dir);
        if (file_readable(probe)) {
            if (level > 0) {
                std::printf("Found config.ini in %s\n", dir);
                if (chdir(dir) != 0)
                    std::fprintf(stderr, "Warning: could not chdir to %s\n", dir);
            }
            return;
        }
        char *cut = std::strrchr(dir, '/');
        if (!cut || cut == dir)
            return;
        *cut = '\0';
    }
}

const char *default_config_text()
{
    return (g.desc->default_config_text && *g.desc->default_config_text) ? g.desc->default_config_text
                                                                         : config_default_text();
}

// notes: where the "[config.ini]" lines go (stderr for the headless
// prepare, whose standard output carries only its progress lines).
void anchor_configuration(FILE *notes)
{
    int anchored = config_anchor();
    if (!anchored)
        find_config_above();
    if (!file_readable("config.ini")) {
        // A title's own default text takes the built-in one's place.
        const char *text = default_config_text();
        int made = file_write_exclusive("config.ini", text, std::strlen(text));
        if (made == 1) {
            // Where the file went: the executable's folder only when the
            // anchoring took place.
            std::fprintf(notes, anchored ? "[config.ini] Generated config.ini in the anchored directory\n"
                                         : "[config.ini] Generated config.ini in the current directory\n");
        } else if (made < 0) {
            // Beside the executable itself (its real folder, not argv[0]'s,
            // which is relative to where the program was started).
            char path[1024 + 16];
            if (exe_dir_path("config.ini", path, sizeof path)) {
                char folder[1024 + 16];
                std::snprintf(folder, sizeof folder, "%.*s", (int)(std::strrchr(path, '/') - path), path);
                if (file_write_exclusive(path, text, std::strlen(text)) == 1) {
                    std::fprintf(notes, "[config.ini] Generated %s\n", path);
                    if (chdir(folder) != 0)
                        std::fprintf(stderr, "Warning: could not chdir to %s\n", folder);
                } else {
                    // Nothing was written: the working folder stays.
                    std::fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
                }
            }
        }
    }
    char cwd[4096];
    host_log("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
             anchored ? "ok" : "declined");
}

void build_catalogue()
{
    const vendrel_desktop_descriptor *d = g.desc;
    int count = (d->rom_catalog && d->rom_catalog_count >= 1) ? d->rom_catalog_count : 0;
    g.catalog.assign(d->rom_catalog, d->rom_catalog + count);
    g.catalog.reserve(count + 1);
    if (d->rom_sha256 && std::strlen(d->rom_sha256) == 64 &&
        romcheck_catalog_find(g.catalog.data(), (int32_t)g.catalog.size(), d->rom_sha256) < 0) {
        if (d->region_label && *d->region_label)
            std::snprintf(g.catalog_label, sizeof g.catalog_label, "%s (%s)", d->display_name, d->region_label);
        else
            std::snprintf(g.catalog_label, sizeof g.catalog_label, "%s", d->display_name);
        rom_catalog_entry extra = {};
        extra.label = g.catalog_label;
        extra.sha256_hex = d->rom_sha256;
        extra.crc32_hex = d->rom_crc32;
        g.catalog.push_back(extra);
    }
    snes_mod_runtime_set_rom_identifier_c(romcheck_identify_file);
    snes_mod_runtime_set_rom_catalog_c(g.catalog.data(), (int32_t)g.catalog.size());
}

void init_mods()
{
    const vendrel_desktop_descriptor *d = g.desc;
    if (!d->mods_target_id || !*d->mods_target_id)
        return;
    char root[1024];
    if (g.config_path)
        std::snprintf(root, sizeof root, "mods/preloaded");
    else if (!exe_dir_path("mods/preloaded", root, sizeof root))
        return;
    if (snes_mod_runtime_initialize_c(root, d->mods_target_id, d->rom_sha256 ? d->rom_sha256 : "")) {
        g.mods_available = 1;
        std::snprintf(g.state_file, sizeof g.state_file, "%s/state.toml", root);
    } else {
        std::fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
    }
}

void resolve_rom_hint(const cli_options &cli)
{
    g.rom_hint[0] = '\0';
    const char *hint = g.desc->rom_file_hint;
    if (cli.rom_path || !hint || !*hint)
        return;
    char beside[1024];
    if (exe_dir_path(hint, beside, sizeof beside) && file_readable(beside))
        std::snprintf(g.rom_hint, sizeof g.rom_hint, "%s", beside);
    else if (file_readable(hint))
        std::snprintf(g.rom_hint, sizeof g.rom_hint, "%s", hint);
}

rom_verify_context verify_context()
{
    rom_verify_context ctx;
    ctx.expected_sha256 = g.identity_valid ? g.desc->rom_sha256 : nullptr;
    ctx.catalog = g.catalog.data();
    ctx.catalog_count = (int32_t)g.catalog.size();
    ctx.display_name = g.desc->display_name;
    ctx.rom_note = g.desc->rom_note ? g.desc->rom_note : kDefaultRomNote;
    return ctx;
}

enum path_result { kPathRom, kPathReturn };

path_result fallback_rom_choice(const cli_options &cli, int *exit_code)
{
    char program[] = VENDREL_PROGRAM_NAME;
    const char *second = cli.rom_path ? cli.rom_path : g.rom_hint;
    char *values[2] = {g.program ? const_cast<char *>(g.program) : program, const_cast<char *>(second)};
    int count = (second && *second) ? 2 : 1;
    rom_verify_context ctx = verify_context();
    if (!rom_select(count, values, g.rom_path, sizeof g.rom_path, &ctx)) {
        cli_usage(g.program, nullptr);
        std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", g.desc->display_name);
        *exit_code = 1;
        return kPathReturn;
    }
    return kPathRom;
}

// The launcher's first settings int is nonzero once a netplay match is agreed.
bool netplay_match_agreed(const launcher_settings &settings)
{
    int32_t agreed = 0;
    std::memcpy(&agreed, settings.netplay_match, sizeof agreed);
    return agreed != 0;
}

path_result run_launcher(const cli_options &cli, const char *initial, int *exit_code)
{
    host_log("launcher: opening GUI");
    // Both records live here for the launcher path.
    launcher_settings settings;
    launcher_host_config host;
    launcher_bridge_prepare(&settings, &host, g.config_path, 0);
    char remembered[1024] = "";
    if (!initial || !*initial) {
        if (rom_cfg_read(remembered, sizeof remembered))
            initial = remembered;
        else
            initial = nullptr;
    }
    int action = run_window(g.launcher_title, &settings, &host, initial, g.rom_path, sizeof g.rom_path);
    host_log("launcher: action=%d rom=%s", action, g.rom_path[0] ? g.rom_path : "(none)");
    const bool match = netplay_match_agreed(settings);
    if (host.page_hook && !(action == 0 && match))
        host.page_hook(0, 0);
    if (action == 2)
        return fallback_rom_choice(cli, exit_code);
    launcher_bridge_apply(&settings, g.config_path);
    switch (action) {
    case 1:
        host_log("exit: player quit from the launcher");
        *exit_code = 0;
        return kPathReturn;
    case 3:
        codegen_relaunch(g.rom_path);
        *exit_code = 1;
        return kPathReturn;
    case 0:
        if (g.rom_path[0])
            return kPathRom; // remembered once it passed verification
        std::fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                     match ? " (netplay match)" : "");
        *exit_code = 1;
        return kPathReturn;
    default:
        return fallback_rom_choice(cli, exit_code);
    }
}

path_result choose_path(const cli_options &cli, int *exit_code)
{
    const char *no_launcher_env = std::getenv("VENDREL_NO_LAUNCHER");
    if (headless_run(cli) || cli.no_launcher || (no_launcher_env && *no_launcher_env))
        return fallback_rom_choice(cli, exit_code);
    if (cli.launcher)
        return run_launcher(cli, cli.rom_path ? cli.rom_path : g.rom_hint, exit_code);
    if (cli.rom_path)
        return fallback_rom_choice(cli, exit_code);
    char cached[1024];
    if (g_config.SkipLauncher && rom_cfg_read(cached, sizeof cached) && file_readable(cached)) {
        std::snprintf(g.rom_path, sizeof g.rom_path, "%s", cached);
        host_log("launcher skipped (SkipLauncher=1, cached rom)");
        g.rom_from_cache = 1;
        return kPathRom;
    }
    return run_launcher(cli, g.rom_hint, exit_code);
}

const char *refusal_caption(int32_t status)
{
    switch (status) {
    case 1:
        return "Wrong ROM";
    case 3:
        return "Archive, not a ROM";
    case 4:
        return "ROM unreadable";
    default:
        return "ROM not recognized";
    }
}

// The log's word for a refusal.
const char *refusal_reason(int32_t status)
{
    switch (status) {
    case ROM_STATUS_ARCHIVE:
        return "an archive, not a ROM";
    case ROM_STATUS_UNREADABLE:
        return "it could not be read";
    default:
        return "not the dump this build needs";
    }
}

// 1 when the ROM may run; 0 after the refusal has been reported (with a
// message box unless headless or `quiet`).
int verify_rom(const cli_options &cli, bool quiet)
{
    g.unverified_rom = 0;
    if (!g.identity_valid)
        return 1;
    rom_verdict verdict;
    char message[1536] = "";
    const char *note = g.desc->rom_note ? g.desc->rom_note : kDefaultRomNote;
    int32_t status = romcheck_identify_file(g.rom_path, g.catalog.data(), (int32_t)g.catalog.size(),
                                            g.desc->rom_sha256, g.desc->display_name, note, &verdict, message,
                                            sizeof message);
    if (status == 0)
        return 1;
    // A file that cannot be read runs unverified no more than verified: the
    // refusal ends here, with its reason, rather than at the ROM load.
    const bool unreadable = status == ROM_STATUS_UNREADABLE;
    const char *allow = std::getenv("VENDREL_ALLOW_UNVERIFIED_ROM");
    if (!unreadable && allow && !std::strcmp(allow, "1")) {
        g.unverified_rom = 1;
        return 1;
    }

    static char text[3072];
    text[0] = '\0';
    text_appendf(text, sizeof text, "%s\n\nYour file: %s", message, g.rom_path);
    // The hash explains a wrong dump; a file never read has none.
    if (!unreadable) {
        if (verdict.sha256_hex[0] && !std::strstr(message, verdict.sha256_hex) && std::strlen(text) < sizeof text)
            text_appendf(text, sizeof text, "\nIts SHA-256: %s", verdict.sha256_hex);
        if (!strcasestr(message, g.desc->rom_sha256) && std::strlen(text) < sizeof text)
            text_appendf(text, sizeof text, "\nNeeded SHA-256: %s", g.desc->rom_sha256);
        if (std::strlen(text) < sizeof text)
            text_appendf(text, sizeof text,
                         "\n\nThe ROM is checked by its SHA-256 hash, computed over the game data (a 512-byte "
                         "copier header is ignored), so only that exact dump works and renaming a file does not "
                         "change it.");
    }
    if (std::strlen(text) < sizeof text)
        text_appendf(text, sizeof text,
                     "\n\nSelect the correct ROM in Pellomar (or in this game's launcher) and press Play again.");
    std::fprintf(stderr, "[Launcher] ROM refused: '%s'\n%s\n", g.rom_path, text);
    host_log("exit: ROM refused (%s): %s", refusal_reason(status), g.rom_path);
    if (headless_run(cli) || quiet)
        return 0;
    char caption[256];
    std::snprintf(caption, sizeof caption, "%s - %s", g.desc->display_name ? g.desc->display_name : "Game",
                  refusal_caption(status));
    os_message_box(OS_BOX_ERROR, caption, text);
    return 0;
}

void check_debug_port()
{
    const char *port = std::getenv("VENDREL_DEBUG_PORT");
    if (!port || !*port)
        return;
    char *end = nullptr;
    // strtol would also take leading blanks and a sign; the number must
    // start at the first character.
    long value = std::strtol(port, &end, 0);
    if (!std::isdigit((unsigned char)port[0]) || *end != '\0' || value < 1 || value > 65535)
        std::fprintf(stderr, "[main] Ignoring invalid VENDREL_DEBUG_PORT='%s'\n", port);
}

// Verification, then the mod plan commit; 1 when the game may start.
int accept_rom(const cli_options &cli, bool quiet)
{
    if (!verify_rom(cli, quiet))
        return 0;
    // Remembered only now that it was read and verified (or let through by
    // the unverified-ROM switch); a mistyped path must not replace it.
    if (file_readable(g.rom_path))
        rom_cfg_write(g.rom_path);
    host_log("rom resolved: %s", g.rom_path);
    desktop_publish_rom_path(g.rom_path);
    if (!g.mods_available)
        return 1;
    if (g.unverified_rom) {
        // A plan is made for the stock ROM; it never meets another one.
        std::fprintf(stderr, "mods: skipped: the ROM is not the verified dump\n");
        return 1;
    }
    if (!snes_mod_runtime_commit_c(g.rom_path)) {
        std::fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
        return 0;
    }
    g.mods_committed = 1;
    return 1;
}

} // namespace

extern "C" int desktop_mods_committed(void) { return g.mods_committed; }

extern "C" int vendrel_desktop_main(const vendrel_desktop_descriptor *descriptor, int argc, char **argv)
{
    // 1. The descriptor must name the title and its generated code.
    if (!descriptor || !descriptor->game_info || !descriptor->display_name) {
        std::fprintf(stderr, "vendrel_desktop_main: descriptor needs display_name and game_info\n");
        return 2;
    }
    // A write past the file-size limit fails with EFBIG and takes the normal
    // error path (nothing replaced) instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGTERM, SIGINT and SIGHUP are noted here, before SDL could take them,
    // and acted on by the loops, the readers and the message-box wait.
    stop_signal_install();
    // 2-5. Titles, crash hooks, buffered streams, the first log line.
    host_set_descriptor(descriptor);
    g.desc = descriptor;
    fill_titles_and_picture();
    // Installed before any window opens; a null hook is skipped.
    gl_video_set_overlay_callback(descriptor->overlay);
    // Message boxes and the open-file dialog serve the ROM choice and the
    // refusal long before the game run initialises SDL.
    desktop_install_sdl_ui();
    const char *version = descriptor->version ? descriptor->version : "dev";
    crash_install_hooks();
    host_report(descriptor->display_name, version);

    // 6. Command line.
    g.program = argc >= 1 ? argv[0] : nullptr;
    cli_options cli;
    if (!cli_parse(&argc, argv, &cli))
        return 2;
    if (cli.help) {
        cli_usage(g.program, nullptr);
        return 0;
    }
    if (!cli_reject_unknown(argc, argv, g.program, nullptr))
        return 2;

    // 7-8. Anchoring, then the headless prepare before config.ini is read.
    // The key-map choice comes first so a generated default file carries
    // the title's own key map.
    if (descriptor->alternate_key_map)
        config_use_alternate_key_map();
    if (!cli.config_path)
        anchor_configuration(cli.prepare ? stderr : stdout);
    codegen_use_rom_cfg(rom_cfg_read, rom_cfg_write);
    if (cli.prepare)
        return codegen_prepare(descriptor->display_name, cli.rom_path);

    // 9-12. Title switches, config.ini and config.local.ini, the post-config hook.
    desktop_apply_title_switches(descriptor);
    host_key_names_from_sdl();
    config_load(cli.config_path);
    g.config_path = cli.config_path;
    if (descriptor->rewind_support)
        config_set_rewind_support();
    if (descriptor->post_config)
        descriptor->post_config();
    desktop_volume_to_mixer();

    // 13-17. Key map dump, migrations, Big Picture, the parsed settings, gestures.
    desktop_keymap_dump();
    if (config_volume_keys_migrated()) {
        host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting "
                 "config.ini)");
        WriteConfigFile(g.config_path);
    }
    if (config_deadzone_migrated()) {
        host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting "
                 "config.ini)",
                 3277);
        WriteConfigFile(g.config_path);
    }
    const char *pellomar = std::getenv("PELLOMAR_MODE");
    if (pellomar && !std::strcmp(pellomar, "bigpicture") && g_config.Fullscreen == 0) {
        config_fullscreen_for_run();
        host_log("Pellomar Big Picture: full screen for this run");
    }
    host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
             g_config.OutputMethod, g_config.NewRenderer, g_config.WindowScale, g_config.Fullscreen,
             g_config.EnableAudio, g_config.AudioFreq, g_config.AudioSamples);
    desktop_parse_gestures(descriptor);

    // 18-22. Coverage, the ROM catalogue, mods, the expected identity, the ROM hint.
    coverage_configure(cli.expose_coverage_mod || g_config.ExposeCoverageMod, g_config.CoverageCapture,
                       cli.coverage_capture);
    build_catalogue();
    init_mods();
    g.identity_valid = host_parse_rom_identity(g.expected_sha256, &g.expected_crc32);
    resolve_rom_hint(cli);

    // 23. The path: a ROM, or a return.
    int exit_code = 0;
    if (choose_path(cli, &exit_code) == kPathReturn)
        return exit_code;

    // 24-26. Verification, the mod plan commit, the debug port check. A ROM
    // remembered in rom.cfg that is refused opens the launcher once with it,
    // rather than failing the same way at every start.
    int accepted = accept_rom(cli, g.rom_from_cache);
    if (!accepted && g.rom_from_cache) {
        char cached[1024];
        std::snprintf(cached, sizeof cached, "%s", g.rom_path);
        g.rom_from_cache = 0;
        g.rom_path[0] = '\0';
        if (run_launcher(cli, cached, &exit_code) == kPathReturn)
            return exit_code;
        accepted = accept_rom(cli, false);
    }
    if (!accepted)
        return 1;
    check_debug_port();

    // 27-34. Picture and settings, SDL, key binds, window and presenter, the ROM, the game entry.
    game_run_options run = {g.program,      g.window_title,          g.config_path,
                            cli.script_path, cli.framedump_dir,      cli.resume_state_path,
                            g.launcher_title, g.mods_available ? g.state_file : ""};
    desktop_publish_run_options(&run);
    return desktop_start_game(descriptor, g.program, g.rom_path, g.base_width, g.base_height);
}

