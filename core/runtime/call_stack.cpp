// The Dravik call stack: names of the translated functions entered, for
// crash reports and diagnostics, and the report sections built from it.
#include "core/runtime/runtime.h"
#include "core/runtime/links.h"
#include "core/runtime/write_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
dravik_call_stack_t dravik_call_stack = {0, {}, "(none)"};
dravik_abandons_t dravik_unresolved_abandons;
}

namespace {

// Index of the frame whose call the write log is following, or -1 for none. Enter sets it, and pop
// or clear resets it together with wlog_call_end, so begin and end stay paired.
int g_armed_depth = -1;
const char *g_wlog_prefix;

const char *wlog_prefix()
{
    // The environment is read once and the pointer kept, so later changes to the variable have no
    // defined effect here. An unset or empty variable selects the built-in prefix.
    if (!g_wlog_prefix) {
        const char *env = std::getenv("VENDREL_WLOG_FUNC_PREFIX");
        g_wlog_prefix = (env && *env) ? env : "vram_payload_handler_M";
    }
    return g_wlog_prefix;
}

} // namespace

extern "C" {

// Pushes a frame and makes `name` current. The pointer is stored, not the text, so the string must
// outlive its frame; null is accepted and prints as "(null)".
void dravik_call_stack_enter(const char *name)
{
    dravik_call_stack_t &st = dravik_call_stack;
    if (st.depth < DRAVIK_STACK_MAX) {
        int index = st.depth;
        st.frames[index].name = name;
        st.depth++;
        // One call is followed at a time: a matching function entered inside an armed one does not
        // arm again, so the outer call keeps the log until it is popped.
        if (g_armed_depth < 0 && wlog_can_arm()) {
            const char *prefix = wlog_prefix();
            if (name && std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
                g_armed_depth = index;
                wlog_call_begin(name);
            }
        }
        uint8_t mode = g_cpu ? g_cpu->entry_mode : 0;
        // Modes other than 2 and 3 are stored as 0, as is the mode when there is no CPU yet.
        st.frames[index].entry_mode = (mode == 2 || mode == 3) ? mode : 0;
        st.frames[index].entry_s = g_cpu ? g_cpu->S : 0;
        st.frames[index].flag_a = 0;
        st.frames[index].flag_b = 0;
        st.current = name;
        return;
    }
    // Reached only with the stack full. By default the new name just becomes current and no frame
    // is stored; with the variable set the process prints the stack and aborts, which shows
    // runaway nesting where it happens.
    if (std::getenv("VENDREL_STACK_CAP_ABORT")) {
        std::fprintf(stderr, "\n[dravik-stack-cap] next=%s depth=%d\n", name ? name : "(null)", st.depth);
        dravik_call_stack_print();
        std::fflush(stderr);
        std::abort();
    }
    st.current = name;
}

void dravik_call_stack_pop(void)
{
    dravik_call_stack_t &st = dravik_call_stack;
    if (st.depth > 0) {
        // Tested before the depth drops: a call armed at index 5 is the top frame while depth is
        // 6, and popping that frame closes its log.
        if (g_armed_depth >= 0 && st.depth == g_armed_depth + 1) {
            wlog_call_end();
            g_armed_depth = -1;
        }
        st.depth--;
        st.current = st.depth > 0 ? st.frames[st.depth - 1].name : "(none)";
        return;
    }
    st.current = "(none)";
}

void dravik_call_stack_leave(void) { dravik_call_stack_pop(); }

void dravik_call_stack_clear(void)
{
    // A frame that ended through its exit point never popped the armed
    // entry: the call ends here, else it would never get its exit line and
    // no later call could arm.
    if (g_armed_depth >= 0) {
        wlog_call_end();
        g_armed_depth = -1;
    }
    dravik_call_stack.depth = 0;
}

void dravik_call_stack_print(void)
{
    // Re-read the depth every line: a crash handler may print while the
    // game thread still changes the stack.
    std::fprintf(stderr, "Dravik call stack (%d deep):\n", dravik_call_stack.depth);
    // The loop is bounded by the array size, not by the depth, so it ends even if another thread
    // keeps pushing.
    for (int pos = 0; pos < DRAVIK_STACK_MAX; ++pos) {
        int depth = dravik_call_stack.depth;
        if (depth > DRAVIK_STACK_MAX)
            depth = DRAVIK_STACK_MAX;
        // Position 0 is the newest frame: with depth 3 the lines show frames 2, 1 and 0. A stack
        // that shrinks during printing makes the index negative and ends the loop.
        int index = depth - 1 - pos;
        if (index < 0)
            break;
        const char *name = dravik_call_stack.frames[index].name;
        std::fprintf(stderr, "  [%d] %s\n", pos, name ? name : "(null)");
    }
}

// Writes one member of a larger JSON object, with a trailing comma, so the caller must write
// another member after it.
void dravik_report_unresolved_abandons(FILE *out)
{
    const dravik_abandons_t &t = dravik_unresolved_abandons;
    std::fprintf(out,
                 "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
                 "    \"overflowed_hits\": %llu,\n    \"sites\": [",
                 (unsigned long long)t.total_hits, t.distinct_sites, (unsigned long long)t.overflowed_hits);
    // The count is clamped to the array before the walk, while the header above prints it
    // unclamped.
    int sites = t.distinct_sites;
    if (sites > DRAVIK_ABANDON_SITES)
        sites = DRAVIK_ABANDON_SITES;
    for (int i = 0; i < sites; ++i) {
        const dravik_abandon_site &s = t.sites[i];
        std::fprintf(out,
                     "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                     "\"last_hrv\": %u}",
                     i == 0 ? "" : ",", s.site, (unsigned long long)s.hits, s.first_frame, s.last_frame,
                     (unsigned)s.last_hrv);
    }
    std::fputs("\n    ]\n  },\n", out);
}

// No balance data is gathered here; the fixed text keeps the keys present for readers of the
// report.
void dravik_report_stack_balance(FILE *out)
{
    std::fputs("  \"stack_balance\": [],\n", out);
    std::fputs("  \"stack_balance_disabled\": true,\n", out);
}

// Also a constant: a disabled, empty log in the shape a reader can parse.
void dravik_report_dispatch_log(FILE *out)
{
    std::fputs("  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n", out);
}

} // extern "C"
