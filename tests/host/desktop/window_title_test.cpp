// The game window's title when the desktop main did not choose one: the
// descriptor's title, else its display name with " (Recompiled)".
#include "host/desktop/game_run.h"

#include <gtest/gtest.h>

TEST(GameWindowTitle, TheDescriptorNamesTheWindow)
{
    struct row {
        const char *title, *display_name, *want;
    } rows[] = {
        {"Quarnel in Skarrow", "Quarnel", "Quarnel in Skarrow"},
        {nullptr, "Quarnel", "Quarnel (Recompiled)"},
        {"", "Quarnel", "Quarnel (Recompiled)"},
    };
    for (const row &r : rows) {
        vendrel_desktop_descriptor d = {};
        d.title = r.title;
        d.display_name = r.display_name;
        char out[128] = "x";
        desktop_window_title(&d, out, sizeof out);
        EXPECT_STREQ(out, r.want);
    }
    char small[8];
    vendrel_desktop_descriptor d = {};
    d.display_name = "Quarnel";
    desktop_window_title(&d, small, sizeof small);
    EXPECT_STREQ(small, "Quarnel") << "cut to the buffer";
}
