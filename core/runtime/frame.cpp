// The frame runner and the runtime's process-wide records. Nothing here may
// own objects with destructors between the exit points and their jumps.
#include "core/runtime/runtime.h"
#include "core/runtime/links.h"
#include "core/runtime/traces.h"
#include "core/bridge/bridge.h"
#include "core/bus/ports.h"
#include "core/machine/machine.h"
#include "core/coverage/coverage.h"
#include "base/services.h"
#include "apu/msu1/msu1.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {

// While this is set, each snes_frame_abort_tick lowers the countdown; while clear, the tick does
// nothing.
uint8_t g_snes_abort_flag;
int32_t g_snes_abort_countdown;
uint8_t g_snes_pump_suspend;

int32_t g_snes_frame_clock_ms;
uint32_t g_snes_frame_active;
uint32_t g_snes_frame_counter_a;
uint32_t g_snes_frame_counter_b;
uint8_t g_snes_frame_flag;
uint16_t g_snes_frame_word;

} // extern "C"

namespace {

const game_info *g_game;
uint32_t g_frame_counter;
// Goes up on every runtime reset and on snes_state_epoch_bump, and is passed to the DSP trace so
// that captures from before and after can be told apart.
uint64_t g_state_epoch;
uint8_t g_muted;
// While set, frames skip the DSP trace, the APU boundary sync and the mod tick, and the host pump
// does nothing.
void (*g_pump_hook)(void);
size_t (*g_snapshot_extra_size)(void);
void (*g_frame_capture)(uint32_t, const uint8_t *);
void (*g_mod_frame_tick)(void);
int (*g_mod_write_filter)(uint16_t, uint8_t);
// Valid only while run_frame_function is on the stack; g_frame_exit_armed records that, since a
// jump into a function that has returned is undefined.
std::jmp_buf g_frame_exit;
bool g_frame_exit_armed;
std::jmp_buf *g_abort_exit;
bool g_multitap_read;

// Both flags are per thread. The first marks a thread from its first linked call to snes_run_frame
// onwards and is not cleared; the second stops the pump hook from re-entering itself.
thread_local bool t_runs_frames;
thread_local bool t_in_pump;

// Wall time: the frame-prologue clock must keep counting while the process
// sleeps (std::clock would count only the CPU time used).
const std::chrono::steady_clock::time_point g_process_start = std::chrono::steady_clock::now();

struct fps_counter {
    int state = -1; // -1 not read, 0 off, 1 on
    int count = 0;
    long second = -1;
};
fps_counter g_fps;

uint64_t master_now() { return g_cpu ? g_cpu->master_cycles : 0; }

// Each controller takes 12 bits, controller 0 lowest: input 0xABC123 gives 0x123 for pad 0 and
// 0xABC for pad 1.
uint16_t pad_word(uint32_t input, int controller)
{
    return (uint16_t)((input >> (12 * controller)) & 0xFFFu);
}

// An unset, empty or unknown value leaves the multitap setting alone. Each multitap adds three
// seats to the basic two, so "both" reports 8.
void apply_multitap_switch()
{
    const char *value = std::getenv("SNES_MULTITAP");
    if (!value || !*value)
        return;
    int port1 = 0, port2 = 0;
    if (!snes_parse_multitap(value, &port1, &port2)) {
        std::fprintf(stderr,
                     "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n",
                     value);
        return;
    }
    joypad_set_multitap(0, port1);
    joypad_set_multitap(1, port2);
    std::fprintf(stderr, "vendrel: multitap port1=%d port2=%d (%d seats)\n", port1, port2,
                 2 + 3 * port1 + 3 * port2);
}

// Brings the APU up to the end of the frame just run. It must follow the frame counter's
// increment, and it holds the host lock until the sound chip has caught up; the mod tick runs
// after the unlock.
void frame_boundary_sync()
{
    host_lock();
    // The time of a transfer that runs on past this frame's end belongs to
    // the frames it holds, not to this one. A frame that ends with the CPU
    // within it ends the hold.
    const uint64_t held = snes_dma_held_clocks();
    if (!held)
        g_snes_dma_holds_cpu = 0;
    if (g_snes_master_clock_apu) {
        uint64_t now = master_now() - held;
        // Clamped at 0, because subtracting held time can put `now` before the anchor and the
        // unsigned difference would wrap.
        uint64_t elapsed = now > g_snes_apu_anchors.clock_anchor ? now - g_snes_apu_anchors.clock_anchor : 0;
        // elapsed x 17088 stays far below 2^64 for any frame the beam can run.
        uint64_t spc = elapsed * SNES_SPC_CLOCKS_PER_FRAME / SNES_FRAME_MASTER_CLOCKS;
        // A frame gives the SPC at least one nominal frame of clocks, however short it was. A
        // longer one scales up: 1.5 times SNES_FRAME_MASTER_CLOCKS gives 25632 instead of 17088.
        if (spc < SNES_SPC_CLOCKS_PER_FRAME)
            spc = SNES_SPC_CLOCKS_PER_FRAME;
        uint64_t target = g_snes_apu_anchors.spc_anchor + spc;
        g_snes_apu_anchors.spc_last_frame = target - g_snes_apu_anchors.spc_anchor;
        g_snes_apu_anchors.spc_target = target;
    }
    if (apu_sync_is_master_clock()) {
        if (!apu_frame_sync_master_clock(16777216u))
            std::fprintf(stderr, "[apu] frame-boundary master-clock sync timed out\n");
    } else {
        apu_set_port_sync_flag(1);
        // Without the master-clock option the target is just the frame number times the nominal
        // length. The counter is already raised, so the first frame after a reset aims at one full
        // frame, not at 0.
        uint64_t target = g_snes_master_clock_apu ? g_snes_apu_anchors.spc_target
                                                  : (uint64_t)g_frame_counter * SNES_SPC_CLOCKS_PER_FRAME;
        uint64_t ran = 0;
        int ok = apu_frame_sync_guest_clock(target, &ran);
        audio_stats_add_sync_cycles(ran, 1);
        apu_set_port_sync_flag(0);
        if (!ok)
            std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
    }
    host_unlock();
    if (!g_muted && g_mod_frame_tick)
        g_mod_frame_tick();
}

// The first enabled call only notes the second and is not counted. The frame that sees the second
// change is counted in the line it prints.
void fps_tick()
{
    if (g_fps.state < 0)
        g_fps.state = std::getenv("VENDREL_FPS") ? 1 : 0;
    if (!g_fps.state)
        return;
    long second = (long)std::time(nullptr);
    if (g_fps.second < 0) {
        g_fps.second = second;
        return;
    }
    g_fps.count++;
    if (second != g_fps.second) {
        std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", g_fps.count, (int)g_frame_counter);
        g_fps.count = 0;
        g_fps.second = second;
    }
}

// Kept apart from snes_run_frame so that the jump lands in a frame that
// holds no locals of its caller.
void run_frame_function()
{
    g_frame_exit_armed = true;
    // setjmp returns 0 on the direct path and 1 after snes_frame_exit. Both paths reach the line
    // that disarms the exit, so the caller continues the same way after either.
    if (setjmp(g_frame_exit) == 0) {
        if (g_game && g_game->run_frame)
            g_game->run_frame();
    }
    g_frame_exit_armed = false;
}

} // namespace

