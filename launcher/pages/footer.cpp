// The footer bar under the page body: the page's options on the left, QUIT
// GAME or NETPLAY and PLAY (RESUME in a running game) on the right.
#include "launcher/pages/pages.h"

#include "launcher/emoji/emoji.h"
#include "launcher/netplay/lobby.h"
#include "launcher/pages/netplay_dialogs.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {

// Draws the bar at the bottom of the launcher each frame and turns its buttons into changes to the
// model. footer_draw works out one vertical position for the buttons, draws the left-hand options,
// then chooses the rest by page: the lobby panel, the netplay bar or the PLAY side. Whether PLAY
// is enabled is worked out in right_side, while the reason shown when it is disabled is worked out
// separately in play_refusal, so a new condition has to be added to both. The netplay bar reads
// the automatch queue once into a record that its wide and narrow layouts share.
constexpr float kButtonHeight = 46.0f;
constexpr float kPlayWidth = 210.0f;
constexpr float kSideWidth = 170.0f;

bool netplay_available(const launcher_model *m) { return m->netplay_available != 0; }

// Every state but 0 and 3 passes, so state 2, which the game card labels as verified with
// warnings, is enough here.
bool disc_verified(const launcher_model *m)
{
    int state = m->disc_info.acceptance_state;
    return state != 0 && state != 3;
}

