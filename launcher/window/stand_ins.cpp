/*
 * The launcher pieces the frame loop and run_window call that other parts of
 * the launcher provide and that are not in this build yet: the page bodies
 * (each draws its page's name; the dashboard also the game card), the
 * battery save panel, the pages' dialogs, the model's mods-page operations. Each does the least that is honest; each
 * goes when its own part lands.
 */
#include "launcher/pages/pages.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "base/text/text.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/controller.h"
#include "launcher/pages/lobby_room.h"
#include "launcher/pages/netplay_pages.h"
#include "mods/mod_provider.h"

#include <imgui.h>

#include <cstring>

namespace {

const char *page_name(int page)
{
    static const char *const kNames[] = {"Dashboard", "Settings", "Controller", "Netplay",  "Mods",
                                         "Assist tools", "Credits", "Lobby", "Netplay mode", "Sign in"};
    return page >= 0 && page < 10 ? kNames[page] : "Dashboard";
}

// A page body that is not built yet: its name in the link colour.
void page_stand_in(const launcher_model *model, const launcher_theme *theme, int page)
{
    if (model && theme)
        launcher_text_colored(theme->link, page_name(page));
}

} // namespace

extern "C" {


// Sections of later pages the settings pages call.

} // extern "C"

// Page bodies and dialogs of the pages that are not built yet.
void network_settings_dialog_draw(launcher_model *, const launcher_theme *) {}
void host_lobby_dialog_draw(launcher_model *, const launcher_theme *) {}
void join_password_dialog_draw(launcher_model *, const launcher_theme *) {}
void join_direct_dialog_draw(launcher_model *, const launcher_theme *) {}
void automatch_dialog_draw(launcher_model *, const launcher_theme *) {}
void ignored_blocked_dialog_draw(launcher_model *, const launcher_theme *) {}
void report_message_dialog_draw(launcher_model *, const launcher_theme *) {}

// The player menu over a name in the netplay views.
void player_menu_draw(launcher_model *, const launcher_theme *, const char *, const char *, const char *) {}
