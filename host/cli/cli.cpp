// The command line: options into cli_options, the vector compacted to what
// is left, the usage text.
#include "host/cli/cli.h"
#include "base/os/os.h"
#include "core/coverage/coverage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace {

// One entry of the usage text: name goes in the left column, help beside it, and more, unless
// null, on a line of its own under help.
struct option_row {
    const char *name;
    const char *help;
    const char *more;
};

const option_row kOptionTable[] = {
    {"<rom>", "ROM to run. Optional: the launcher or a", "cached rom.cfg supplies one otherwise."},
    {"--rom <path>", "the same thing under a flag, for callers", "that build a command line programmatically."},
    {"--no-launcher", "boot straight into the game.", nullptr},
    {"--launcher", "force the launcher even with a ROM given.", nullptr},
    {"--config <path>", "use this config.ini instead of anchoring to", "the executable's directory."},
    {"--expose-coverage-mod", "show the optional Coverage Capture mod.", nullptr},
    {"--coverage-capture=on|off", "override capture for this run.", nullptr},
    {"--paused", "start paused.", nullptr},
    {"--script <path>", "run an input script.", nullptr},
    {"--framedump <dir>", "write frames to this directory.", nullptr},
    {"--resume-state <path>", "load this save state before the first frame,",
     "then delete it (the in-game launcher's restart)."},
    {"--prepare", "setup pack: generate and build the game from", "--rom without a window, printing progress lines."},
    {"--help, -h", "this message.", nullptr},
};

// Ties an option that takes a path to its field through pointers to members, so one loop in
// cli_parse serves every row and a further path option needs no branch of its own.
struct path_option {
    const char *name;
    const char *cli_options::*field;
    char (cli_options::*buffer)[CLI_PATH_MAX];
};

const path_option kPathOptions[] = {
    {"--rom", &cli_options::rom_path, &cli_options::rom_buf},
    {"--config", &cli_options::config_path, &cli_options::config_buf},
    {"--script", &cli_options::script_path, &cli_options::script_buf},
    {"--framedump", &cli_options::framedump_dir, &cli_options::framedump_buf},
    {"--resume-state", &cli_options::resume_state_path, &cli_options::resume_buf},
};

// Until this runs a field points into argv; afterwards it points into the buffer of the same
// cli_options, so a plain copy of the struct would still refer to the first one's buffers. A null
// field stays null, and a path that os_full_path fails on stays as typed.
void make_absolute(const char *&field, char *buffer)
{
    if (field && os_full_path(field, buffer, CLI_PATH_MAX))
        field = buffer;
}

} // namespace

extern "C" void cli_usage(const char *program, const char *extra)
{
    std::fprintf(stderr, "usage: %s [options] [<rom>]\n\n", (program && *program) ? program : "<game>");
    // Help text in the 25th column, or one blank after a longer name.
    for (const option_row &row : kOptionTable) {
        std::fprintf(stderr, "  %-21s %s\n", row.name, row.help);
        // The 24 blanks are the 2 of the indent, the 21 of the name column and the 1 after it,
        // which puts this line exactly under help. Change the widths together.
        if (row.more)
            std::fprintf(stderr, "%24s%s\n", "", row.more);
    }
    if (extra && *extra)
        std::fputs(extra, stderr);
}