// Why PLAY is disabled, for its tooltip. problem is set when the content's
// problem text goes with the verification status.
void play_refusal(const launcher_model *m, char *out, size_t size, bool *problem)
{
    *problem = false;
    // A null or empty noun from the host falls back to "ROM".
    const char *noun = m->host.content_noun && *m->host.content_noun ? m->host.content_noun : "ROM";
    const char *bios_name = model_bios_name(m);
    // The first matching cause wins: a named BIOS that is still needed comes first, then content
    // problems. The last branch is reached only when the host uses a BIOS that is not verified.
    if (bios_name && model_needs_bios(m)) {
        std::snprintf(out, size, "Select the %s first", bios_name);
    } else if (!m->host.uses_bios || m->bios_verified) {
        // A size text of "--" counts as no valid content even when something is selected.
        if (!m->content_selected || std::strcmp(m->content_size_text, "--") == 0)
            std::snprintf(out, size, "Select a valid %s first", noun);
        else if (m->console && m->console->disc_based == 1 && !disc_verified(m))
            std::snprintf(out, size, "Select a verified %s first", noun);
        else if (m->job_running)
            std::snprintf(out, size, "%s", "Wait for the current setup job to finish");
        else if (m->content_detail[0])
            *problem = true;
        else
            std::snprintf(out, size, "Select a valid %s first", noun);
    } else {
        std::snprintf(out, size, "%s", "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    }
}

void play_tooltip(const launcher_model *m)
{
    char text[256];
    bool problem = false;
    play_refusal(m, text, sizeof text, &problem);
    // play_refusal writes nothing to text when it sets problem, so text may be read only on this
    // path.
    if (!problem) {
        launcher_tooltip(text);
        return;
    }
    char status[128];
    model_verify_status_text(m, status, sizeof status);
    if (ImGui::BeginTooltip()) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
        launcher_text(status);
        launcher_text(m->content_detail);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void play_pressed(launcher_model *m)
{
    // BIOS preparation comes before patching and launching; the return means this press does
    // neither.
    if (model_play_needs_bios_prepare(m)) {
        model_show_bios_prompt(m);
        return;
    }
    // The launch gate is reached only when the patch step succeeds. After a failure the page
    // changes only if the host offers a patch and the user has it enabled; otherwise the press
    // ends here.
    if (model_apply_rom_patch(m))
        launch_gate(m);
    else if (m->host.rom_patch_offered && m->working_settings.rom_patch_enabled)
        model_set_page(m, LAUNCHER_PAGE_MODS); // the patch message shows there
}

// Backspace or the pad's right face or Start button focuses the first
// right-hand button, unless something else has the input.
bool focus_shortcut()
{
    // Without this test, Backspace typed into a text field would also move the focus to the
    // footer.
    if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    // The false arguments turn key repeat off, so holding a key asks for focus once.
    return ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
           ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
}

void left_side(launcher_model *m, float left, float mid)
{
    if (m->page == LAUNCHER_PAGE_DASHBOARD) {
        // Centres the checkbox against the taller buttons: with a frame height of 26 it sits (46 -
        // 26) / 2 = 10 pixels below mid.
        ImGui::SetCursorScreenPos(ImVec2(left, mid + (kButtonHeight - ImGui::GetFrameHeight()) * 0.5f));
        // ImGui flips only this local copy; the stored setting changes through
        // model_toggle_skip_launcher, and the copy is read afresh next frame.
        bool skip = m->working_settings.SkipLauncher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip))
            model_toggle_skip_launcher(m);
        const launcher_host_config &h = m->host;
        // The label and the getter are both required, the setter is not. Without a setter a click
        // has no lasting effect, because the box is filled from the getter each frame.
        if (h.update_toggle_label && h.update_toggle_get) {
            ImGui::SameLine(0.0f, 28.0f);
            bool on = h.update_toggle_get() != 0;
            if (ImGui::Checkbox(h.update_toggle_label, &on) && h.update_toggle_set)
                h.update_toggle_set(on ? 1 : 0);
            if (h.update_toggle_hint && ImGui::IsItemHovered())
                launcher_tooltip(h.update_toggle_hint);
        }
    } else if (m->page == LAUNCHER_PAGE_SETTINGS && model_has_default_settings(m)) {
        ImGui::SetCursorScreenPos(ImVec2(left, mid + 6.0f));
        if (ImGui::Button("Restore Defaults", ImVec2(150.0f, 34.0f)))
            model_ask_restore_defaults(m);
    }
}

void right_side(launcher_model *m, float left, float width, float mid)
{
    // Read once and given to the leftmost button drawn: QUIT GAME or NETPLAY if there is one,
    // otherwise PLAY.
    bool focus = focus_shortcut();
    float r = left + width - kPlayWidth;
    bool in_game = m->host.in_game != 0;
    int page = m->page;
    // The page test is a range over the page constants, so reordering them changes which pages
    // offer NETPLAY. A running game shows QUIT GAME on any page that reaches this function.
    if (in_game || (netplay_available(m) && page >= LAUNCHER_PAGE_DASHBOARD && page <= LAUNCHER_PAGE_CONTROLLER)) {
        ImGui::SetCursorScreenPos(ImVec2(r - kSideWidth - 12.0f, mid));
        if (focus)
            ImGui::SetKeyboardFocusHere();
        // Cleared so that PLAY does not take the focus back from the button just drawn.
        focus = false;
        if (in_game) {
            if (ImGui::Button("QUIT GAME", ImVec2(kSideWidth, kButtonHeight)))
                m->action = MODEL_ACTION_QUIT;
        } else if (ImGui::Button("NETPLAY", ImVec2(kSideWidth, kButtonHeight))) {
            model_set_page(m, LAUNCHER_PAGE_NETPLAY_MODE);
        }
    }
    if (page == LAUNCHER_PAGE_NETPLAY_MODE)
        return;
    ImGui::SetCursorScreenPos(ImVec2(r, mid));
    if (focus)
        ImGui::SetKeyboardFocusHere();
    // PLAY also stays enabled when only BIOS preparation is outstanding, because play_pressed then
    // opens the BIOS prompt instead of launching.
    bool enabled = model_can_play(m) || model_play_needs_bios_prepare(m);
    bool pressed = accent_button("##play", in_game ? "RESUME" : "PLAY", kPlayWidth, kButtonHeight, enabled ? 1 : 0, 1);
    ImGui::SetItemDefaultFocus();
    if (pressed) {
        play_pressed(m);
    } else if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // A disabled item reports neither hover nor clicks by default, hence AllowWhenDisabled
        // above and the direct mouse test below, which lets a click on the greyed button open the
        // wizard.
        play_tooltip(m);
        if (m->host.codegen_available && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            m->setup_open = 1; // the setup wizard opens
    }
}

// The lobby browser's automatch control: its label, tooltip and whether it
// may be pressed, from the component's queue state.
struct automatch_control {
    char label[96];
    const char *tip;
    bool enabled;
    bool queued;
    int waiting;
};

automatch_control automatch_control_for(const launcher_model *m)
{
    automatch_control c{};
    // Without netplay o is null, and each callback is tested before it is called, so every missing
    // piece reads as 0 or not offered.
    const netplay_host_ops *o = netplay_available(m) ? m->netplay_host_ops : nullptr;
    bool known = o && o->automatch_offered;
    bool offered = known && o->automatch_offered(o->context) != 0;
    int state = o && o->automatch_state ? o->automatch_state(o->context) : 0;
    // State 1 means waiting in the queue; 2 and 3 both mean a match offer is waiting for an
    // answer.
    c.queued = state == 1;
    bool offer_pending = state == 2 || state == 3;
    c.waiting = o && o->queue_waiting ? o->queue_waiting(o->context) : 0;
    int seconds = o && o->queue_seconds ? o->queue_seconds(o->context) : 0;
    if (seconds < 0)
        seconds = 0;
    // The queue time is shown as minutes and padded seconds: 125 seconds gives 2:05. Negative
    // times were raised to 0 above, so no minus sign can appear.
    char text[96];
    if (c.queued)
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
    emoji_text_substitute(text, c.label, sizeof c.label);
    // The most basic obstacle is tested first: no support in the build, then none on the server,
    // then an unanswered offer. Only after those does the tip describe the queue.
    if (!known)
        c.tip = "This build has no automatch support yet";
    else if (!offered)
        c.tip = "This lobby server does not offer automatch";
    else if (offer_pending)
        c.tip = "Answer the match offer to continue";
    else if (c.queued)
        c.tip = c.waiting > 0 ? "Others are waiting in this queue - click to leave"
                              : "Nobody else is waiting yet - click to leave";
    else
        c.tip = "Queue for a match against anyone else waiting";
    // Being queued does not disable the control, since pressing it again is how the user leaves
    // the queue.
    c.enabled = offered && !offer_pending;
    return c;
}

const char kRefreshTip[] = "Reload server lobbies and rescan LAN/Direct IP";

void netplay_footer_menu(launcher_model *m, const automatch_control &a, float left, float mid)
{
    ImGui::SetCursorScreenPos(ImVec2(left, mid));
    if (ImGui::Button("Actions##np_footer", ImVec2(160.0f, kButtonHeight)))
        ImGui::OpenPopup("##netplay_footer_menu");
    // EndPopup may be called only when BeginPopup returned true, so a closed menu has to return
    // here.
    if (!ImGui::BeginPopup("##netplay_footer_menu"))
        return;
    if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f))) {
        if (ImGui::Selectable("Host Lobby"))
            host_lobby_action(m);
        if (ImGui::Selectable("Network Settings"))
            network_settings_action(m);
        if (ImGui::Selectable("Refresh"))
            lobby_browser_refresh(m);
        if (ImGui::IsItemHovered())
            launcher_tooltip(kRefreshTip);
        if (m->play_mode == 1) {
            if (ImGui::Selectable("Join Direct")) {
                m->join_direct_open = 1;
                ImGui::CloseCurrentPopup();
            }
        } else {
            // While queued this passes 1, matching the tip that offers to leave; otherwise it
            // passes 0.
            if (ImGui::Selectable(a.label, false, a.enabled ? 0 : ImGuiSelectableFlags_Disabled) && a.enabled)
                automatch_action(m, a.queued ? 1 : 0);
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                launcher_tooltip(a.tip);
        }
    }
    // Unlike EndPopup, EndChild is required whatever BeginChild returned, so it stays outside the
    // if.
    ImGui::EndChild();
    ImGui::EndPopup();
}

