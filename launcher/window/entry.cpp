// run_window: one launcher run, from the window size file to the saved keys.
#include "base/text/text.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "launcher/settings/settings.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Carries one launcher run from start to finish: it reads the window size and settings, opens the
// platform, builds the model, lets backend_run draw until the user decides, then saves and turns
// the result into a LAUNCHER_ACTION code. A copy of the working settings taken before the loop is
// the baseline for deciding which keys to write. After a restart this buffer may hold a path for
// launcher_relaunch_argument; the next run_window clears it, so it has to be fetched in between.
char g_relaunch_argument[512];

// Filled by the first call of boot_timing_mark, so the totals count from that mark and not from
// process start.
struct boot_timing {
    int mode = -1; // -1 not read, 0 off, 1 on
    uint64_t frequency = 0, first = 0, previous = 0;
} g_boot;

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 880;
// The reader and the writer of the window file share these limits, so a size that is written is
// also accepted on the next load.
constexpr int kMinSide = 200;
constexpr int kMaxSide = 16384;

bool side_valid(int v) { return v >= kMinSide && v <= kMaxSide; }

// The value after "key=": the number, or 0 when it is not one in range.
int window_ini_value(const char *text)
{
    const char *p = text;
    // strtol would skip leading white space by itself; this test refuses it, so "logical_width=
    // 900" yields 0.
    if (!(*p >= '0' && *p <= '9') && *p != '-' && *p != '+')
        return 0;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < kMinSide || v > kMaxSide)
        return 0;
    // Only blanks and the line ending may follow the number: "900\r\n" gives 900, "900px" gives 0.
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return 0;
    return (int)v;
}

void write_window_ini(const char *path, int width, int height)
{
    // One side out of range drops the whole write, and the size stored earlier stays in place.
    if (!side_valid(width) || !side_valid(height))
        return;
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    // Through a temporary and a rename: a crash never leaves half a file,
    // and a link planted under the name is never written through.
    if (n > 0 && (size_t)n < sizeof text)
        file_write_own(path, text, (size_t)n);
}

void copy_text(char *out, size_t size, const char *text)
{
    if (!out || !size)
        return;
    std::snprintf(out, size, "%s", text ? text : "");
}

} // namespace

extern "C" {

const char *text_or_empty(const char *text) { return text ? text : ""; }

int launcher_relaunch_argument(char *out, size_t size)
{
    // With no argument stored, out is left as it was, so the caller has to test the result before
    // reading it.
    if (!out || !size || !g_relaunch_argument[0])
        return 0;
    copy_text(out, size, g_relaunch_argument);
    return 1;
}

void launcher_set_shared_sdl(int shared) { platform_set_owns_sdl(!shared); }

void boot_timing_mark(const char *label)
{
    if (g_boot.mode < 0) {
        const char *v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        // A variable that is set but empty counts as unset. Any value whose first character is not
        // '0' turns timing on, so "no" enables it as well.
        if (!v || !*v)
            v = std::getenv("ZOV_BOOT_TIMING");
        g_boot.mode = (v && *v && v[0] != '0') ? 1 : 0;
        if (g_boot.mode) {
            g_boot.frequency = SDL_GetPerformanceFrequency();
            // The frequency is a divisor below, so a zero turns timing off.
            if (!g_boot.frequency)
                g_boot.mode = 0;
            g_boot.first = g_boot.previous = SDL_GetPerformanceCounter();
        }
    }
    if (!g_boot.mode)
        return;
    uint64_t now = SDL_GetPerformanceCounter();
    double since = (double)(now - g_boot.previous) * 1000.0 / (double)g_boot.frequency;
    double total = (double)(now - g_boot.first) * 1000.0 / (double)g_boot.frequency;
    g_boot.previous = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since, total,
                 label && *label ? label : "?");
    std::fflush(stderr);
}

void launcher_window_ini_load(const char *path, int *width, int *height)
{
    if (!path || !*path)
        return;
    // Two short keys: anything near the cap is not this file.
    int status = FILE_READ_OK;
    FILE *f = file_open_read_capped(path, 64 * 1024, &status);
    if (!f) {
        if (status != FILE_READ_MISSING)
            std::fprintf(stderr, "[launcher] %s is not read: %s\n", path, file_last_problem());
        return;
    }
    int w = 0, h = 0;
    char line[256];
    // The last line of a key decides, even a malformed one: its 0 replaces a good value from an
    // earlier line.
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "logical_width=", 14) == 0)
            w = window_ini_value(line + 14);
        else if (std::strncmp(line, "logical_height=", 15) == 0)
            h = window_ini_value(line + 15);
    }
    std::fclose(f);
    // The size is taken as a pair. If either side is missing or invalid, both of the caller's
    // values stay.
    if (w && h) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
}

