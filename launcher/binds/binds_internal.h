// Inside the binds dispatcher: the family switch, the line editor and the
// small text routines the stores share.
#ifndef VENDREL_LAUNCHER_BINDS_BINDS_INTERNAL_H
#define VENDREL_LAUNCHER_BINDS_BINDS_INTERNAL_H

#include "launcher/binds/binds.h"
#include "launcher/model/model_internal.h"
#include "launcher/settings/settings.h"

#include "base/text/text.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace binds_detail {

// Which store a console family's bindings live in.
enum class family {
    snes,      // keybinds.ini and config.ini [GamepadMap]
    keybinds,  // keybinds.ini only (gba and the families without a file)
    psx,       // the PS1 keybinds.ini and input.ini profiles
    n64,       // input.cfg and input.ini profiles
    nes,       // the NES keybinds.ini
    genesis,   // settings.ini
    game_boy,  // runtime_prefs.ini
};

family family_of(const launcher_model *model);

// What a page says of a change the game will not see: "Not saved: <path>
// cannot be written (<why>). The game keeps its old <what>.", the reason
// being the calling thread's last file failure.
void not_saved_text(char *out, size_t size, const char *path, const char *what);
// Actions a player of the family binds on the keyboard store (12, 10 for gba).
int keyboard_action_count(const launcher_model *model);
// The keybinds.ini action of each SNES controller page row (the rows of
// default_key_table).
extern const int kSnesRows[12];
// The keybinds.ini action of a controller page row, -1 for none.
int keyboard_action_of_row(const launcher_model *model, int row);

// The branches of the families with a file shared with a sibling runtime
// (PS1, N64, NES, Genesis, Game Boy); player numbers 1..8.
std::string family_file(const launcher_model *model);
std::string pad_file(const launcher_model *model);
void family_load(launcher_model *model);
void family_refresh(launcher_model *model, int player);
void family_set_key(launcher_model *model, int player, int action, int32_t code);
void family_set_keyboard_key(launcher_model *model, int player, int action, int slot, int32_t code);
void family_set_pad_input(launcher_model *model, int player, int action, int type, int code, int direction);
void family_reset_player(launcher_model *model, int player);

inline bool text_equals_nocase_n(const char *bytes, size_t length, const char *text)
{
    if (!bytes || !text || std::strlen(text) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char a = bytes[i], b = text[i];
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (char)(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

using launcher_detail::copy_cut;

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- The binding files shared with the sibling runtimes ----

enum class file_state { absent, read, unreadable };
// Reads a whole binding file (regular files under the common size cap).
// Only a missing file counts as empty; one that is there but cannot be read
// is "unreadable" and must not be written over.
file_state read_binding_file(const char *path, std::string &out);
// The file's lines: split at line feeds, a final line feed ends the last
// line, carriage returns before a line feed are dropped.
std::vector<std::string> split_lines(const std::string &text);
// Replaces the file with the text, unless it exists and cannot be read
// (the change then stays in memory). True when written.
bool write_binding_file(const char *path, const std::string &text);
bool write_binding_lines(const char *path, const std::vector<std::string> &lines);
// Calls f(head) for each line of the text, cut to its first limit bytes; the
// tail of a longer line is skipped, never read as a line of its own.
template <typename F> void for_each_line_head(const std::string &text, size_t limit, F f)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t n = end - pos;
        f(text.substr(pos, n > limit ? limit : n));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
}
// Trailing white space (and CR, LF) off, then leading white space.
std::string trim_text(const std::string &text);
std::string lower_text(std::string text);
// The name of a section line that starts with "[": what stands before its
// "]", or the rest of the line when it has none.
std::string section_name(const std::string &line);
// Leading blanks and tabs off.
std::string skip_blanks(const std::string &text);
// line, after leading blanks and tabs, is key, optional blanks and "=".
bool line_sets_key(const std::string &line, const std::string &key);

} // namespace binds_detail

#endif
