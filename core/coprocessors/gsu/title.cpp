// What the GSU offers a title around the chip: PC hooks that can replace an
// instruction, the process-wide GO log of jobs, the shadow run of a job on a
// copy, and the widescreen replay of a job into a wider pixel buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/coprocessors/gsu/gsu_internal.h"

namespace {

// The most steps a shadow run or a replay may take, so a program that never clears GO cannot hang
// the caller.
constexpr uint32_t kGuardSteps = 20000000;

// A ring shared by all chips in the process. Job number n, counted from 0, lies at n modulo the
// size, so the newest is at g_go_count - 1.
gsu_go_log_entry g_go_log[GSU_GO_LOG_SIZE];
uint32_t g_go_count;
// The chip that made the newest entry. on_stop compares addresses, so a copy of that chip cannot
// close the entry.
const gsu_state *g_go_newest;

uint16_t ram_word(const uint8_t *ram, uint32_t size, uint32_t offset)
{
    // Both bytes must lie inside the RAM. A word that starts at the last byte reads as 0, and
    // put_ram_word drops it.
    if (!ram || offset + 1 >= size)
        return 0;
    return (uint16_t)(ram[offset] | ram[offset + 1] << 8);
}

void put_ram_word(uint8_t *ram, uint32_t size, uint32_t offset, uint16_t v)
{
    if (!ram || offset + 1 >= size)
        return;
    ram[offset] = (uint8_t)v;
    ram[offset + 1] = (uint8_t)(v >> 8);
}

bool at_entry(const gsu_state &g, uint8_t bank, uint16_t pc) { return g.pbr == bank && g.r[15].value == pc; }

// The title's RAM buffer must hold at least ram_size bytes. The start callback comes last, when
// the copy is complete, and its result decides whether on_stop will ask for the shadow run.
void copy_into_shadow(gsu_state &g, gsu_shadow &sh)
{
    sh.state = g;
    if (sh.ram && g.ram)
        std::memcpy(sh.ram, g.ram, g.ram_size);
    sh.state.ram = sh.ram;
    // The copy loses its shadow, job mode and hooks, so running it starts no further shadow or
    // replay and calls no title hook.
    sh.state.shadow = nullptr;
    sh.state.job_mode = 0;
    sh.state.replay_armed = sh.state.replay_pending = sh.state.replay_plot = 0;
    sh.state.hook_count = 0;
    sh.run_pending = 0;
    sh.watch = sh.start(sh.user, &g, sh.ram);
}

void arm_replay(gsu_state &g)
{
    g.left_limit = ram_word(g.ram, g.ram_size, g.left_offset);
    g.right_limit = ram_word(g.ram, g.ram_size, g.right_offset);
    // The widened row has the margin on both sides: margin 16 and right limit 255 give 32 + 255 +
    // 1 = 288 pixels. A row that is too wide, or limits in the wrong order, leave the replay
    // unarmed.
    const uint32_t stride = 2u * g.margin + g.right_limit + 1;
    if (stride > GSU_WIDE_WIDTH || g.right_limit < g.left_limit)
        return;
    // The rows must fit the title's buffers as well.
    if ((uint32_t)g.rows * stride > GSU_WIDE_BYTES)
        return;
    g.wide_stride = (uint16_t)stride;
    *g.save_state = g;
    // State and RAM are saved before the job's first step, so the replay can start from the same
    // point after the live job has changed them. save_ram must hold ram_size bytes.
    std::memcpy(g.save_ram, g.ram, g.ram_size);
    g.replay_armed = 1;
}

} // namespace

