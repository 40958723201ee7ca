// The launcher window: backdrop, header with the page buttons, the rule,
// the page body, the footer and every modal dialog over the launcher; the
// credits page and the three confirmations live here too.
#include "launcher/pages/pages.h"
#include "launcher/window/window_internal.h"

#include "launcher/dialogs/dialogs.h"
#include "launcher/emoji/emoji.h"
#include "launcher/jobs/jobs.h"
#include "launcher/netplay/netplay_host_ops.h"
#include "launcher/pages/lobby_room.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Draws one frame of the launcher from the model and leaves nothing to redraw by hand: the next
// call reads the model again. The window entry point paints the backdrop, opens one window over
// the whole viewport and lets the lobby state correct the current page before anything reads it.
// Header, rule, body and footer then follow from top to bottom, each starting where the cursor was
// left. Dialogs come last, inside the same window, and open or close by flags. Buttons act by
// calling model functions, so page and flags are the state these parts share.
constexpr float kFooterHeight = 92.0f;
constexpr float kHeaderButtonWidth = 110.0f;
constexpr float kHeaderButtonHeight = 34.0f;
constexpr float kHeaderGap = 6.0f;

ImU32 colour(launcher_color c) { return colour_with_alpha(c, 1.0f); }

ImVec4 vec(launcher_color c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Returns a reference, so the fallback is a function static: it is built on the first call and
// outlives every caller.
const launcher_theme &published_theme()
{
    static const launcher_theme fallback = launcher_theme_for_family(nullptr);
    const launcher_theme *t = launcher_current_theme();
    return t ? *t : fallback;
}

bool loaded(const launcher_texture &t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Null when netplay is unavailable and also when no operations were supplied, so callers test the
// result; in_lobby dereferences it without a check.
const netplay_host_ops *netplay_ops(const launcher_model *m)
{
    return m->netplay_available ? m->netplay_host_ops : nullptr;
}

// In a lobby by the netplay operations' word, or, without that query, by
// the model's LAN lobby.
bool in_lobby(const launcher_model *m, const netplay_host_ops *ops)
{
    return ops->in_lobby ? ops->in_lobby(ops->context) != 0 : m->lan_lobby != 0;
}

// Runs each frame but acts only when lobby state and page disagree, so the settings reload and the
// resets happen on a change and not on every draw. In a lobby any other page is replaced by the
// lobby page; out of one, the lobby page falls back to the netplay page.
void route_lobby(launcher_model *m)
{
    const netplay_host_ops *ops = netplay_ops(m);
    if (!ops)
        return;
    bool lobby = in_lobby(m, ops);
    if (lobby && m->page != LAUNCHER_PAGE_LOBBY) {
        model_set_page(m, LAUNCHER_PAGE_LOBBY);
        lobby_match_settings_reload();
    } else if (!lobby && m->page == LAUNCHER_PAGE_LOBBY) {
        // The operations can report no lobby while the model's own flag is still set, so it is
        // cleared here together with the lobby's open panels.
        m->lan_lobby = 0;
        m->lobby_settings_open = 0;
        m->lobby_mods_open = 0;
        lobby_match_settings_reload();
        // Leaving a lobby, by the button or by the component's word,
        // forgets "Later" on Game ROM needed.
        lobby_rom_prompt_reset();
        model_set_page(m, LAUNCHER_PAGE_NETPLAY);
        m->connect_requested = 0;
    }
}

// Text at a multiple of the current font size, reported to the item dump.
void scaled_text(const char *text, float scale, launcher_color colour)
{
    // A null font keeps the current face and changes only its size.
    ImGui::PushFont(nullptr, ImGui::GetFontSize() * scale);
    launcher_text_colored(colour, text);
    ImGui::PopFont();
}

// The lobby page's header label: which listed features the match runs.
void lobby_mods_label(const launcher_model *m, char *out, size_t size)
{
    // Without a provider the label is a plain title; with one that lists nothing enabled it says
    // vanilla. Output is cut to fit the caller's buffer.
    const mod_provider *p = m->host.mod_provider;
    if (!p) {
        std::snprintf(out, size, "%s", "LOBBY");
        return;
    }
    int enabled = 0;
    char first[128] = "";
    // A provider without the count callback counts as zero features, which ends in the vanilla
    // label.
    int count = p->provider_feature_count ? p->provider_feature_count(p->context) : 0;
    for (int i = 0; i < count && p->provider_feature_get; ++i) {
        mod_feature_info info;
        // Cleared on each round so that fields the provider leaves unset read as zero and not as
        // the previous feature's values.
        std::memset(&info, 0, sizeof info);
        if (!p->provider_feature_get(p->context, i, &info) || !info.enabled || !mod_feature_visible(p, &info))
            continue;
        // The test sees the count before the increment, so only the first accepted feature is
        // copied. Its name has to be saved because info is gone after this round. With A, B and C
        // enabled the label becomes "Mods: A +2 more".
        if (enabled++ == 0)
            std::snprintf(first, sizeof first, "%s", info.name);
    }
    if (enabled == 0)
        std::snprintf(out, size, "%s", "Mods: vanilla match");
    else if (enabled == 1)
        std::snprintf(out, size, "Mods: %s", first);
    else
        std::snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

// One button of the header row, collected first and drawn later.
struct header_button {
    // Borrowed, not copied: the text must stay alive until the drawing loop has run.
    const char *label;
    float width;
    int action; // a page, or -1 for the player name
    bool enabled;
    // Shown on hover only while the button is disabled; may be null.
    const char *disabled_tip;
};

// Lays the row out against the right edge. The buttons are gathered before any is drawn because
// the first x depends on the total width. The lobby page shows a label in their place and returns
// early, so it has no Back button here.
void header_right(launcher_model *m, const launcher_theme &t, float row_top, float right)
{
    int page = m->page;
    bool netplay = netplay_ops(m) != nullptr;
    if (page == LAUNCHER_PAGE_LOBBY) {
        char label[256];
        lobby_mods_label(m, label, sizeof label);
        ImVec2 size = ImGui::CalcTextSize(label);
        // Centres the text on the height of a button: text 14 units high starts 10 below the row
        // top, (34 - 14) / 2.
        ImGui::SetCursorScreenPos(ImVec2(right - size.x, row_top + (kHeaderButtonHeight - size.y) * 0.5f));
        launcher_text_colored(t.link, label);
        return;
    }
    std::vector<header_button> buttons;
    const char *name_label = nullptr;
    if (page == LAUNCHER_PAGE_DASHBOARD) {
        buttons.push_back({"Settings", kHeaderButtonWidth, LAUNCHER_PAGE_SETTINGS, true, nullptr});
        if (m->host.mod_provider)
            buttons.push_back({"Mods", kHeaderButtonWidth, LAUNCHER_PAGE_MODS, model_can_change_mods(m) != 0,
                               "Please select a valid game disc first."});
        if (m->assist_tools_offered)
            buttons.push_back({"Assist Tools", kHeaderButtonWidth, LAUNCHER_PAGE_ASSIST_TOOLS, true, nullptr});
        if (m->credits_text && *m->credits_text)
            buttons.push_back({"Credits", kHeaderButtonWidth, LAUNCHER_PAGE_CREDITS, true, nullptr});
    } else {
        if (netplay && (page == LAUNCHER_PAGE_NETPLAY || page == LAUNCHER_PAGE_NETPLAY_MODE)) {
            // Static because the button list keeps a pointer to it and the drawing loop runs after
            // this block has ended. It is refilled on each draw of these pages.
            static char shown[256];
            emoji_text_substitute(netplay_display_name(m), shown, sizeof shown);
            name_label = shown[0] ? shown : "Set player name";
            buttons.push_back({name_label, 170.0f, -1, true, nullptr});
        }
        // The netplay and sign-in pages step back to the mode page; the mode page itself and the
        // remaining pages go to the dashboard.
        int back = page == LAUNCHER_PAGE_NETPLAY || page == LAUNCHER_PAGE_NETPLAY_SIGN_IN ? LAUNCHER_PAGE_NETPLAY_MODE
                                                                                          : LAUNCHER_PAGE_DASHBOARD;
        buttons.push_back({"< Back", kHeaderButtonWidth, back, true, nullptr});
    }
    float total = 0.0f;
    for (const header_button &b : buttons)
        total += b.width;
    // There is one gap fewer than buttons: four of 110 take 440 + 18 = 458 units. The size test
    // keeps the unsigned subtraction from wrapping on an empty list.
    total += kHeaderGap * (float)(buttons.size() > 0 ? buttons.size() - 1 : 0);
    float x = right - total;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const header_button &b = buttons[i];
        ImGui::SetCursorScreenPos(ImVec2(x, row_top));
        // The index goes into the ImGui id, so a player name that equals another button's label
        // still gets an id of its own.
        ImGui::PushID((int)i);
        ImGui::BeginDisabled(!b.enabled);
        bool pressed = ImGui::Button(b.label, ImVec2(b.width, kHeaderButtonHeight));
        ImGui::EndDisabled();
        ImGui::PopID();
        // ImGui reports no hover for a disabled item unless asked to. The query refers to the last
        // item submitted, so it has to come before any other widget.
        if (!b.enabled && b.disabled_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            launcher_tooltip(b.disabled_tip);
        if (pressed) {
            // Minus one is told from a page by its sign alone, so a page value must not be
            // negative.
            if (b.action < 0)
                player_name_prompt(m);
            else
                model_set_page(m, b.action);
        }
        x += b.width + kHeaderGap;
    }
}

// Draws the brand and title on the left, the button row on the right, and leaves the cursor at the
// left edge below the taller of the title block and the row.
void header_draw(launcher_model *m, const launcher_theme &t)
{
    ImVec2 start = ImGui::GetCursorScreenPos();
    float right = start.x + ImGui::GetContentRegionAvail().x;
    float fs = ImGui::GetFontSize();
    const launcher_textures &tex = g_launcher_textures;
    bool wordmark = loaded(tex.wordmark);
    const char *subtitle = m->host.console_label;
    // The 20 units match the box height given to the wordmark below; change both together. Without
    // a wordmark or subtitle there is no second line.
    float second_line = wordmark ? 20.0f : (subtitle && *subtitle ? fs : 0.0f);
    // The title block's height is worked out before it is drawn, since the brand to its left is
    // centred on it. With font size 16 and spacing 4, a subtitle gives 24.8 + 4 + 16 = 44.8.
    float block = fs * 1.55f + (second_line > 0.0f ? ImGui::GetStyle().ItemSpacing.y + second_line : 0.0f);

    if (loaded(tex.brand)) {
        bool mark = m->console && m->console->brand_image;
        ImVec2 box = mark ? ImVec2(130.0f, 32.0f) : ImVec2(44.0f, 33.0f);
        // A brand box taller than the text gives a negative offset, which is clamped so the image
        // never rises above the header's top.
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max(0.0f, (block - box.y) * 0.5f)));
        texture_fit_draw(tex.brand, box.x, box.y);
        ImGui::SameLine(0.0f, 12.0f);
        // SameLine supplies the x after the image, but its y follows the image's line. The y is
        // set back so the title starts at the top of the header.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
    }
    ImGui::BeginGroup();
    scaled_text(m->host.display_name ? m->host.display_name : "(null)", 1.55f, t.text);
    if (wordmark)
        texture_fit_draw(tex.wordmark, 240.0f, 20.0f);
    else if (subtitle && *subtitle)
        launcher_text_colored(t.text_muted, subtitle);
    ImGui::EndGroup();
    // After EndGroup the last item is the whole title group. Its rectangle must be read before
    // header_right submits further items.
    float below = std::max(ImGui::GetItemRectMax().y, start.y + kHeaderButtonHeight);

    header_right(m, t, start.y, right);
    ImGui::SetCursorScreenPos(ImVec2(start.x, below));
}

// The rule under the header: the link colour fading to the right, with a
// glow under its left half.
void header_rule(const launcher_theme &t)
{
    // ImGui adds ItemSpacing.y after an item, so it is taken off to leave exactly 8 units: with
    // spacing 4, a dummy of 4 plus 4.
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    ImVec2 p1(p0.x + width, p0.y + 2.0f);
    ImDrawList *list = ImGui::GetWindowDrawList();
    // Drawn before the rule so that the line lies on top of its glow.
    draw_soft_glow(list, p0, ImVec2(p0.x + width * 0.5f, p1.y), 1.0f, t.link, 0.6f, 4);
    ImU32 left = colour_with_alpha(t.link, 0.9f), right = colour_with_alpha(t.link, 0.15f);
    // Corners run clockwise from the upper left, so left, right, right, left gives a horizontal
    // fade.
    list->AddRectFilledMultiColor(p0, p1, left, right, right, left);
    // Draw list calls take up no layout space, so the rule's area is reserved by hand.
    ImGui::Dummy(ImVec2(width, 2.0f));
    // Two spacings come off, one added after the rule's item and one after this dummy. With
    // spacing 4 that is 4 + 4 + 4 = 12 units below the rule.
    ImGui::Dummy(ImVec2(0.0f, 12.0f - 2.0f * ImGui::GetStyle().ItemSpacing.y));
}

void credits_page_draw(launcher_model *m, const launcher_theme &t)
{
    if (ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Borders)) {
        section_heading_draw("CREDITS");
        ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text));
        launcher_text_wrapped(m->credits_text && *m->credits_text ? m->credits_text
                                                                  : "Credits have not been supplied for this title.");
        ImGui::PopStyleColor();
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
}

