// The game run: the start-up after the game entry, the loop and the end of
// the run with its reports, saves, releases and restart. Each stage of an
// iteration is a function of its own: the top (profiling, stale caches,
// events), self-tests and the pause with the audio device, pacing, the
// frame's input, the overlays that freeze the guest, the script, the guest
// frame, its picture, and the present.
#include "host/desktop/game_run.h"
#include "apu/dsp/dsp.h"
#include "base/hash/hash.h"
#include "base/services.h"
#include "base/text/text.h"
#include "core/machine/machine.h"
#include "core/machine/state.h"
#include "core/snes.h"
#include "host/config/config.h"
#include "host/crash/crash.h"
#include "host/desktop/desktop.h"
#include "host/dump/dump.h"
#include "host/input/input.h"
#include "host/keybinds/keybinds.h"
#include "host/osd/osd.h"
#include "host/rewind/rewind.h"
#include "host/savestate/runahead.h"
#include "host/savestate/savestate.h"
#include "host/script/script.h"
#include "host/statemenu/statemenu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Runs one game from the opening of its window to the exit code. desktop_run_game starts
// everything up and then repeats an iteration whose stages answer through next: go on with this
// frame, begin the iteration again, or leave. A guest frame is run only when pace_before_frame
// finds it due. game_loop keeps what one run carries between iterations, while g_run holds what
// other host code changes too, such as the pause and the overlay and restart requests. The options
// must be published beforehand, since title and paths are read from g_options. At the end, reports
// and saves come before audio and video are closed, and a requested restart comes last.
extern "C" int snes_joypad_seat_count(void);

game_run_state g_run;
// The number of the frame being worked on, counted from 1. It is set at the top of an iteration
// and stays the same when frame_count goes up in the middle of it.
uint32_t g_current_frame_index;