namespace vendrel::gsu {

// The first hook added for an address is the one that runs, and later ones for it are not reached.
// True means the instruction at current_pc has been replaced by a jump to redirect_pc.
bool run_hooks(gsu_state &g)
{
    const uint32_t pc = (uint32_t)g.current_pc;
    for (uint32_t i = 0; i < g.hook_count; ++i) {
        const gsu_pc_hook &h = g.hooks[i];
        if (h.pc != pc)
            continue;
        // Cleared before the callback, so a request left from earlier is not taken for this hook's
        // answer.
        g.redirect = 0;
        if (h.callback)
            h.callback(&g, pc, h.user);
        if (!g.redirect)
            return false;
        g.redirect = 0;
        const uint16_t to = g.redirect_pc;
        g.current_pc = (int32_t)((uint32_t)g.pbr << 16 | to);
        // The pipeline is refilled from the target and R15 moves one past it: a redirect to $8123
        // leaves R15 at $8124.
        g.pipeline = fetch(g, to);
        g.r[15].value = (uint16_t)(to + 1);
        g.r[15].written = 0;
        return true;
    }
    return false;
}

// gsu_write_reg calls this once R15 is whole and GO is set, so copies taken here are ready to run.
// Job mode 2 takes a shadow and mode 1 arms a replay, each only at its own entry point.
void on_go(gsu_state &g)
{
    gsu_go_log_entry &e = g_go_log[g_go_count % GSU_GO_LOG_SIZE];
    e.start = g.anchor;
    e.stop = 0;
    e.pc = (uint32_t)g.pbr << 16 | g.r[15].value;
    ++g_go_count;
    g_go_newest = &g;

    if (g.job_mode == 2 && g.shadow && g.shadow->start && at_entry(g, g.shadow->entry_bank, g.shadow->entry_pc))
        copy_into_shadow(g, *g.shadow);
    if (g.job_mode == 1 && g.margin && at_entry(g, g.entry_bank, g.entry_pc) && g.wide_pixels && g.save_state &&
        g.save_ram)
        arm_replay(g);
}

// This only turns the watch and the armed flag into pending ones. after_step does the actual runs.
// A replay is dropped if the job mode is no longer 1.
void on_stop(gsu_state &g)
{
    if (g.shadow && g.shadow->watch) {
        g.shadow->watch = 0;
        g.shadow->run_pending = 1;
    }
    if (g.replay_armed) {
        g.replay_armed = 0;
        if (g.job_mode == 1)
            g.replay_pending = 1;
    }
    if (g_go_count && g_go_newest == &g) {
        gsu_go_log_entry &e = g_go_log[(g_go_count - 1) % GSU_GO_LOG_SIZE];
        // The unspent budget is taken off the anchor: anchor 1000 with 30 left gives 970. A
        // negative budget counts as 0.
        if (e.stop == 0)
            e.stop = g.anchor - (uint64_t)(g.budget > 0 ? g.budget : 0);
    }
}

void after_step(gsu_state &g)
{
    if (g.shadow && g.shadow->run_pending)
        gsu_run_until_stop(&g);
    // The flag is cleared first, so one stop gives one replay. Both buffers are wiped so that
    // nothing from an earlier job shows through, and each must hold GSU_WIDE_BYTES.
    if (g.replay_pending) {
        g.replay_pending = 0;
        if (g.wide_pixels)
            std::memset(g.wide_pixels, 0, GSU_WIDE_BYTES);
        if (g.wide_coverage)
            std::memset(g.wide_coverage, 0, GSU_WIDE_BYTES);
        g.replay_result = gsu_widescreen_replay(&g) ? 1 : 0;
    }
}

// A reset forgets the entry point, rows, limit offsets and clear list, so the title must set them
// again. Hooks, job mode, margin and buffer pointers stay.
void reset_title_state(gsu_state &g)
{
    if (g.shadow)
        g.shadow->watch = 0;
    g.redirect = 0;
    g.redirect_pc = 0;
    g.wide_stride = 0;
    g.rows = 0;
    g.replay_armed = g.replay_pending = g.replay_plot = g.replay_result = 0;
    g.clear_count = 0;
    std::memset(g.clear_list, 0, sizeof g.clear_list);
    g.left_limit = g.right_limit = 0;
    g.entry_pc = g.left_offset = g.right_offset = 0;
    g.entry_bank = 0;
}

} // namespace vendrel::gsu

using namespace vendrel::gsu;