// Picks the drawing function by the model's page at this moment, after the header has handled its
// buttons. An unknown page leaves the body empty.
void body_draw(launcher_model *m, const launcher_theme *t, int width)
{
    switch (m->page) {
    case LAUNCHER_PAGE_DASHBOARD:
        dashboard_page_draw(m, t, width);
        break;
    case LAUNCHER_PAGE_SETTINGS:
        settings_page_draw(m, t);
        break;
    case LAUNCHER_PAGE_CONTROLLER:
        // This page is drawn by a section row looked up by name; if the row or its draw function
        // is absent the body stays blank.
        if (const launcher_section *row = section_find(section_list_for_page(m, 2), "controller_config", m))
            if (row->draw)
                row->draw(m, t);
        break;
    case LAUNCHER_PAGE_NETPLAY:
        netplay_page_draw(m, t);
        break;
    case LAUNCHER_PAGE_MODS:
        mods_page_draw(m, t);
        break;
    case LAUNCHER_PAGE_ASSIST_TOOLS:
        assist_tools_page_draw(m, t);
        break;
    case LAUNCHER_PAGE_CREDITS:
        credits_page_draw(m, *t);
        break;
    case LAUNCHER_PAGE_LOBBY:
        lobby_page_draw(m, t);
        break;
    case LAUNCHER_PAGE_NETPLAY_MODE:
        netplay_mode_page_draw(m, t);
        break;
    case LAUNCHER_PAGE_NETPLAY_SIGN_IN:
        sign_in_page_draw(m, t);
        break;
    default:
        break;
    }
}