namespace {

// A copy of the caller's structure but not of its strings: the paths and the title must stay valid
// until the restart at the end of the run.
game_run_options g_options;

// The frame input word: player 1's pad word in bits 0-11, player 2's above
// it, and the two port-present flags.
constexpr int kPlayer2Shift = 12;
constexpr uint32_t kPadBits = 0xFFFu;
// 0xFFFFFF, both pad words without the port flags.
constexpr uint32_t kPlayers12 = kPadBits | (kPadBits << kPlayer2Shift);
constexpr uint32_t kPort1Present = 1u << 30, kPort2Present = 1u << 31;
// Ports 1 and 2 as the script and the keyboard name them.
constexpr uint32_t kPort1 = 1u, kPort2 = 2u;
// Up, Down, Left and Right of a pad word.
constexpr uint32_t kDpadBits = 0xF0u;
// host_pad_gesture_fresh's gestures.
constexpr int kGestureRewind = 0, kGestureLauncher = 1;
// Two clock readings further apart than this restart the pacer.
constexpr double kClockJumpSeconds = 0.050;
// How often the display rate is asked for again, so a change of display reaches the pacer in about
// a quarter of a second.
constexpr double kRateRefreshSeconds = 0.25;
// At 60 frames a second this is one log line a minute.
constexpr uint32_t kHeartbeatFrames = 3600;
// Turbo draws one frame in this many.
constexpr uint32_t kTurboDrawEvery = 16;

// The environment switches of a run. A run_frames of 0 means no limit, and the start frames count
// from 1, the number of the first frame.
struct run_switches {
    uint32_t run_frames = 0;
    const char *state_trace = nullptr;
    uint32_t trace_start = 1;
    const char *frame_timing = nullptr;
    int host_profile = 0;
    uint32_t profile_start = 1;
    long volume_demo = -1;
    long overlay_selftest = -1;
    long ingame_launcher_selftest = -1;
};

// Takes only text that strtoul uses up to its end: 120 gives 120, while 120x gives the fallback.
// Empty text gives 0, not the fallback.
uint32_t parse_u32(const char *text, uint32_t fallback)
{
    if (!text)
        return fallback;
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    return (end && *end == '\0') ? (uint32_t)v : fallback;
}

run_switches read_switches()
{
    run_switches s;
    s.run_frames = parse_u32(host_getenv("RUN_FRAMES"), 0);
    s.state_trace = host_getenv("STATE_TRACE");
    s.trace_start = parse_u32(host_getenv("STATE_TRACE_START_FRAME"), 1);
    s.frame_timing = host_getenv("FRAME_TIMING");
    const char *profile = host_getenv("HOST_PROFILE");
    s.host_profile = profile && std::strtol(profile, nullptr, 10) != 0;
    s.profile_start = parse_u32(host_getenv("HOST_PROFILE_START_FRAME"), 1);
    if (s.profile_start == 0)
        s.profile_start = 1;
    return s;
}

// Takes the first digits found in the first 255 bytes, so a file reading "mode = 2" gives 2. A
// missing file or one without digits gives 0.
int interpolation_from_file()
{
    int found = 0;
    if (FILE *f = file_open_read("audio_interpolation.txt", nullptr)) {
        char text[256] = "";
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        text[n] = '\0';
        std::fclose(f);
        for (char *p = text; *p; ++p) {
            if (*p >= '0' && *p <= '9') {
                found = (int)std::strtol(p, nullptr, 10);
                break;
            }
        }
    }
    return found;
}

bool create_window(const char *title, int w, int h)
{
    g_run.window = SDL_CreateWindow(title, w, h, g_run.window_flags);
    return g_run.window != nullptr;
}

// OutputMethod 2 is the OpenGL presenter; every other value gets the SDL one.
void install_ops()
{
    if (g_config.OutputMethod == 2) {
        gl_video_set_swap_interval(host_vsync_mode());
        gl_video_install(&g_run.ops);
    } else {
        sdl_video_install(&g_run.ops);
    }
}

// Steps 3 to 5 of the set-up: window, hit test, presenter, with the
// fallbacks to the SDL renderer presenter. 0 after the failure lines.
int open_window_and_presenter(int w, int h)
{
    const char *title = g_options.window_title ? g_options.window_title : "vendrel";
    install_ops();
    if (!create_window(title, w, h) && g_config.OutputMethod == 2) {
        // The SDL renderer may use OpenGL itself, with its own context
        // attributes rather than the presenter's core profile.
        SDL_GL_ResetAttributes();
        g_run.window_flags &= ~SDL_WINDOW_OPENGL;
        // The setting itself changes, so link_settings reports the presenter really in use, and a
        // later init failure is final instead of starting the second fallback.
        g_config.OutputMethod = 0;
        sdl_video_install(&g_run.ops);
        create_window(title, w, h);
    }
    if (!g_run.window) {
        host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
        std::printf("Failed to create window: %s\n", SDL_GetError());
        std::fflush(stdout);
        return 0;
    }
    SDL_SetWindowHitTest(g_run.window, window_hit_test, nullptr);
    host_log("window created: %dx%d flags=0x%x", w, h, (unsigned)g_run.window_flags);
    if (!g_run.ops.init(g_run.window)) {
        // A presenter of the SDL kind has nothing left to fall back on. After OpenGL the window
        // has to be replaced as well, because it was created with the OpenGL flag.
        if (g_config.OutputMethod != 2) {
            host_log("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
            return 0;
        }
        host_log("desktop GL unavailable; native SDL presentation");
        SDL_DestroyWindow(g_run.window);
        g_run.window = nullptr;
        SDL_GL_ResetAttributes();
        g_run.window_flags &= ~SDL_WINDOW_OPENGL;
        g_config.OutputMethod = 0;
        sdl_video_install(&g_run.ops);
        if (!create_window(title, w, h)) {
            host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
            std::printf("Failed to create window: %s\n", SDL_GetError());
            std::fflush(stdout);
            return 0;
        }
        if (!g_run.ops.init(g_run.window)) {
            host_log("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
            return 0;
        }
        // The hit test went with the destroyed window, so the new one needs its own.
        SDL_SetWindowHitTest(g_run.window, window_hit_test, nullptr);
    }
    const char *name = g_config.OutputMethod == 2 ? "opengl" : g_config.OutputMethod == 1 ? "sdl-software" : "sdl";
    host_log("renderer initialized: %s", name);
    return 1;
}

// The presenters' view of the host.
void link_settings(video_settings *out)
{
    // Filled from the live settings at each request, so a presenter that asks again sees a change
    // without being told of it.
    out->display_aspect = g_config.DisplayAspect;
    out->ignore_aspect = g_config.IgnoreAspectRatio;
    out->linear_filtering = g_config.LinearFiltering;
    out->output_method = g_config.OutputMethod;
    out->disable_frame_delay = g_config.DisableFrameDelay;
    out->mode7_enabled = g_config.Mode7Enabled;
    out->mode7_scale = (int)g_config.Mode7Scale;
    out->shader = g_config.Shader;
}
SDL_Window *link_window() { return g_run.window; }
void link_picture(int *w, int *h)
{
    *w = host_base_width();
    *h = host_base_height();
}
// The title's frame rate, or the default when it names none. desktop_run_game also takes the
// guest's pace from here, so g_run.desc must be set first.
double link_rate()
{
    return g_run.desc && g_run.desc->frame_rate > 0 ? g_run.desc->frame_rate : HOST_DEFAULT_FRAME_RATE;
}
int link_profiling() { return host_getenv("HOST_PROFILE") || host_getenv("FRAME_TIMING"); }

void set_up_video_link()
{
    video_host_link link = {};
    link.settings = link_settings;
    link.vsync_mode = host_vsync_mode;
    link.window = link_window;
    link.picture_size = link_picture;
    link.frame_rate = link_rate;
    link.profiling = link_profiling;
    video_set_host_link(&link);
}

void state_trace_write(FILE *f)
{
    const snes_cpu_regs *c = g_cpu;
    char line[96];
    int n;
    // Without a CPU the line is still written, with zeros for the registers, so the trace keeps
    // one line per frame.
    if (c)
        n = host_state_trace_line(line, sizeof line, g_run.frame_count, g_ram, c->A, c->X, c->Y, c->S, c->D, c->DB,
                                  c->PB, c->P);
    else
        n = host_state_trace_line(line, sizeof line, g_run.frame_count, g_ram, 0, 0, 0, 0, 0, 0, 0, 0);
    if (n > 0)
        std::fwrite(line, 1, (size_t)n, f);
}

// Called once per guest frame, so the tick counts simulated frames and not presents.
void apply_wram_pokes()
{
    host_apply_wram_pokes();
    osd_fps_tick();
}

void write_reports(const run_switches &sw, const char *reason, double wall_start, double cpu_start)
{
    const double wall_end = host_seconds();
    const double cpu_end = host_cpu_seconds();
    if (sw.frame_timing) {
        if (!host_write_frame_timing(sw.frame_timing, g_run.timing_rows, g_run.timing_count,
                                     g_run.profile_start_time))
            host_log("could not write frame timing file: %s", sw.frame_timing);
    }
    std::free(g_run.timing_rows);
    g_run.timing_rows = nullptr;
    g_run.timing_count = 0;
    const double seconds = wall_end - wall_start;
    // -1 in the log means that the CPU time is not known: one of the readings failed, or the
    // difference came out negative.
    double cpu = (cpu_start >= 0 && cpu_end >= 0) ? cpu_end - cpu_start : -1.0;
    if (cpu < 0)
        cpu = -1.0;
    host_log("exit: %s after %u frames", reason, g_run.frame_count);
    host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", g_run.frame_count,
             (unsigned long long)g_run.profile_presents, seconds);
    // Guest frames divided by wall time: 3600 frames in 60 seconds give 60.000. A run of no length
    // logs 0 instead of dividing by it.
    host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds,
             seconds > 0 ? g_run.frame_count / seconds : 0.0, cpu);
    host_log("audio throttle: waits=%llu", (unsigned long long)host_audio_throttle_waits());
    if (g_run.profiling_active) {
        host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", g_run.profile_first,
                 g_run.profile_last, wall_end - g_run.profile_start_time, g_run.profile_presents_window);
        for (int i = 0; i < HOST_STAGE_COUNT; ++i) {
            const host_profile_stage &s = g_run.stages[i];
            host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                     host_stage_names[i], s.count, s.total * 1000.0, s.count ? s.total * 1000.0 / s.count : 0.0,
                     s.longest * 1000.0, s.longest_frame);
        }
    }
}

