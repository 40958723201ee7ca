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
// Actions a player of the family binds on the keyboard store (12, 10 for gba).
int keyboard_action_count(const launcher_model *model);
// The keybinds.ini action of a controller page row, -1 for none.
int keyboard_action_of_row(const launcher_model *model, int row);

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

} // namespace binds_detail

#endif