extern "C" {

// Clears the snapshot size hook, which belongs to the previous game, so a new hook has to be set
// after this call. Null detaches the game.
void snes_attach_game_info(const game_info *info)
{
    g_game = info;
    g_snapshot_extra_size = nullptr;
    coverage_set_game_default(info ? (int)info->coverage_default : 0);
    msu1_init();
}

const game_info *snes_game_info(void) { return g_game; }

const char *snes_game_name(void)
{
    return (g_game && g_game->id) ? g_game->id : "unknown";
}

// Touches just the fields listed; the other registers and the M and X flags keep their values.
// Does nothing without a CPU.
void snes_cpu_cold_reset(void)
{
    if (!g_cpu)
        return;
    g_cpu->flag_d = 0;
    g_cpu->S = 0x01FF;
    g_cpu->DB = 0;
    g_cpu->PB = 0;
    g_cpu->flag_i = 0;
    g_cpu->flag_c = 0;
    g_cpu->flag_z = 0;
    g_cpu->flag_v = 1;
}

// Must run before the game's frame function: it drops call stack entries and bridge runs that a
// frame ended by a jump left behind.
void snes_frame_prologue(void)
{
    g_snes_frame_clock_ms = (int32_t)std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - g_process_start)
                                .count();
    g_snes_frame_active = 1;
    g_snes_frame_counter_a = 0;
    g_snes_frame_counter_b = 0;
    g_snes_frame_flag = 0;
    g_snes_frame_word = 0;
    dravik_call_stack_clear();
    // Runs a frame abort left behind must not count as still in progress.
    interp_bridge_frame_start();
}