// Returns 0 only for a failed relaunch. With no restart asked for it returns 1, the same as after
// a successful one.
int restart_if_requested()
{
    if (!g_run.restart_requested)
        return 1;
    std::vector<char *> args;
    char no_launcher[] = "--no-launcher", launcher[] = "--launcher", config[] = "--config",
         resume[] = "--resume-state", rom[] = "--rom";
    // A typical list is --no-launcher --config PATH --resume-state PATH --rom PATH. Its entries
    // point to local arrays, g_options and g_run, which all last through the call to
    // host_relaunch.
    args.push_back(g_run.restart_launcher ? launcher : no_launcher);
    if (g_options.config_path) {
        args.push_back(config);
        args.push_back(const_cast<char *>(g_options.config_path));
    }
    if (g_run.restart_resume) {
        args.push_back(resume);
        args.push_back(g_run.restart_resume_path);
    }
    args.push_back(rom);
    args.push_back(g_run.restart_rom);
    if (host_relaunch((int)args.size(), args.data())) {
        host_log("in-game launcher: restarted");
        return 1;
    }
    host_log("in-game launcher: restart FAILED; start the game again");
    return 0;
}

} // namespace

extern "C" {

void desktop_publish_run_options(const game_run_options *options)
{
    if (options)
        g_options = *options;
}

const char *host_program_path(void) { return g_options.program; }

// Never null: before anything is published it points to default options, and callers use it
// unchecked.
const game_run_options *desktop_run_options(void) { return &g_options; }

// Gives 0.0 while profiling is off. run_stage_end takes that as not started, so a stage that began
// before profiling was switched on is left out.
double run_stage_begin(void) { return g_run.profiling_active ? host_seconds() : 0.0; }

void run_stage_end(int stage, double started)
{
    if (!g_run.profiling_active || started == 0.0)
        return;
    const double took = host_seconds() - started;
    host_profile_add(&g_run.stages[stage], took, g_current_frame_index);
    g_run.row_stage[stage] += took;
}

// A reset replaces the machine's state as a load does, so it needs the same follow-up.
void host_console_reset(void)
{
    host_log("console reset");
    snes_reset(1);
    host_after_state_load();
}

// Needed after every replacement of the machine's state: frame blending still holds a picture of
// the old one, and the time the change took must not be made up with extra frames.
void host_after_state_load(void)
{
    if (g_run.desc && g_run.desc->after_state_load)
        g_run.desc->after_state_load();
    if (g_config.FrameBlend)
        host_frame_blend_clear();
    g_run.pacer_restart = 1;
}

void host_runahead_frame_hook(void *data, int phase)
{
    // Phase 1 is the frame that will be shown; phase 0 the real frame that
    // the look-ahead hides, which run-ahead has drawn without its picture.
    if (phase == 1) {
        // data points to g_run.frame_count, which goes up only after the frame has run. During
        // frame 100 it still holds 99, hence the 1.
        host_frame_done(*static_cast<const uint32_t *>(data) + 1);
        return;
    }
    const game_info *info = g_run.desc ? g_run.desc->game_info : nullptr;
    if (info && info->draw)
        info->draw();
}

// ---- A frame's input ----------------------------------------------------------

void run_keyboard_pads(const bool *keyboard_state, run_frame_input *in)
{
    in->keyboard_word = host_keyboard_read(keyboard_state, in->keyboard_more, &in->keyboard_ports);
}

// Merges player 1's stick and the keyboard with both gamepads and lets the state menu filter the
// result. The keyboard word must have been read before; player 2's stick is added only in
// run_input_word.
void run_pad_buttons(run_frame_input *in)
{
    const uint32_t gamepads = (uint32_t)host_gamepad_word(1) | ((uint32_t)host_gamepad_word(2) << kPlayer2Shift);
    const uint32_t raw = (uint32_t)host_pad_stick_dpad(1) | in->keyboard_word | gamepads;
    in->buttons = statemenu_filter_pad(raw);
    host_input_held_over(in->buttons);
}

// At least 2 and at most 8 players, and no more than the machine has seats. A title for 5 on 4
// seats gives 4, a title for 1 gives 2, and so does a missing descriptor.
int run_seat_players(const vendrel_desktop_descriptor *d)
{
    const int count = d ? d->player_count : 2;
    int players = count < 3 ? 2 : count > 8 ? 8 : count;
    const int seats = snes_joypad_seat_count();
    if (players > seats)
        players = seats < 2 ? 2 : seats;
    return players;
}

// Only players 3 and up are set here, directly on the machine; players 1 and 2 travel in the frame
// input word.
void run_seat_pads(const run_frame_input *in, int players)
{
    for (int player = 3; player <= players; ++player) {
        const uint16_t word = (uint16_t)(host_pad_stick_dpad(player) | in->keyboard_more[player] |
                                         host_hotkey_word(player) | host_gamepad_word(player));
        snes_set_joypad(player - 1, word); // the machine counts its seats from 0
    }
}

uint32_t run_input_word(const run_frame_input *in, uint32_t script_pad, uint32_t script_ports)
{
    // Held-over buttons are taken out and the rest is cut to the two pad words. Player 2's stick
    // moves up 12 bits, so 0x80 becomes 0x80000. The script's pad is added last, so neither the
    // menu filter nor the held-over buttons touch it.
    uint32_t word = ((in->buttons & ~host_input_held_over(in->buttons)) & kPlayers12) |
                    ((uint32_t)host_pad_stick_dpad(2) << kPlayer2Shift) | script_pad;
    const uint32_t ports = script_ports | in->keyboard_ports;
    // A port counts as connected when a pad is assigned to it or when the script or the keyboard
    // names it.
    if (host_pad_slot_assigned(1) || (ports & kPort1))
        word |= kPort1Present;
    if (host_pad_slot_assigned(2) || (ports & kPort2))
        word |= kPort2Present;
    return word;
}

} // extern "C"

