// The ROM choice without the launcher: command line, rom.cfg, then the
// open-file dialog, each candidate verified before it is taken.
#include "host/cli/cli.h"
#include "base/os/os.h"
#include "base/os/dialogs.h"

#include <cstdio>
#include <cstring>

// Status 0, which rom_verify_prompt treats as passed, has no case of its own and takes the default
// label.
extern "C" const char *rom_status_label(int32_t status)
{
    switch (status) {
    case 1:
        return "Wrong ROM";
    case 2:
        return "ROM not recognized";
    case 3:
        return "Archive, not a ROM";
    case 4:
        return "ROM unreadable";
    default:
        return "ROM verified";
    }
}

// Returning 0 sends rom_choose on to the file dialog for a remembered or picked ROM. A mismatch on
// the command line gets a warning on stderr and is accepted, without a message box.
extern "C" int rom_verify_prompt(const char *path, int from_command_line, const rom_verify_context *context)
{
    static const rom_verify_context empty = {nullptr, nullptr, 0, nullptr, nullptr};
    if (!context)
        context = &empty;
    rom_verdict verdict;
    char message[1536] = "";
    int32_t status = romcheck_identify_file(path, context->catalog, context->catalog_count,
                                            context->expected_sha256,
                                            context->display_name ? context->display_name : "This game",
                                            context->rom_note, &verdict, message, sizeof message);
    if (status == 0)
        return 1;
    std::fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", rom_status_label(status), path, message);
    if (from_command_line) {
        std::fprintf(stderr, "[Launcher] Warning: the ROM given on the command line is not verified\n");
        return 1;
    }
    // A file that cannot be opened, such as a remembered ROM that has since been moved, gets no
    // box: the dialog simply comes up next.
    if (!(status == 4 && !file_readable(path))) {
        char text[1800];
        // message holds at most 1535 characters, so the closing request always fits in text and is
        // not cut.
        std::snprintf(text, sizeof text, "%.1700s\n\nPlease select the correct ROM file.", message);
        os_message_box(OS_BOX_WARNING, rom_status_label(status), text);
    }
    return 0;
}

extern "C" int rom_open_dialog(char *out, size_t size)
{
    static const dialog_filter filters[] = {
        {"SNES ROMs (*.sfc;*.smc)", "sfc;smc"},
        {"All Files (*.*)", "*"},
    };
    // The 2 is the number of rows in filters and has to change with the table.
    return dialog_open_file("Select SNES ROM", filters, 2, out, size);
}

// The first usable command-line value decides alone: if verify refuses it, neither rom.cfg nor the
// dialog is tried. Read out only after a return of 1.
extern "C" int rom_choose(int count, char **values, char *out, size_t size, rom_verify_fn verify,
                          const rom_verify_context *context)
{
    out[0] = '\0';
    for (int i = 1; i < count; ++i) {
        const char *v = values[i];
        // Skips options but not a value standing after one, so options with separate values must
        // already be gone from the vector, as cli_parse leaves it.
        if (!v || !*v || v[0] == '-')
            continue;
        if (!os_full_path(v, out, size)) {
            // Cut short, the path would name another file.
            if (std::strlen(v) >= size) {
                std::fprintf(stderr, "[Launcher] ROM path too long (%zu characters, at most %zu): %.64s...\n",
                             std::strlen(v), size - 1, v);
                out[0] = '\0';
                return 0;
            }
            // The path fits but could not be made absolute; it is kept as given and verify
            // decides.
            std::snprintf(out, size, "%s", v);
        }
        if (!verify(out, 1, context))
            return 0;
        // Not remembered here: a ROM from the command line is accepted before
        // it is verified, and the caller remembers it once it has passed.
        std::printf("[Launcher] ROM: %s\n", out);
        return 1;
    }
    // The result is not needed: out was emptied above, and the loop tests whether it now holds a
    // path.
    rom_cfg_read(out, size);
    // A remembered path is tried first without a dialog. Each refusal empties out, so the next
    // round asks the player, until a ROM is accepted or the dialog returns 0.
    while (out[0] || rom_open_dialog(out, size)) {
        if (verify(out, 0, context)) {
            rom_cfg_write(out);
            std::printf("[Launcher] ROM: %s\n", out);
            return 1;
        }
        out[0] = '\0';
    }
    std::fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
    out[0] = '\0';
    return 0;
}

extern "C" int rom_select(int count, char **values, char *out, size_t size, const rom_verify_context *context)
{
    return rom_choose(count, values, out, size, rom_verify_prompt, context);
}