// Opposite directions cancel each other instead of one winning: up and down together (0x0030)
// become 0, and other buttons are kept.
uint16_t snes_pad_cancel_opposites(uint16_t word)
{
    const uint16_t up = 1u << 4, down = 1u << 5, left = 1u << 6, right = 1u << 7;
    if ((word & up) && (word & down))
        word = (uint16_t)(word & ~(up | down));
    if ((word & left) && (word & right))
        word = (uint16_t)(word & ~(left | right));
    return word;
}

// Matches whole names, case-sensitively. On no match it returns 0 and leaves both outputs
// unwritten. `value` must not be null.
int snes_parse_multitap(const char *value, int *port1, int *port2)
{
    static const struct {
        const char *name;
        int p1, p2;
    } table[] = {
        {"off", 0, 0}, {"none", 0, 0}, {"0", 0, 0}, {"port1", 1, 0}, {"1", 1, 0},
        {"port2", 0, 1}, {"2", 0, 1}, {"both", 1, 1}, {"8", 1, 1},
    };
    for (const auto &row : table) {
        if (std::strcmp(value, row.name) == 0) {
            *port1 = row.p1;
            *port2 = row.p2;
            return 1;
        }
    }
    return 0;
}

// Runs one frame: input, clock anchors, the game's code, captures, then the APU sync. The anchors
// must be set before the game runs, since the sync measures the frame from them.
void snes_run_frame(uint32_t input)
{
    // Without the link the sound chip would run on clock 0 and its ports
    // would never be caught up: a machine set up without snes_reset.
    if (!apu_host_machine_linked())
        host_fatal("snes_run_frame: the APU has no link to the machine (set the machine up with snes_reset "
                   "before the first frame)");
    t_runs_frames = true;
    // The filter may rewrite the input. If it returns 0 the call ends here, before the pads,
    // anchors or frame counter change, so no frame has happened.
    if (g_game && g_game->filter_input && !g_game->filter_input(&input))
        return;

    if (!g_muted)
        snes_trace_dsp_capture_anchor(g_state_epoch);

    uint16_t pad1 = snes_pad_cancel_opposites(pad_word(input, 0));
    uint16_t pad2 = snes_pad_cancel_opposites(pad_word(input, 1));

    // The environment is read on the first frame that passes the filter, and not again, even after
    // a reset.
    if (!g_multitap_read) {
        g_multitap_read = true;
        apply_multitap_switch();
    }

    snes_machine_set_port_word(0, pad1);
    snes_machine_set_port_word(1, pad2);
    joypad_set_pad(0, pad1);
    joypad_set_pad(1, pad2);

    g_snes_dma_frame_end = 0;
    g_snes_apu_anchors.frame_start_clock = master_now();
    // A frame that a transfer still holds starts where the last one ended on
    // the beam, so that it counts its share of the transfer's time.
    g_snes_apu_anchors.clock_anchor = master_now() - (g_snes ? snes_dma_held_past(g_snes->clock) : 0);
    snes_note_frame_end(g_snes);
    // The new frame starts at the SPC clock the last one aimed for, so extra time from a long
    // frame carries over instead of being lost.
    g_snes_apu_anchors.spc_anchor = g_snes_apu_anchors.spc_target;
    g_snes_frames_begun = 1;

    snes_frame_prologue();
    run_frame_function();

    // Gets the number from before the increment, so the first frame after a reset is captured as
    // 0.
    if (g_frame_capture)
        g_frame_capture(g_frame_counter, g_ram);
    snes_trace_memory_frame();
    if (!g_muted)
        snes_trace_dsp_capture_frame(g_state_epoch);

    g_frame_counter++;
    coverage_frame_tick();

    if (!g_muted)
        frame_boundary_sync();

    fps_tick();
    if (g_game && g_game->after_frame)
        g_game->after_frame();
}

// Ends the running frame from any call depth and does not return when armed; otherwise it is a
// no-op. The jump skips destructors, and it must be made on the thread that runs the frame.
void snes_frame_exit(void)
{
    if (g_frame_exit_armed)
        std::longjmp(g_frame_exit, 1);
}

// Keeps a pointer to the caller's jmp_buf, which must stay valid until replaced; null takes the
// exit away.
void snes_abort_arm(void *jmpbuf) { g_abort_exit = static_cast<std::jmp_buf *>(jmpbuf); }