namespace {

// What one game run keeps from one iteration of its loop to the next.
struct game_loop {
    const vendrel_desktop_descriptor *d = nullptr;
    run_switches sw;
    int running = 1;
    const char *reason = "loop ended";
    FILE *trace = nullptr;
    double wall_start = 0.0, cpu_start = 0.0;
    double frame_rate = 0.0; // the title's
    double rate = 0.0;       // the presentation's
    // With next_refresh at 0, the first iteration that reaches the pacing asks for the display
    // rate at once.
    double next_refresh = 0.0, last_clock = 0.0;
    frame_pacer pacer = {};
    // The last state epoch seen. Another value tells begin_iteration that the machine's state was
    // replaced.
    uint64_t epoch = 0;
    int audio_paused_state = 1; // the stream opens paused
    long volume_demo = -1, launcher_selftest = -1;
    bool volume_demo_done = false, launcher_selftest_done = false;
    // Set anew in each pacing stage. paced is off in turbo and when the frame delay is disabled;
    // display_driven means that presents follow the display's deadlines and not each guest frame.
    bool paced = false, display_driven = false;
};

// How an iteration goes on after a stage.
enum class next { frame, iteration, leave };

// ---- Start-up -------------------------------------------------------------------

void resume_state()
{
    size_t size = 0;
    const char *path = g_options.resume_state_path;
    char *data = file_read_all(path, &size);
    // Failure can come from reading, from an empty file or from a refused snapshot, and the log
    // takes its reason from the matching source.
    if (data && size > 0 && snapshot_load(reinterpret_cast<const uint8_t *>(data), size)) {
        host_after_state_load();
        host_log("resume state %s: %s", path, "loaded");
        // Removed only after a successful load, so the moment is resumed once but is never lost to
        // a failed attempt.
        std::remove(path);
    } else {
        const char *why = !data ? file_last_problem() : size == 0 ? "empty" : savestate_last_error();
        host_log("resume state %s: %s: %s", path, "FAILED to load (kept)", why);
    }
    std::free(data);
}

// Set when slot 0 was refused at the start and could not be set aside: the
// exit then leaves the file as it is rather than save over it.
bool g_autosave_held;

// A slot 0 this run refused may still be the player's only copy of that
// moment: it moves aside before the exit's save can take its name.
void keep_refused_autosave()
{
    char path[SAVESTATE_PATH_SIZE], kept[2 * SAVESTATE_PATH_SIZE];
    // A slot without a file was not refused, merely empty, so there is nothing to protect.
    if (!savestate_slot_path(0, path, sizeof path) || file_is_absent(path))
        return;
    // kept receives the new name on success and the reason on failure; the two log lines rely on
    // that.
    if (savestate_keep_refused(path, kept, sizeof kept)) {
        host_log("autosave: slot 0 was not loaded; the refused file is kept as %s", kept);
        return;
    }
    g_autosave_held = true;
    host_log("autosave: slot 0 was not loaded and cannot be set aside (%s); %s is not saved over at exit", kept,
             path);
}

void autosave_load()
{
    g_autosave_held = false;
    if (savestate_slot_command(0, 0) == 0) // 0: refused
        keep_refused_autosave();
    host_after_state_load();
}

// Saves slot 0 at the end of the run unless it still holds a refused file that could not be moved
// away.
void autosave_save()
{
    if (!g_autosave_held) {
        statemenu_save_slot(0);
        return;
    }
    char path[SAVESTATE_PATH_SIZE];
    savestate_slot_path(0, path, sizeof path);
    host_log("autosave: slot 0 not saved: %s holds the state refused at the start", path);
}

void spc_player_start(const vendrel_desktop_descriptor *d)
{
    // The factory is optional. If it is missing or returns null, the run goes on without a player.
    auto *player = d->spc_player_factory ? static_cast<snes_spc_player *>(d->spc_player_factory()) : nullptr;
    if (!player)
        return;
    // Kept for the run: every console reset resets it as well.
    snes_spc_player_reset(player, -1);
    snes_set_spc_player(player);
    host_log("SPC player initialized");
}

// Window, presenter, audio, saves and devices, then what the loop starts
// from. 0 after the failure lines.
int start_up(const vendrel_desktop_descriptor *d, int window_w, int window_h)
{
    // Plugins are activated by the mod runtime's own step before this.
    host_update_frame_blend();
    // The setting goes in before the environment is read, so it cannot replace a value given
    // there.
    runahead_set_frames(g_config.RunAhead);
    runahead_init_from_env();
    if (!open_window_and_presenter(window_w, window_h))
        return 0;
    spc_player_start(d);
    if (!host_audio_open())
        return 0;
    host_configure_picture();
    ::mkdir("saves", 0755);
    // Loaded before any state below, so the SRAM file cannot overwrite what a state brings in.
    saves_load_sram();
    run_selftests_read();
    run_selftest_pad_attach();
    host_open_gamepads();
    // A state is checked against the APU sync rule of the mode the run
    // plays in (as every later load is), so the mode is on before the first.
    snes_enable_master_clock_apu();
    if (g_config.Autosave)
        autosave_load();
    // Comes after the autosave, so on a restart the snapshot of the player's moment wins over slot
    // 0.
    if (g_options.resume_state_path)
        resume_state();
    if (g_options.script_path)
        desktop_script_load(g_options.script_path);
    if (g_options.framedump_dir)
        framedump(g_options.framedump_dir);
    if (d->rewind_support)
        snes_rewind_configure(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
    return 1;
}

void enter_loop(game_loop &L)
{
    g_run.frame_count = 0;
    // The hook gets the counter's address and not its value, so it reads the current count at each
    // call.
    runahead_set_frame_hook(host_runahead_frame_hook, &g_run.frame_count);
    osd_set_clocks(SDL_GetTicks, SDL_GetPerformanceCounter, SDL_GetPerformanceFrequency);
    L.sw = read_switches();
    // The timing file is filled from the profiler's measurements, so asking for it switches
    // profiling on as well.
    g_run.profiling_enabled = L.sw.host_profile || L.sw.frame_timing;
    g_run.frame_timing = L.sw.frame_timing != nullptr;
    g_run.profile_start_frame = L.sw.profile_start;
    if (g_run.frame_timing)
        g_run.timing_rows = static_cast<host_timing_row *>(std::calloc(HOST_TIMING_ROWS, sizeof(host_timing_row)));
    if (L.sw.state_trace) {
        L.trace = std::fopen(L.sw.state_trace, "w");
        if (!L.trace)
            host_log("could not create state trace file: %s", L.sw.state_trace);
        else // whole lines as they come, so the trace can be followed while the run goes on
            std::setvbuf(L.trace, nullptr, _IOLBF, 0);
    }
    L.wall_start = host_seconds();
    L.cpu_start = host_cpu_seconds();

    // If no presentation rate can be found, the title's own is used. The two rates are then equal,
    // and presents are not blended.
    L.rate = host_game_rate(host_display_hz());
    if (L.rate <= 0)
        L.rate = L.frame_rate;
    frame_pacer_init(&L.pacer, host_seconds(), L.frame_rate, L.rate);
    snes_rewind_init();
    const char *osd_fps = host_getenv("OSD_FPS");
    osd_set_fps_visible((osd_fps && std::strtol(osd_fps, nullptr, 10) != 0) || g_config.DisplayPerfInTitle);
    // The environment goes before the text file, which is read only when the variable is not set.
    if (const char *interp = host_getenv("AUDIO_INTERP"))
        dsp_interpolation_set((int)std::strtol(interp, nullptr, 10));
    else
        dsp_interpolation_set(interpolation_from_file());
    // Taken after the loads of the start-up, so the first iteration does not mistake them for a
    // new change of state.
    L.epoch = snes_state_epoch();
    statemenu_set_frame_source(host_capture_frame);
    host_log("entering main loop");

    // Read once the set-up is done, so its duration does not look like a clock jump.
    L.last_clock = host_seconds();
    L.volume_demo = host_parse_number(host_getenv("VOLUME_DEMO"), -1);
    L.launcher_selftest = host_parse_number(host_getenv("INGAME_LAUNCHER_SELFTEST"), -1);
}

// ---- The top of an iteration: profiling, stale caches, events -----------------

void begin_iteration(game_loop &L)
{
    g_run.blend_factor = 1.0;
    g_current_frame_index = g_run.frame_count + 1;
    // Switches profiling on once, at its start frame. With a start of 601 the first 600 frames
    // stay out of the figures.
    if (g_run.profiling_enabled && !g_run.profiling_active && g_current_frame_index >= g_run.profile_start_frame) {
        g_run.profiling_active = 1;
        g_run.profile_start_time = host_seconds();
        g_run.profile_first = g_current_frame_index;
    }
    // The machine's state was replaced: the HD plan, the queued sound and the rewind ring belong
    // to the former one and are dropped. The epoch is read again at the end, so this happens once
    // per change.
    if (snes_state_epoch() != L.epoch) {
        host_hd_plan_clear();
        host_audio_reset();
        snes_rewind_free();
        snes_rewind_init();
        L.epoch = snes_state_epoch();
    }
    crash_test_tick();
}

void toggle_border()
{
    if (!g_run.window || (SDL_GetWindowFlags(g_run.window) & SDL_WINDOW_FULLSCREEN))
        return;
    const bool borderless = (SDL_GetWindowFlags(g_run.window) & SDL_WINDOW_BORDERLESS) != 0;
    // The flag goes in as it is: a window that is borderless now gets its border back, and one
    // with a border loses it.
    SDL_SetWindowBordered(g_run.window, borderless);
}

// Empties the event queue. host_event sees each event first, and what it accepts goes no further.
// A quit does not end the polling; the loop looks at running afterwards.
void poll_events(game_loop &L)
{
    const double t = run_stage_begin();
    SDL_Event ev;
    desktop_stop_signal_as_quit();
    while (SDL_PollEvent(&ev)) {
        if (host_event(&ev))
            continue;
        switch (ev.type) {
        case SDL_EVENT_QUIT:
            L.running = 0;
            L.reason = "SDL_QUIT event";
            break;
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            host_keyboard_event(&ev);
            break;
        case SDL_EVENT_WINDOW_FOCUS_LOST: // no key-up reaches the window now
            host_keys_let_go();
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            if (ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks == 2 && (SDL_GetModState() & SDL_KMOD_SHIFT))
                toggle_border();
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            if (SDL_GetModState() & SDL_KMOD_CTRL)
                host_window_scale_step(ev.wheel.y > 0 ? 1 : -1);
            break;
        default:
            break;
        }
    }
    run_stage_end(HOST_STAGE_EVENTS, t);
}

// ---- Self-tests, the pause and the audio device that follows it ---------------

next selftests_and_pause(game_loop &L)
{
    run_selftest_pad_step(g_run.frame_count);
    if (!L.volume_demo_done && L.volume_demo >= 0 && (long)g_run.frame_count >= L.volume_demo) {
        L.volume_demo_done = true;
        host_volume_step(-1);
    }
    // The device is touched only when the pause changes. The recorded state starts as paused, so
    // the first running iteration is what starts the sound.
    if (g_run.paused != L.audio_paused_state && host_audio_active()) {
        host_audio_pause(g_run.paused);
        L.audio_paused_state = g_run.paused;
    }
    const bool overlay_request = g_run.request_browser || g_run.request_rewind || g_run.request_launcher;
    // A pending overlay request passes even while paused, because open_overlays is reached only
    // through here.
    if (g_run.paused && !overlay_request) {
        // Restarting the pacer throughout the pause keeps paused time from being made up later.
        // The 16 ms delay still serves events about 60 times a second.
        frame_pacer_init(&L.pacer, host_seconds(), L.frame_rate, L.rate);
        SDL_Delay(16);
        return next::iteration;
    }
    return next::frame;
}

// A d-pad held on the keyboard (as read for the previous frame) wins over
// the stick of the same player.
void clear_sticks_under_keys()
{
    const uint32_t keys = host_keyboard_word();
    if (keys & kDpadBits)
        host_pad_stick_dpad_clear(1);
    // Player 2's directions are at 0xF0000 in the word: 0xF0 moved up by 12 bits.
    if (keys & (kDpadBits << kPlayer2Shift))
        host_pad_stick_dpad_clear(2);
}

// ---- Pacing -----------------------------------------------------------------------

void present(game_loop &L, double blend)
{
    // Handed over through g_run, so it must be set before the present; begin_iteration puts it
    // back to 1.0.
    g_run.blend_factor = blend;
    host_present_frame();
    g_run.profile_presents++;
    if (g_run.profiling_active)
        g_run.profile_presents_window++;
    frame_pacer_present_done(&L.pacer, host_seconds());
}

// Clock jumps, the presentation rate, and the wait (with a present between
// frames when the display runs on its own clock). next::frame once a guest
// frame is due.
next pace_before_frame(game_loop &L)
{
    const double clock_now = host_seconds();
    // A gap this long, such as after the system slept, is about three frames at 60 a second.
    // Without a restart the pacer would take it for frames still owed.
    if (clock_now - L.last_clock > kClockJumpSeconds)
        g_run.pacer_restart = 1;
    L.last_clock = clock_now;

    L.paced = !g_run.turbo && !g_config.DisableFrameDelay;
    L.display_driven = L.paced && host_game_rate(0.0) > 0;
    if (clock_now >= L.next_refresh) {
        double next_rate = host_game_rate(host_display_hz());
        if (next_rate <= 0)
            next_rate = L.frame_rate;
        // Only the display side of the pacer changes here. The game deadline stays, so a new
        // display rate does not disturb the guest's speed.
        if (next_rate != L.rate) {
            L.rate = next_rate;
            L.pacer.display_rate = L.rate;
            L.pacer.display_deadline = clock_now;
        }
        L.next_refresh = clock_now + kRateRefreshSeconds;
    }
    // Follows the refresh of the rate, so a restarted pacer begins with the current one.
    if (g_run.pacer_restart) {
        frame_pacer_init(&L.pacer, host_seconds(), L.frame_rate, L.rate);
        g_run.pacer_restart = 0;
    }
    if (!L.paced || frame_pacer_frame_due(&L.pacer, host_seconds()))
        return next::frame;
    const double now = host_seconds();
    // No guest frame is due, but the display may want a picture: 60 guest frames on a 144 Hz
    // display leave more than one present for some frames. Blending is used only when the two
    // rates differ.
    if (L.display_driven && frame_pacer_display_due(&L.pacer, now))
        present(L, L.rate != L.frame_rate ? frame_pacer_blend(&L.pacer, now) : 1.0);
    const double t = run_stage_begin();
    // With a display clock the wait ends at the pacer's next deadline, otherwise at the game's.
    // The iteration then starts over, so events are served before the frame is run.
    host_sleep_until(L.display_driven ? frame_pacer_next_deadline(&L.pacer) : L.pacer.game_deadline, nullptr);
    run_stage_end(HOST_STAGE_WAIT, t);
    return next::iteration;
}

void pace_after_frame(game_loop &L)
{
    if (!L.paced) {
        // Keeps the pacer at the present moment while nothing is paced, so no lead or debt has
        // built up when pacing returns.
        frame_pacer_init(&L.pacer, host_seconds(), L.frame_rate, L.rate);
        return;
    }
    const int catching_up = L.d->pacing ? L.d->pacing() != 0 : 0;
    frame_pacer_frame_done(&L.pacer, host_seconds(), catching_up, snes_apu_frame_ratio());
}

// ---- A frame's input and the overlays that freeze the guest ---------------------

run_frame_input read_input()
{
    run_frame_input in = {};
    // The keyboard has to be read first, because run_pad_buttons merges its word into the buttons.
    run_keyboard_pads(SDL_GetKeyboardState(nullptr), &in);
    run_selftest_loadat(g_run.frame_count);
    run_pad_buttons(&in);
    return in;
}

// Tries the launcher, then the rewind strip, then the state browser. The first to open ends the
// iteration, so a guest frame never runs on input read before an overlay.
next open_overlays(game_loop &L, const run_frame_input &in)
{
    const vendrel_desktop_descriptor *d = L.d;
    run_selftest_browser(g_run.frame_count);
    if (!L.launcher_selftest_done && L.launcher_selftest >= 0 && (long)g_run.frame_count >= L.launcher_selftest &&
        d->in_game_launcher) {
        L.launcher_selftest_done = true;
        std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n",
                     (long)g_run.frame_count);
        g_run.request_launcher = 1;
    }
    if (d->in_game_launcher &&
        (g_run.request_launcher || host_pad_gesture_fresh(kGestureLauncher, in.buttons, host_pad_raw_buttons(1)))) {
        // Taken back before the menu test: a request made while the state menu is open is dropped
        // and does not open the launcher later.
        g_run.request_launcher = 0;
        if (!statemenu_is_open()) {
            host_ingame_launcher(&L.running, &L.reason);
            return L.running ? next::iteration : next::leave;
        }
    }
    if (g_run.request_rewind || host_pad_gesture_fresh(kGestureRewind, in.buttons, host_pad_raw_buttons(1))) {
        g_run.request_rewind = 0;
        if (!statemenu_is_open() && snes_rewind_open_filmstrip()) {
            run_selftest_note_overlay(1);
            // If the player quits from the strip, running is 0 and the check after the next poll
            // ends the loop.
            host_rewind_filmstrip(&L.running);
            L.epoch = snes_state_epoch(); // a commit is no reason to empty the ring
            return next::iteration;
        }
    }
    // A pending request opens the browser as its chord just pressed would.
    const uint32_t fresh = in.buttons & ~host_input_held_over(in.buttons);
    const bool browser_request = g_run.request_browser != 0;
    g_run.request_browser = 0;
    // The chord counts only as a fresh press, so a request plays it in two steps: once without the
    // chord's buttons, then with them. A chord already held down would otherwise hide the request.
    if (browser_request)
        statemenu_check_open(fresh & ~STATEMENU_CHORD);
    if (statemenu_check_open(fresh | (browser_request ? STATEMENU_CHORD : 0u))) {
        run_selftest_note_overlay(0);
        host_statemenu_browser(&L.running);
        return L.running ? next::iteration : next::leave;
    }
    // A paused run gets this far only through a request. If that opened nothing, the guest must
    // still stand still.
    return g_run.paused ? next::iteration : next::frame;
}

// ---- Emulation --------------------------------------------------------------------

struct script_input {
    uint32_t pad = 0, ports = 0;
};

// The script's buttons for this frame; next::leave when it has ended.
next script_frame(game_loop &L, script_input &script)
{
    // 0 means that the script goes on, 2 that its wait timed out, and any other value that it
    // quit. A timeout is remembered because it changes the exit code to 3.
    const int ended = script_step(g_run.frame_count, &script.pad, &script.ports);
    if (!ended)
        return next::frame;
    L.reason = ended == 2 ? "script until timed out" : "script quit";
    g_run.script_timed_out = ended == 2;
    return next::leave;
}

struct frame_result {
    bool ran_ahead = false; // run-ahead showed the frame through its hook
    bool skip_draw = false; // turbo leaves the frame undrawn
};

// One guest frame with every player's pad, then the frame's count and hooks.
frame_result emulate_frame(game_loop &L, const run_frame_input &in, const script_input &script)
{
    const vendrel_desktop_descriptor *d = L.d;
    double t = run_stage_begin();
    // Read separately from t, which is 0.0 while profiling is off; the title's frame statistics
    // need the real time.
    const double frame_started = host_seconds();
    run_seat_pads(&in, run_seat_players(d));
    if (d->pre_frame)
        d->pre_frame();
    // The pump may hold the guest back to the audio's pace, which fits only a paced frame with an
    // open stream. frame_picture switches it off again.
    host_set_pump_enabled(L.paced && host_audio_active());
    const uint32_t input = run_input_word(&in, script.pad, script.ports);
    frame_result result;
    // Turbo goes without run-ahead. A result of 0 means that run-ahead did not take the frame, so
    // the plain run below must do it.
    if (!g_run.turbo)
        result.ran_ahead = runahead_run_frame(input) != 0;
    if (!result.ran_ahead)
        snes_run_frame(input);
    apply_wram_pokes();
    run_stage_end(HOST_STAGE_GUEST, t);
    g_run.row_guest_periods = snes_apu_frame_ratio();

    // Everything above sees the number of frames finished before; everything below sees this
    // frame's own number.
    g_run.frame_count++;
    t = run_stage_begin();
    if (d->frame_stats) {
        vendrel_frame_stats stats = {g_run.frame_count, host_seconds() - L.wall_start, host_seconds() - frame_started,
                                     host_audio_rate()};
        d->frame_stats(&stats);
    }
    run_stage_end(HOST_STAGE_HOOK, t);
    if (g_run.frame_count == 1)
        host_log("first frame simulated");
    else if (g_run.frame_count % kHeartbeatFrames == 0)
        host_log("heartbeat: frame=%u", g_run.frame_count);
    // In turbo, frames 16, 32 and 48 are shown: 32 leaves no remainder, while 33 to 47 go without
    // a present.
    result.skip_draw = g_run.turbo && (g_run.frame_count % kTurboDrawEvery) != 0;
    if (g_snes)
        g_snes->render_skip = result.skip_draw ? 1 : 0;
    osd_set_turbo(g_run.turbo);
    return result;
}

// ---- Picture --------------------------------------------------------------------

void frame_picture(game_loop &L, bool ran_ahead)
{
    double t = run_stage_begin();
    if (!ran_ahead) // run-ahead did it through its frame hook
        host_frame_done(g_run.frame_count);
    // Titles without widescreen get thumbnails 256 pixels wide, whatever the base width is. The
    // pictures are taken after host_frame_done, so they show this frame.
    const int thumb_w = L.d->widescreen_allowed ? host_base_width() : 256;
    statemenu_capture_thumbnail(host_frame_buffer(), thumb_w, host_base_height());
    snes_rewind_capture_thumbnail(host_frame_buffer(), thumb_w, host_base_height());
    snes_rewind_capture();
    host_set_pump_enabled(0);
    run_stage_end(HOST_STAGE_RASTER, t);

    t = run_stage_begin();
    if (L.trace && g_run.frame_count >= L.sw.trace_start)
        state_trace_write(L.trace);
    run_stage_end(HOST_STAGE_TRACE, t);
}

void present_frame(game_loop &L, bool skip_draw, bool limit_reached)
{
    if (skip_draw)
        return;
    const double now = host_seconds();
    // Without a display clock every drawn frame is presented. With one, a frame that is not due
    // yet is left to pace_before_frame, except the last of a limited run, after which there is no
    // further iteration to show it.
    if (!L.display_driven || frame_pacer_display_due(&L.pacer, now) || limit_reached)
        present(L, (L.display_driven && L.rate != L.frame_rate) ? frame_pacer_blend(&L.pacer, now) : 1.0);
}

// ---- The end of the run -----------------------------------------------------------

int shut_down(game_loop &L)
{
    if (L.trace)
        std::fclose(L.trace);
    // The end time is read in here, so the saving and closing below do not count towards the run's
    // frame rate.
    write_reports(L.sw, L.reason, L.wall_start, L.cpu_start);
    // The saves need the machine and the title's state, so they come before the title's shutdown.
    if (g_config.Autosave)
        autosave_save();
    if (g_config.Dirty)
        WriteConfigFile(g_options.config_path);
    saves_write_sram();
    snes_rewind_free();
    runahead_free();
    host_frame_blend_release();
    snes_set_spc_player(nullptr); // the title's shutdown may end it
    if (L.d->shutdown)
        L.d->shutdown();
    host_audio_close();
    run_selftests_release();
    // The presenter draws into the window and so must let go of it before it is destroyed.
    if (g_run.ops.shutdown)
        g_run.ops.shutdown();
    host_present_release();
    if (g_run.window)
        SDL_DestroyWindow(g_run.window);
    g_run.window = nullptr;
    SDL_Quit();
    // The new process starts only now, when the saves are written and this process has given up
    // its window and audio device. The exit code is 1 for a failed restart, 3 for a script timeout
    // and otherwise 0.
    if (!restart_if_requested())
        return 1;
    return g_run.script_timed_out ? 3 : 0;
}

} // namespace