void netplay_footer_bar(launcher_model *m, const launcher_theme *t, float left, float mid, float width)
{
    automatch_control a = automatch_control_for(m);
    // The wide row needs 190 + 10 + 170 + 10 + 120 = 500 pixels on the left and 190 on the right,
    // 690 in all. At 708 that leaves an 18-pixel gap; anything narrower gets the menu. Widening a
    // button means raising this limit.
    if (width < 708.0f) {
        netplay_footer_menu(m, a, left, mid);
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(left, mid));
    if (accent_button("##np_host", "Host Lobby", 190.0f, kButtonHeight, 1, 0))
        host_lobby_action(m);
    ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button("Network Settings", ImVec2(170.0f, kButtonHeight)))
        network_settings_action(m);
    ImGui::SameLine(0.0f, 10.0f);
    if (ImGui::Button("Refresh", ImVec2(120.0f, kButtonHeight)))
        lobby_browser_refresh(m);
    if (ImGui::IsItemHovered())
        launcher_tooltip(kRefreshTip);
    float right = left + width - 190.0f;
    ImGui::SetCursorScreenPos(ImVec2(right, mid));
    if (m->play_mode == 1) {
        if (ImGui::Button("Join Direct", ImVec2(190.0f, kButtonHeight)))
            m->join_direct_open = 1;
        return;
    }
    if (accent_button("##np_automatch", a.label, 190.0f, kButtonHeight, a.enabled ? 1 : 0, 0))
        automatch_action(m, a.queued ? 1 : 0);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        launcher_tooltip(a.tip);
    // The count is centred under the button: text 60 wide starts (190 - 60) / 2 = 65 pixels in, 2
    // pixels below the button's lower edge.
    if (a.queued) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
        float w = ImGui::CalcTextSize(waiting).x;
        ImGui::SetCursorScreenPos(ImVec2(right + (190.0f - w) * 0.5f, mid + kButtonHeight + 2.0f));
        launcher_text_colored(t->text_muted, waiting);
    }
}

} // namespace