void snes_frame_abort_tick(void)
{
    if (!g_snes_abort_flag)
        return;
    // Jumps on the tick that takes the countdown from 1 to 0: with 3, the third tick jumps. A
    // countdown already at 0 goes negative without jumping.
    int32_t before = g_snes_abort_countdown--;
    if (before == 1 && g_abort_exit)
        std::longjmp(*g_abort_exit, 1);
}

// Seats 0 to 7 are accepted and others ignored. Only the first two also have a machine port word,
// which must match the joypad's.
void snes_set_joypad(int seat, uint16_t word)
{
    if (seat < 0 || seat > 7)
        return;
    word = snes_pad_cancel_opposites((uint16_t)(word & 0xFFFu));
    joypad_set_pad(seat, word);
    if (seat < 2)
        snes_machine_set_port_word(seat, word);
}

void snes_set_audio_output_rate(double rate) { audio_set_output_rate(rate); }
double snes_audio_output_rate(void) { return audio_output_rate(); }

void snes_set_audio_muted(int muted)
{
    uint8_t flag = muted ? 1 : 0;
    // With an APU present, both mute flags change under the host lock, so a thread holding it
    // cannot see one without the other.
    if (g_snes && snes_has_apu()) {
        host_lock();
        g_muted = flag;
        dsp_set_output_suppress(flag);
        host_unlock();
    } else {
        g_muted = flag;
    }
}

int snes_audio_muted(void) { return g_muted; }

uint32_t snes_dsp_sample_index_get(void)
{
    if (!g_snes || !snes_has_apu())
        return 0;
    host_lock();
    uint32_t index = dsp_ring_write_counter();
    host_unlock();
    return index;
}

void snes_dsp_sample_index_set(uint32_t index)
{
    if (!g_snes || !snes_has_apu())
        return;
    host_lock();
    dsp_ring_set_write_counter(index);
    host_unlock();
}

void snes_set_host_pump_hook(void (*hook)(void))
{
    g_pump_hook = hook;
    // Registers snes_host_pump rather than the hook, so that the mute, suspend and re-entry checks
    // apply to every call from the host.
    host_set_pump_routine(hook ? snes_host_pump : nullptr);
}

void snes_host_pump(void)
{
    if (!g_pump_hook || g_snes_pump_suspend || g_muted || t_in_pump)
        return;
    t_in_pump = true;
    g_pump_hook();
    t_in_pump = false;
}

void snes_enable_master_clock_apu(void) { g_snes_master_clock_apu = 1; }

// SPC clocks of the last synced frame relative to a nominal one, such as 25632 / 17088 = 1.5. It
// is 1.0 before the first sync and without the master-clock option.
double snes_apu_frame_ratio(void)
{
    if (g_snes_master_clock_apu && g_snes_apu_anchors.spc_last_frame)
        return (double)g_snes_apu_anchors.spc_last_frame / (double)SNES_SPC_CLOCKS_PER_FRAME;
    return 1.0;
}

void snes_set_snapshot_extra_size_hook(size_t (*hook)(void)) { g_snapshot_extra_size = hook; }
size_t (*snes_snapshot_extra_size_hook(void))(void) { return g_snapshot_extra_size; }

uint64_t snes_state_epoch(void) { return g_state_epoch; }
void snes_state_epoch_bump(void) { g_state_epoch++; }

void snes_set_frame_capture_hook(void (*hook)(uint32_t, const uint8_t *)) { g_frame_capture = hook; }

void snes_set_mod_hooks(void (*frame_tick)(void), int (*apu_write_filter)(uint16_t, uint8_t))
{
    g_mod_frame_tick = frame_tick;
    g_mod_write_filter = apu_write_filter;
}

// Returns 0 when no filter is set, the same as a filter that returns 0.
int snes_mod_apu_write_filter(uint16_t addr, uint8_t value)
{
    return g_mod_write_filter ? g_mod_write_filter(addr, value) : 0;
}

uint32_t snes_frame_counter(void) { return g_frame_counter; }
void snes_set_frame_counter(uint32_t counter) { g_frame_counter = counter; }

// Restarts frame counting and the APU anchors together, as the guest-clock target is built from
// them. The epoch rises rather than returning to 0, so an old value is not reused. Hooks, mute and
// the attached game stay.
void snes_runtime_reset(void)
{
    g_frame_counter = 0;
    g_state_epoch++;
    g_snes_frames_begun = 0;
    std::memset(&g_snes_apu_anchors, 0, sizeof g_snes_apu_anchors);
    g_snes_pump_suspend = 0;
}

int snes_thread_runs_frames(void) { return t_runs_frames ? 1 : 0; }

} // extern "C"