int launcher_window_ini_path(const launcher_host_config *host, char *out, size_t size)
{
    if (!host || !host->config_path || !*host->config_path || !out || !size)
        return 0;
    const char *path = host->config_path;
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    // The later separator of either kind ends the folder. For "cfg/config.ini" it sits at index 3,
    // folder becomes 4 and the result is "cfg/launcher-window.ini"; without a separator the bare
    // file name is returned.
    const char *sep = slash > back ? slash : back;
    size_t folder = sep ? (size_t)(sep - path) + 1 : 0;
    const char name[] = "launcher-window.ini";
    // sizeof name includes the terminator, so this also reserves room for it and the second memcpy
    // ends the string.
    if (folder + sizeof name > 1024 || folder + sizeof name > size)
        return 0;
    std::memcpy(out, path, folder);
    std::memcpy(out + folder, name, sizeof name);
    return 1;
}

int run_window(const char *title, launcher_settings *settings, launcher_host_config *host, const char *initial_rom,
               char *rom_out, size_t rom_out_size)
{
    g_relaunch_argument[0] = '\0';
    if (picker_selftest())
        return LAUNCHER_ACTION_UNAVAILABLE;
    int pending = LAUNCHER_ACTION_QUIT;
    // A handoff that succeeds settles the run before any window is opened, and pending carries the
    // action to return.
    if (netplay_launch_handoff(settings, host, initial_rom, rom_out, rom_out_size, &pending))
        return pending;
    boot_timing_mark("lumo:run_window:enter");

    int width = kDefaultWidth, height = kDefaultHeight;
    char ini_path[1024];
    bool have_ini = launcher_window_ini_path(host, ini_path, sizeof ini_path) != 0;
    if (have_ini)
        launcher_window_ini_load(ini_path, &width, &height);

    launcher_platform platform{};
    if (!platform_open(&platform, title ? title : "Launcher", width, height))
        return LAUNCHER_ACTION_UNAVAILABLE;
    platform_set_icon(&platform, host ? static_cast<const char *>(host->icon) : nullptr);

    // Has to come before the model is built, because the model is initialised from settings. For
    // an in-game host the values passed in by the caller are used unchanged.
    if (settings && host && !host->in_game)
        launcher_config_load(settings, host);

    // The model is large; it lives on the heap for this call.
    auto model = std::make_unique<launcher_model>();
    launcher_settings empty{};
    launcher_model_init(model.get(), settings ? settings : &empty, host, initial_rom);
    model->host_is_snes = (uint8_t)launcher_host_is_snes(host);
    binds_load(model.get(), host ? host->config_path : nullptr, host ? host->bindings_path : nullptr);
    // Taken after launcher_model_init and binds_load, so whatever those two put into the working
    // settings is not later saved as a change made by the user.
    auto before = std::make_unique<launcher_settings>(model->working_settings);
    boot_timing_mark("lumo:model+binds_ready");

    launcher_theme theme = launcher_theme_for_family(host ? host->console_family : nullptr);
    int result = backend_run(&platform, model.get(), &theme);

    // The logical size is read from the platform before it is closed, and it is stored even when
    // the run was stopped.
    if (have_ini)
        write_window_ini(ini_path, platform.logical_width, platform.logical_height);
    platform_close(&platform);
    boot_timing_mark("lumo:platform_closed");

    // A stopped run leaves here, before the commit and the save, so edits made in the window are
    // discarded.
    if (model->stop_requested)
        return LAUNCHER_ACTION_STOPPED;
    launcher_model_commit(model.get(), settings);
    if (settings)
        launcher_config_save(settings, before.get(), host);
    else
        launcher_config_save(&model->working_settings, before.get(), host);

    if (result != MODEL_ACTION_PLAY && result != MODEL_ACTION_RESTART) {
        // The caller's settings outlive this call; clearing the match keeps a run that ended in
        // quit from leaving one behind.
        if (settings)
            std::memset(settings->netplay_match, 0, sizeof settings->netplay_match);
        return LAUNCHER_ACTION_QUIT;
    }
    // Without a launch path the ROM passed in is handed back; if that is null too, copy_text
    // stores an empty string.
    if (rom_out && rom_out_size) {
        const char *launch = model_launch_path(model.get());
        if (launch && *launch)
            copy_text(rom_out, rom_out_size, launch);
        else
            copy_text(rom_out, rom_out_size, initial_rom);
    }
    if (result == MODEL_ACTION_RESTART) {
        // Relaunch is returned even when there is no output path; launcher_relaunch_argument then
        // reports 0.
        if (model->output_path[0])
            copy_text(g_relaunch_argument, sizeof g_relaunch_argument, model->output_path);
        return LAUNCHER_ACTION_RELAUNCH;
    }
    return LAUNCHER_ACTION_PLAY;
}

} // extern "C"
