// Whether coverage capture is on: the title's default or the Coverage
// Capture mod, then config.ini, the environment and the command line, each
// overriding the one before.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/coverage/coverage_state.h"

extern "C" {
// Settles whether capture is on by running every input through resolve, where a later source
// replaces an earlier one. The setters store a normalized input and resolve at once, while readers
// go through ensure_decided, which resolves only if nothing has yet. The result lands in
// coverage_capturing, and the name of the winning source is kept beside it.
int32_t coverage_capturing;
}

namespace vendrel::coverage {

namespace {

decision_state g_decision;

const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The environment's override: 1 on, 0 off, -1 none.
int environment_override()
{
    const char *v = env_value("VENDREL_TIER2_CAPTURE");
    // The second name is read only when the first is unset or empty; an invalid value in the first
    // does not fall back to it.
    if (!v)
        v = env_value("VENDREL_TIER2");
    // Eight characters or more cannot be a known word, and the limit leaves room for the
    // terminator in lower. Such values are ignored without a message.
    if (!v || std::strlen(v) >= 8)
        return -1;
    char lower[8];
    size_t i = 0;
    for (; v[i]; i++)
        lower[i] = (char)std::tolower((unsigned char)v[i]);
    lower[i] = '\0';
    for (const char *yes : {"1", "true", "on", "yes"})
        if (!std::strcmp(lower, yes))
            return 1;
    for (const char *no : {"0", "false", "off", "no"})
        if (!std::strcmp(lower, no))
            return 0;
    std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    return -1;
}

void resolve()
{
    decision_state &d = g_decision;
    int capture = d.game_default || d.mod_enabled;
    d.source = d.mod_enabled ? "mod" : "default";
    if (d.config_capture != -1) {
        capture = d.config_capture ? 1 : 0;
        d.source = "config";
    }
    const int env = environment_override();
    if (env != -1) {
        capture = env;
        // A journal path alone turns capture on, but only when no valid boolean was given:
        // VENDREL_TIER2_CAPTURE=0 together with a journal path leaves capture off.
        d.source = "environment";
    } else if (const char *j = env_value("VENDREL_TIER2_JOURNAL"); j && std::strcmp(j, "0") != 0) {
        capture = 1;
        d.source = "journal environment";
    }
    if (d.launch_capture != -1) {
        capture = d.launch_capture ? 1 : 0;
        d.source = "launch";
    }
    // The ticks stop flushing once capture is off, so rows still buffered are written out now.
    if (coverage_capturing && !capture)
        coverage_journal_flush();
    file_state &f = files();
    // Paths computed while off had no folders made and perhaps no build digest, so the next
    // coverage_paths_init must run again.
    if (capture && f.computed && f.computed_while_off)
        f.recompute = true;
    coverage_capturing = capture;
    d.resolved = true;
}

} // namespace

decision_state &decision() { return g_decision; }

void ensure_decided()
{
    if (!g_decision.resolved)
        resolve();
}

} // namespace vendrel::coverage

using namespace vendrel::coverage;

extern "C" {

void coverage_configure(int expose_mod, int config_capture, int launch_capture)
{
    g_decision.expose_mod = expose_mod ? 1 : 0;
    // Any negative value becomes -1, the only value resolve treats as no override.
    g_decision.config_capture = config_capture < 0 ? -1 : (config_capture ? 1 : 0);
    g_decision.launch_capture = launch_capture < 0 ? -1 : (launch_capture ? 1 : 0);
    resolve();
}

void coverage_set_game_default(int flag)
{
    g_decision.game_default = flag ? 1 : 0;
    resolve();
}

void coverage_set_mod_enabled(int flag)
{
    g_decision.mod_enabled = flag ? 1 : 0;
    resolve();
}

int coverage_is_capturing(void)
{
    ensure_decided();
    return coverage_capturing;
}

int coverage_mod_exposed(void) { return g_decision.expose_mod; }
const char *coverage_decision_source(void) { return g_decision.source; }

void coverage_reset_for_test(void)
{
    // The handle lives in the state about to be overwritten, so it has to be closed first or it
    // would leak.
    if (files().journal)
        std::fclose(files().journal);
    files() = file_state{};
    g_decision = decision_state{};
    coverage_capturing = 0;
    reset_records();
    records().reason_provider = nullptr;
}

} // extern "C"