extern "C" {

bool gsu_add_pc_hook(gsu_state *gsu, uint32_t pc, gsu_hook_fn callback, void *user)
{
    if (!gsu || !callback)
        return false;
    if (gsu->hook_count == gsu->hook_capacity) {
        const uint32_t capacity = gsu->hook_capacity ? gsu->hook_capacity * 2 : 8;
        // The table doubles from 8 to 16 to 32. The old pointer is replaced only on success, so a
        // failed call leaves the existing hooks usable.
        void *grown = std::realloc(gsu->hooks, capacity * sizeof(gsu_pc_hook));
        if (!grown)
            return false;
        gsu->hooks = static_cast<gsu_pc_hook *>(grown);
        gsu->hook_capacity = capacity;
    }
    gsu->hooks[gsu->hook_count++] = {pc & 0xFFFFFFu, callback, user};
    return true;
}

void gsu_run_until_stop(gsu_state *gsu)
{
    if (!gsu || !gsu->shadow)
        return;
    gsu_shadow &sh = *gsu->shadow;
    sh.run_pending = 0;
    for (uint32_t i = 0; i < kGuardSteps && (sh.state.sfr & GSU_SFR_GO); ++i)
        step_running(sh.state);
    // A run that uses up the guard hands the callback a null state instead of an unfinished one.
    if (sh.done)
        sh.done(sh.user, (sh.state.sfr & GSU_SFR_GO) ? nullptr : &sh.state);
}

// The job runs again on a scratch chip and a scratch RAM, so the live ones keep their results. The
// wide buffers are shared with the live chip and receive the picture. False can also mean that the
// guard ran out after pixels were drawn.
bool gsu_widescreen_replay(gsu_state *gsu)
{
    if (!gsu || gsu->job_mode != 1 || !gsu->save_state || !gsu->save_ram || !gsu->ram)
        return false;
    gsu_state &live = *gsu;
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(live.ram_size));
    gsu_state *scratch = static_cast<gsu_state *>(std::malloc(sizeof(gsu_state)));
    if (!buffer || !scratch) {
        std::free(buffer);
        std::free(scratch);
        return false;
    }
    gsu_state &s = *scratch;
    s = *live.save_state;
    std::memcpy(buffer, live.save_ram, live.ram_size);
    // The saved state still points at the live RAM, so this must change before anything is flushed
    // or stepped.
    s.ram = buffer;
    s.ram_size = live.ram_size;
    s.ram_mask = live.ram_mask;
    s.wide_pixels = live.wide_pixels;
    s.wide_coverage = live.wide_coverage;
    s.wide_stride = live.wide_stride;
    // The rows the buffers hold at this stride.
    const uint32_t fit = live.wide_stride ? GSU_WIDE_BYTES / live.wide_stride : 0;
    s.rows = (uint8_t)(live.rows < fit ? live.rows : fit);
    s.margin = live.margin;
    s.left_limit = live.left_limit;
    s.right_limit = live.right_limit;
    s.hooks = nullptr;
    s.hook_count = s.hook_capacity = 0;
    s.shadow = nullptr;
    s.job_mode = 0;
    s.replay_armed = s.replay_pending = 0;
    s.replay_plot = 0;

    // The title's listed words are zeroed in the copy before the job sees them. The count is
    // capped at the list's size.
    for (unsigned i = 0; i < live.clear_count && i < GSU_CLEAR_LIST; ++i)
        put_ram_word(buffer, live.ram_size, live.clear_list[i], 0);
    // Pixels still waiting in the two caches must reach the RAM copy before read_pixel collects
    // the picture below.
    flush_pixel_cache(s, s.pixel[1]);
    flush_pixel_cache(s, s.pixel[0]);

    // The saved picture, moved right by the margin.
    for (uint32_t row = 0; row < s.rows; ++row)
        for (uint32_t x = 0; x <= live.right_limit && x + live.margin < live.wide_stride; ++x)
            live.wide_pixels[row * live.wide_stride + x + live.margin] = read_pixel(s, x, row);

    // The job reads its limits from RAM, so they are widened there: margin 16 with limits 0 and
    // 255 gives 16 and 287, the last column of a 288-pixel row.
    put_ram_word(buffer, live.ram_size, live.left_offset, (uint16_t)(live.margin + live.left_limit));
    put_ram_word(buffer, live.ram_size, live.right_offset, (uint16_t)(2 * live.margin + live.right_limit));

    s.replay_plot = 1;
    for (uint32_t i = 0; i < kGuardSteps && (s.sfr & GSU_SFR_GO); ++i)
        step_running(s);
    const bool stopped = !(s.sfr & GSU_SFR_GO);
    if (!stopped)
        std::fputs("[superfx] widescreen replay exceeded guard\n", stderr);
    std::free(buffer);
    std::free(scratch);
    return stopped;
}

size_t gsu_copy_go_log(gsu_go_log_entry *out, int capacity)
{
    const uint32_t held = g_go_count < GSU_GO_LOG_SIZE ? g_go_count : GSU_GO_LOG_SIZE;
    uint32_t n = capacity > 0 ? (uint32_t)capacity : 0;
    if (n > held)
        n = held;
    if (!out)
        return 0;
    // Copies the newest n entries, oldest first: with 10 jobs logged and room for 3, jobs 7, 8 and
    // 9.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = g_go_log[(g_go_count - n + i) % GSU_GO_LOG_SIZE];
    return n;
}

// Counts all jobs logged, so it can exceed the number of entries the ring still holds.
uint32_t gsu_go_log_count(void) { return g_go_count; }

} // extern "C"
