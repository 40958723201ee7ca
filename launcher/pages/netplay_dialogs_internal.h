// Helpers the netplay dialog files share.
#ifndef VENDREL_LAUNCHER_PAGES_NETPLAY_DIALOGS_INTERNAL_H
#define VENDREL_LAUNCHER_PAGES_NETPLAY_DIALOGS_INTERNAL_H

#include "launcher/model/model.h"
#include "launcher/window/window.h"

#include <stddef.h>
#include <stdint.h>

namespace netplay_dialogs_detail {

// The component's table when the model offers netplay, else null.
const netplay_host_ops *ops(const launcher_model *m);
// text cut to fit out (at most N - 1 bytes), always terminated.
template <size_t N> inline void cut_copy(char (&out)[N], const char *text)
{
    size_t n = 0;
    if (text)
        while (n + 1 < N && text[n])
            ++n;
    for (size_t i = 0; i < n; ++i)
        out[i] = text[i];
    out[n] = '\0';
}
// Decimal digits only, 1..65535.
bool port_text_valid(const char *text);
// A component text drawn as it is after the emoji display conversion (at
// most limit bytes of it).
void emoji_text(const char *text, size_t limit = 1024);
void emoji_text_in(launcher_color colour, const char *text, size_t limit = 1024);
// Opens the modal while open is set, centred on the viewport (width > 0:
// that wide) when it appears, auto-sized; a modal whose flag dropped closes.
// True while its body is to be drawn (then EndPopup follows).
bool modal_begin(const char *title, bool open, float width);
// Ends a modal's body; close clears its flag and closes it.
void modal_end(bool close, uint8_t *flag);
// An input that takes only the digits 0 to 9.
bool digits_input(const char *id, char *buffer, size_t size);

} // namespace netplay_dialogs_detail

#endif