// Applies to the next window begun, so it must directly precede that call. The half pivot puts the
// window's middle, not its corner, on the viewport centre, and it is applied every frame so a
// change of size keeps it centred.
void centre_next_window()
{
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

void fmv_confirmation(launcher_model *m, const launcher_theme &t)
{
    if (!modal_popup_begin("Optimize FMV Playback?", m->fmv_optimize_prompt != 0))
        return;
    // The popup sizes itself to its content, so the text needs a fixed wrap width; otherwise there
    // would be no edge to wrap at.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    launcher_text_wrapped("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video "
                          "window open \xE2\x80\x94 do not close or interact with it), then rebuild the game with "
                          "those profiles. Existing generated C is reused; the setup wizard is not run.");
    ImGui::PushStyleColor(ImGuiCol_Text, vec(t.warning));
    launcher_text_wrapped("Expect several minutes. Keep this launcher open until training finishes, then the "
                          "optimized binary relaunches.");
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, vec(t.text_muted));
    launcher_text_wrapped("Each peer may run this independently for rollback netplay. Digests must still match.");
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Start training", ImVec2(160.0f, 32.0f)))
        model_start_fmv_optimize_job(m);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100.0f, 32.0f)))
        model_cancel_fmv_optimize_prompt(m);
    // The buttons do not close the popup themselves. It closes in this frame if the model call
    // cleared the flag, and stays open if the flag is still set.
    if (!m->fmv_optimize_prompt)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The built-in browser in its own modal, unless the setup wizard holds it.
