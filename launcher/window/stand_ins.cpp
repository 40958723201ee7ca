/*
 * The launcher pieces the frame loop and run_window call that other parts of
 * the launcher provide and that are not in this build yet: the page bodies
 * (each draws its page's name; the dashboard also the game card), the cover
 * gallery, the battery save panel, the pages' dialogs, the model's mods-page
 * operations. Each does the least that is honest; each
 * goes when its own part lands.
 */
#include "launcher/pages/pages.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include "base/text/text.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/controller.h"
#include "launcher/pages/netplay_pages.h"
#include "mods/mod_provider.h"

#include <imgui.h>

#include <cstring>

namespace {

int g_mods_selected_feature;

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

void memcard_manager_draw(launcher_model *, const launcher_theme *) {}
void transfer_pak_panel_draw(launcher_model *, const launcher_theme *, int) {}

int model_mods_selected_feature(const launcher_model *) { return g_mods_selected_feature; }
void model_set_mods_selected_feature(launcher_model *, int index) { g_mods_selected_feature = index; }

// Sections of later pages the settings pages call.
int section_tpak_visible(const launcher_model *) { return 0; }
void section_tpak_draw(launcher_model *, const launcher_theme *) {}
void memcard_slot_draw(launcher_model *, const launcher_theme *, int) {}
void quick_mods_draw(launcher_model *) {}
int mod_feature_visible(const mod_provider *provider, const mod_feature_info *feature)
{
    if (!feature)
        return 0;
    if (!feature->engine_owned)
        return 1;
    return (!provider || !provider->engine_features_locked) && feature->enabled ? 1 : 0;
}
void mod_option_row_draw(launcher_model *, const mod_feature_info *, const mod_option_info *) {}

} // extern "C"

void cover_gallery_draw(launcher_model *, const launcher_theme *, float height)
{
    cover_image_draw(g_launcher_textures.cover, height, ImGui::GetContentRegionAvail().x);
}

// Page bodies and dialogs of the pages that are not built yet.
void mods_page_draw(launcher_model *model, const launcher_theme *theme)
{
    page_stand_in(model, theme, LAUNCHER_PAGE_MODS);
    if (model && model->status_text[0])
        launcher_text_colored(theme->warning, model->status_text);
}
void netplay_page_draw(launcher_model *model, const launcher_theme *theme)
{
    page_stand_in(model, theme, LAUNCHER_PAGE_NETPLAY);
}
void lobby_page_draw(launcher_model *model, const launcher_theme *theme)
{
    page_stand_in(model, theme, LAUNCHER_PAGE_LOBBY);
}
void netplay_mode_page_draw(launcher_model *model, const launcher_theme *theme)
{
    page_stand_in(model, theme, LAUNCHER_PAGE_NETPLAY_MODE);
}
void sign_in_page_draw(launcher_model *model, const launcher_theme *theme)
{
    page_stand_in(model, theme, LAUNCHER_PAGE_NETPLAY_SIGN_IN);
}
void lobby_side_panel_draw(launcher_model *, const launcher_theme *, float, float, float, float, float) {}
const char *netplay_display_name(const launcher_model *model)
{
    return model ? model->player_name : "";
}
void player_name_prompt(launcher_model *) {}
void player_name_dialog_draw(launcher_model *, const launcher_theme *) {}