void footer_draw(launcher_model *model, const launcher_theme *theme, float height)
{
    if (!model || !theme)
        return;
    ImVec2 corner = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    float left = corner.x, top = corner.y;
    // Centres the buttons in the space under the 1.5-pixel top line. A height of 76 gives (76 -
    // 1.5 - 46) / 2 + 1.5 = 15.75 below top, which leaves 14.25 free beneath them.
    float mid = (height - 1.5f - kButtonHeight) / 2.0f + top + 1.5f;

    ImU32 faint = colour_with_alpha(theme->border, 0.2f), strong = colour_with_alpha(theme->link, 0.7f);
    // The four colours run clockwise from the upper left corner, so the line goes from faint on
    // the left to strong on the right.
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(corner, ImVec2(left + width, top + 1.5f), faint, strong, strong,
                                                        faint);
    left_side(model, left, mid);
    if (model->page == LAUNCHER_PAGE_LOBBY)
        lobby_side_panel_draw(model, theme, left, top, mid, kButtonHeight, width);
    else if (model->page == LAUNCHER_PAGE_NETPLAY) {
        // A build without netplay shows nothing of it, even here.
        if (netplay_available(model))
            netplay_footer_bar(model, theme, left, mid, width);
    }
    else
        right_side(model, left, width, mid);
    // The bar keeps its height whatever was drawn in it.
    ImGui::SetCursorScreenPos(corner);
    // The widgets above were placed at absolute positions, so the layout learns the bar's size
    // from this item.
    ImGui::Dummy(ImVec2(width, height));
}