// Accepting or cancelling closes the popup from inside the browser.
void browser_modal(launcher_model *m, const launcher_theme *t)
{
    const char *id = "##builtin_picker_modal";
    // Taken once, before drawing, and used for opening as well as for the choice below.
    bool shown = g_file_browser.open && !g_file_browser.in_setup_wizard;
    // Opened only if it is not open yet, as this runs every frame.
    if (shown && !ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    centre_next_window();
    // A height of zero lets the window fit its content.
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
        return;
    // The popup can still be open after the browser was closed elsewhere or handed to the setup
    // wizard; it is then dismissed without drawing the browser.
    if (shown)
        file_browser_draw(m, t, true);
    else
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// A two-button confirmation: Cancel, then the action.
void two_button_confirmation(const char *title, bool open, const char *text, float action_width,
                             const char *action_label, launcher_model *m, void (*cancel)(launcher_model *),
                             void (*confirm)(launcher_model *))
{
    // A false result means no popup was begun, so EndPopup must not be called.
    if (!modal_popup_begin(title, open))
        return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    launcher_text_wrapped(text);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    // The callback has to clear the flag that feeds the open argument. Closing the popup alone is
    // not enough, because modal_popup_begin would open it again on the next frame.
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(action_label, ImVec2(action_width, 0.0f))) {
        confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Calls the dialogs every frame, open or not, since each one shown here decides from its own state
// whether to appear.
void dialogs_draw(launcher_model *m, const launcher_theme *t, int width, int height)
{
    const launch_preparation_job *job = prep_job_published();
    // While a published preparation job runs, no dialog is drawn at all. The pointer may be null
    // when there is no job.
    if (job && job->running)
        return;
    setup_wizard_draw(m, t, width, height);
    bios_rebuild_prompt_draw(m, t);
    bios_selection_prompt_draw(m, t);
    fmv_confirmation(m, *t);
    browser_modal(m, t);
    two_button_confirmation("Skip the launcher on boot?", m->skip_launcher_prompt != 0,
                            "The launcher will no longer appear - the game boots straight in. Run with "
                            "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.",
                            140.0f, "Skip on Boot", m, model_cancel_skip_launcher_prompt, model_confirm_skip_launcher);
    player_name_dialog_draw(m, t);
    network_settings_dialog_draw(m, t);
    host_lobby_dialog_draw(m, t);
    join_password_dialog_draw(m, t);
    join_direct_dialog_draw(m, t);
    automatch_dialog_draw(m, t);
    ignored_blocked_dialog_draw(m, t);
    report_message_dialog_draw(m, t);
    two_button_confirmation("Restore default settings?", m->restore_defaults_prompt != 0,
                            "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                            "and save states are not changed.",
                            150.0f, "Restore Defaults", m, model_cancel_restore_defaults, model_restore_defaults);
}

} // namespace

void launcher_text_wrapped(const char *text)
{
    // A negative wrap position means wrapping is off. Only then is one pushed, so a caller's own
    // width, such as the 460 units in the confirmations, is kept. The answer is stored because the
    // push changes the value tested, and a second test would skip the pop. The context check comes
    // first as GetCurrentWindow needs one.
    bool own = ImGui::GetCurrentContext() && ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f;
    if (own)
        ImGui::PushTextWrapPos(0.0f);
    launcher_text(text);
    if (own)
        ImGui::PopTextWrapPos();
}

void launcher_tooltip(const char *text)
{
    // EndTooltip may only be called when BeginTooltip returned true.
    if (ImGui::BeginTooltip()) {
        launcher_text(text);
        ImGui::EndTooltip();
    }
}

// Two gradients, the accent band at the top and, when the theme asks, a
// scanline every third unit.
void launcher_backdrop_draw(float x, float y, float width, float height)
{
    // Uses the published theme and takes none as a parameter, so a theme passed to
    // launcher_window_draw has no effect on the backdrop.
    const launcher_theme &t = published_theme();
    // This list is drawn behind all windows, and the launcher window has no background of its own,
    // so it shows through.
    ImDrawList *list = ImGui::GetBackgroundDrawList();
    ImVec2 p0(x, y);
    ImVec2 p1(x + width, y + height);
    // The two gradients meet here at 42 percent of the height: 420 units down in a window 1000
    // high. Both use the same colour at this line, so no seam shows.
    float mid = p0.y + height * 0.42f;
    ImU32 bg = colour(t.background), bg_mid = colour(t.background_mid);
    list->AddRectFilledMultiColor(p0, ImVec2(p1.x, mid), bg, bg, bg_mid, bg_mid);
    list->AddRectFilledMultiColor(ImVec2(p0.x, mid), p1, bg_mid, bg_mid, bg, bg);
    launcher_color band = t.accent;
    band.a *= 0.10f;
    // Keeps the accent's red, green and blue and drops only the alpha, so the band fades out
    // without shifting towards black.
    launcher_color clear = t.accent;
    clear.a = 0.0f;
    list->AddRectFilledMultiColor(p0, ImVec2(p1.x, p0.y + 90.0f), colour(band), colour(band), colour(clear), colour(clear));
    if (t.scanlines) {
        ImU32 line = colour(t.scanline);
        // Each line is 1 unit thick with 2 left free: a height of 9 gets lines at 0, 3 and 6.
        for (float row = p0.y; row < p1.y; row += 3.0f)
            list->AddRectFilled(ImVec2(p0.x, row), ImVec2(p1.x, row + 1.0f), line);
    }
}

// Must run inside an ImGui frame. A null model draws nothing, and a null theme falls back to the
// published one. The width and height are only passed on to the pages and dialogs; the window
// itself takes its size from the viewport.
extern "C" void launcher_window_draw(launcher_model *model, const launcher_theme *theme, int width, int height)
{
    if (!model)
        return;
    if (!theme)
        theme = &published_theme();
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    launcher_backdrop_draw(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
    // Needed only while Begin runs. It is popped straight afterwards so that child windows and
    // popups keep their normal border.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();

    // Comes before the header so that header and body both see the corrected page in this same
    // frame.
    if (model->netplay_available)
        route_lobby(model);
    header_draw(model, *theme);
    header_rule(*theme);

    // The body gets what the footer leaves, but at least 80 units: 600 left gives 508, while 150
    // gives 80 and pushes the footer past the bottom edge.
    float body = std::max(80.0f, ImGui::GetContentRegionAvail().y - kFooterHeight);
    float left = ImGui::GetCursorScreenPos().x;
    if (ImGui::BeginChild("body", ImVec2(0.0f, body), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground))
        body_draw(model, theme, width);
    ImGui::EndChild();
    // The footer starts right under the body, so both fill the window.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetItemRectMax().y));

    // The height is the same constant that was taken off the body above, which makes the two fit
    // together.
    footer_draw(model, theme, kFooterHeight);
    // Stays before End so that the popups are opened and begun under this window's id stack.
    dialogs_draw(model, theme, width, height);
    ImGui::End();
}

// Opens, centres and begins a modal that follows a flag. On true the popup is begun and the caller
// must call EndPopup; on false the caller must not.
bool modal_popup_begin(const char *title, bool open, float width, ImGuiCond centring)
{
    if (open && !ImGui::IsPopupOpen(title))
        ImGui::OpenPopup(title);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), centring, ImVec2(0.5f, 0.5f));
    // Without a positive width the popup sizes itself to its content. A given width is applied
    // only when the popup appears.
    if (width > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    // The flag was cleared while the popup was still open. Begin has already succeeded at this
    // point, so it must be matched by EndPopup here before returning false.
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}