extern "C" int desktop_run_game(const vendrel_desktop_descriptor *d, SDL_WindowFlags window_flags, int window_w,
                                int window_h, int window_scale)
{
    // Set before anything else, since the frame rate read below comes from this descriptor.
    g_run.desc = d;
    g_run.window_flags = window_flags;
    g_run.window_scale = window_scale;
    g_run.blend_factor = 1.0;
    set_up_video_link();
    game_loop L;
    L.d = d;
    L.frame_rate = link_rate();
    if (!start_up(d, window_w, window_h))
        return 1;
    enter_loop(L);

    while (true) {
        begin_iteration(L);
        poll_events(L);
        // Checked right after the events, so no further guest frame runs once the player has quit.
        if (!L.running)
            break;
        if (selftests_and_pause(L) == next::iteration)
            continue;
        clear_sticks_under_keys();
        if (pace_before_frame(L) == next::iteration)
            continue;
        const run_frame_input in = read_input();
        const next overlays = open_overlays(L, in);
        if (overlays == next::leave)
            break;
        if (overlays == next::iteration)
            continue;
        script_input script;
        if (script_frame(L, script) == next::leave)
            break;
        const frame_result frame = emulate_frame(L, in, script);
        frame_picture(L, frame.ran_ahead);
        // The pacer learns of the finished frame before the present, so the due test and the blend
        // below work with its new deadlines.
        pace_after_frame(L);
        // Compared after the count went up: a RUN_FRAMES of 600 ends the run once frame 600 has
        // been offered for display, and 0 never ends it.
        const bool limit_reached = L.sw.run_frames && g_run.frame_count >= L.sw.run_frames;
        present_frame(L, frame.skip_draw, limit_reached);
        if (g_run.profiling_active)
            g_run.profile_last = g_run.frame_count;
        if (limit_reached) {
            L.reason = "RUN_FRAMES reached";
            break;
        }
    }
    return shut_down(L);
}