// Returns 0 after printing a message for a bad command line, otherwise 1, also for --help.
// Arguments it does not take stay in argv in their order for the caller: "game --paused --foo
// a.sfc b" sets paused, makes a.sfc the ROM and leaves "game --foo b" with *argc at 3.
extern "C" int cli_parse(int *argc, char **argv, cli_options *out)
{
    std::memset(out, 0, sizeof *out);
    // Zero already means off, so the cleared struct needs another value for "not given".
    out->coverage_capture = -1;
    const char *program = (*argc >= 1 && argv[0]) ? argv[0] : "<game>";
    const char *positional = nullptr;
    const char *rom_flag = nullptr;

    // Slot 0 keeps the program name. kept never gets ahead of i, so the compaction overwrites only
    // slots that have been read.
    int kept = 1;
    int count = *argc;
    for (int i = 1; i < count; ++i) {
        char *arg = argv[i];
        if (!arg)
            continue;
        // Help does not end the loop: a later malformed option still makes the parse fail.
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            out->help = 1;
            continue;
        }
        struct flag {
            const char *name;
            int32_t cli_options::*field;
        } static const flags[] = {
            {"--no-launcher", &cli_options::no_launcher},
            {"--launcher", &cli_options::launcher},
            {"--paused", &cli_options::paused},
            {"--prepare", &cli_options::prepare},
            {"--expose-coverage-mod", &cli_options::expose_coverage_mod},
        };
        bool matched = false;
        for (const flag &f : flags) {
            if (!std::strcmp(arg, f.name)) {
                out->*(f.field) = 1;
                matched = true;
            }
        }
        if (matched)
            continue;
        const char *capture_prefix = "--coverage-capture=";
        // The prefix includes the equals sign, so a bare --coverage-capture does not match and
        // stays in the vector as unknown.
        if (!std::strncmp(arg, capture_prefix, std::strlen(capture_prefix))) {
            const char *value = arg + std::strlen(capture_prefix);
            if (!std::strcmp(value, "on"))
                out->coverage_capture = 1;
            else if (!std::strcmp(value, "off"))
                out->coverage_capture = 0;
            else {
                std::fputs("--coverage-capture requires on or off\n", stderr);
                return 0;
            }
            continue;
        }
        for (const path_option &p : kPathOptions) {
            if (std::strcmp(arg, p.name) != 0)
                continue;
            // Only the end of the vector or a null counts as a missing path; a following word that
            // begins with a dash is taken as the path.
            if (i + 1 >= count || !argv[i + 1]) {
                std::fprintf(stderr, "%s requires a path\n\n", p.name);
                cli_usage(program, nullptr);
                return 0;
            }
            // Advancing i consumes the value, which would otherwise be seen again as a positional
            // ROM. When an option is repeated, the last one wins.
            out->*(p.field) = argv[++i];
            if (p.field == &cli_options::rom_path)
                rom_flag = out->rom_path;
            matched = true;
            break;
        }
        if (matched)
            continue;
        // Only the first plain word becomes the ROM. Later ones, an empty argument and a lone "-"
        // are kept for the caller.
        if (!positional && arg[0] != '\0' && arg[0] != '-') {
            positional = arg;
            continue;
        }
        argv[kept++] = arg;
    }
    // With nothing removed kept equals the old count, so argv needs its usual terminating slot.
    argv[kept] = nullptr;
    *argc = kept;

    // Leaves before the positional ROM is stored, paths are made absolute and coverage is
    // configured; with help set, those results are not ready for use.
    if (out->help)
        return 1;
    if (out->launcher && out->no_launcher) {
        std::fputs("--launcher and --no-launcher are mutually exclusive\n\n", stderr);
        cli_usage(program, nullptr);
        return 0;
    }
    // Compares the words as typed, so two spellings of one file also print the note. The parse
    // goes on with the flag's path.
    if (rom_flag && positional && std::strcmp(rom_flag, positional) != 0)
        std::fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
    if (!rom_flag)
        out->rom_path = positional;

    make_absolute(out->rom_path, out->rom_buf);
    make_absolute(out->config_path, out->config_buf);
    make_absolute(out->script_path, out->script_buf);
    make_absolute(out->framedump_dir, out->framedump_buf);
    make_absolute(out->resume_state_path, out->resume_buf);

    coverage_configure(out->expose_coverage_mod, -1, out->coverage_capture);
    return 1;
}

// Meant for the vector cli_parse has compacted, once the caller has taken out options of its own.
// Stops at the first leftover that starts with a dash; a lone "-" and plain words pass.
extern "C" int cli_reject_unknown(int argc, char **argv, const char *program, const char *extra)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg && arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "unknown option: %s\n\n", arg);
            cli_usage(program, extra);
            return 0;
        }
    }
    return 1;
}

extern "C" int text_appendf(char *text, size_t size, const char *fmt, ...)
{
    size_t len = std::strlen(text);
    // Without room for one more character the text is left alone; the test also keeps size - len
    // below from wrapping around.
    if (len + 1 >= size)
        return (int)len;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text + len, size - len, fmt, ap);
    va_end(ap);
    return n;
}
