// The netplay mode page (LAN / Direct IP or online), the sign-in page that
// waits for the Discord sign-in online play needs, and the Player Name
// dialog with its sign-in box.
#include "launcher/pages/netplay_pages.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include "base/text/text.h"
#include "launcher/emoji/emoji.h"
#include "launcher/netplay/lobby.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using pages_detail::gap;
using pages_detail::v4;

const char k_connecting[] = "Connecting to lobby server\xE2\x80\xA6";
const char k_find_players[] =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
const char k_name_refused[] = "That name can't be used. Please pick another one.";

// When the "waiting" sign-in state was first seen on the mode page and on
// the sign-in page; negative: not waiting.
double g_mode_wait_since = -1.0;
double g_sign_in_wait_since = -1.0;
// The lobby browser has been shown once in this process.
bool g_browser_opened;

// Null as well when netplay is switched off on the model, even if a table pointer is set, so
// callers need to test only the result.
const netplay_host_ops *ops_of(const launcher_model *m)
{
    return m && m->netplay_available ? m->netplay_host_ops : nullptr;
}

// As the pages below use it: 1 is waiting, 2 signed in, 3 failed with an error to show. A missing
// table or slot reads as 0, which the pages treat as not signed in.
int sign_in_state(const netplay_host_ops *ops)
{
    return ops && ops->sign_in_state ? ops->sign_in_state(ops->context) : 0;
}

bool sign_in_usable(const netplay_host_ops *ops)
{
    return ops && ops->sign_in_state && ops->sign_in_start && ops->sign_in_offered &&
           ops->sign_in_offered(ops->context) != 0;
}

// A component text copied into out (empty for null).
template <size_t N> const char *component_text(char (&out)[N], const char *(*slot)(void *), const netplay_host_ops *ops)
{
    // ops may be null only if slot is too. The copy is cut to the size of out, so callers can edit
    // or test it without holding on to the component's pointer.
    text_copy_utf8(out, N, slot ? slot(ops->context) : "");
    return out;
}

template <size_t N> void set_text(char (&field)[N], const char *text) { text_copy_utf8(field, N, text ? text : ""); }

// The component's sign-in error in its emoji display form.
const char *sign_in_error_shown(const netplay_host_ops *ops, char (&shown)[640])
{
    // The raw error is cut to 255 bytes before the conversion. The caller owns shown and gets it
    // back, so it can test the first byte for an empty error in the same expression.
    char error[256];
    component_text(error, ops->sign_in_error, ops);
    emoji_text_substitute(error, shown, sizeof shown);
    return shown;
}

// Runs before a page reads the sign-in state, so a change the component makes in its poll takes
// effect in the same frame.
void poll(const netplay_host_ops *ops)
{
    if (ops && ops->poll)
        ops->poll(ops->context);
}

void title(const launcher_theme *theme, const char *text)
{
    ImGui::PushFont(nullptr, ImGui::GetFontSize() * 1.4f);
    launcher_text_colored(theme->white, text);
    ImGui::PopFont();
}

void wrapped_at(launcher_color colour, const char *text, float width)
{
    // ImGui takes a wrap position in window coordinates, not a width, hence the cursor offset: at
    // x 20 with width 640 the text wraps at 660.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    launcher_text_colored(colour, text ? text : "");
    ImGui::PopTextWrapPos();
}

// Online play with the lobby server, once signed in.
void go_online(launcher_model *m)
{
    // Calls no component slot: it only sets the mode (2, against 1 for LAN), clears
    // connect_requested, replaces any older status text and switches the page.
    m->play_mode = 2;
    m->connect_requested = 0;
    set_text(m->netplay_status, k_connecting);
    model_set_page(m, LAUNCHER_PAGE_NETPLAY);
}

// "Signed in as" and the account name, shown in the accent colour.
void signed_in_as(const launcher_theme *theme, const netplay_host_ops *ops, const char *when_empty)
{
    char name[128];
    component_text(name, ops->signed_in_name, ops);
    char shown[128];
    emoji_text_substitute(name[0] ? name : when_empty, shown, sizeof shown);
    launcher_text_colored(theme->text, "Signed in as");
    ImGui::SameLine();
    launcher_text_colored(theme->accent, shown);
}

void player_name_close(launcher_model *m)
{
    // Both steps are needed: with the flag left set the dialog would open again on the next frame.
    // CloseCurrentPopup acts on the popup being drawn, so call this only between the modal's begin
    // and EndPopup.
    m->player_name_open = 0;
    m->player_name_error[0] = '\0';
    ImGui::CloseCurrentPopup();
}

// Save or Enter with a non-empty name; closes the dialog unless refused.
void player_name_save(launcher_model *m, const netplay_host_ops *ops, bool signed_in)
{
    char input[sizeof m->player_name_edit];
    set_text(input, m->player_name_edit);
    // A non-zero result means refused. Returning here leaves the dialog open with the error under
    // the field and nothing stored.
    if (ops->name_check && input[0] && ops->name_check(ops->context, input) != 0) {
        set_text(m->player_name_error, k_name_refused);
        return;
    }
    // Signed in, the name goes to the component only; the model's own player name and lobby name
    // stay as they are. A refusal by display_name_set returns before player_name_set is called, so
    // the two slots don't end up with different names.
    if (signed_in) {
        if (ops->display_name_set && ops->display_name_set(ops->context, input) != 0) {
            set_text(m->player_name_error, k_name_refused);
            return;
        }
        if (ops->player_name_set)
            ops->player_name_set(ops->context, input);
        player_name_close(m);
        return;
    }
    // Must be built before player_name is overwritten below. With player_name "Ann", a lobby named
    // "Ann's Lobby" or left empty counts as the default and follows the rename to "Bea's Lobby",
    // while "Friday games" is kept. The buffer has the size of lobby_name, so a long name is cut
    // at the same point in both and still compares equal.
    char old_default[sizeof m->lobby_name];
    std::snprintf(old_default, sizeof old_default, "%.63s's Lobby", m->player_name);
    bool default_lobby = !m->lobby_name[0] || std::strcmp(m->lobby_name, old_default) == 0;
    set_text(m->player_name, input);
    set_text(m->working_settings.player_name, input);
    if (default_lobby) {
        // signed_in is also false when the component doesn't offer sign-in, so an account name can
        // still exist here; it then wins over the name just typed.
        char account[128];
        component_text(account, ops->signed_in_name, ops);
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%.63s's Lobby", account[0] ? account : m->player_name);
    }
    if (ops->player_name_set)
        ops->player_name_set(ops->context, m->player_name);
    player_name_close(m);
}

} // namespace

void netplay_pages_reset(void)
{
    g_mode_wait_since = -1.0;
    g_sign_in_wait_since = -1.0;
    g_browser_opened = false;
}

// Asking uses up the answer: the first call returns true and later ones false until
// netplay_pages_reset, so call it only when the browser is really being shown.
bool netplay_browser_first_view(void)
{
    if (g_browser_opened)
        return false;
    g_browser_opened = true;
    return true;
}

const char *netplay_display_name(const launcher_model *model)
{
    if (!model)
        return "";
    const netplay_host_ops *ops = ops_of(model);
    if (sign_in_state(ops) == 2 && ops->signed_in_name) {
        // Static because the pointer outlives the call. The next call overwrites it, so copy the
        // text to keep it. An empty account name falls through to the model's name.
        static char name[128];
        component_text(name, ops->signed_in_name, ops);
        if (name[0])
            return name;
    }
    return model->player_name;
}

void player_name_prompt(launcher_model *model)
{
    if (!model)
        return;
    // The field starts from the name in use and without the last attempt's error. The popup itself
    // appears when player_name_dialog_draw next sees the flag.
    set_text(model->player_name_edit, netplay_display_name(model));
    model->player_name_error[0] = '\0';
    model->player_name_open = 1;
}

void netplay_mode_page_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !theme)
        return;
    const netplay_host_ops *ops = ops_of(model);
    netplay_view_size_draw(model);
    poll(ops);

    title(theme, "NETPLAY");
    wrapped_at(theme->text, "How do you want to play? You can change this any time by coming back here.",
               std::min(760.0f, ImGui::GetContentRegionAvail().x));
    gap(18.0f);

    float avail = ImGui::GetContentRegionAvail().x;
    // Two cards and the 24 gap must fit side by side: 2 * 420 + 24 = 864 in a wide window. In a
    // narrow one, 830 gives cards of 400, which take 824 in all.
    float card = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;

    bool usable = sign_in_usable(ops);
    int state = sign_in_state(ops);
    const char *description = k_find_players;
    const char *status = nullptr;
    bool online_enabled = true;
    // The online card is held back for the first 5 seconds of a wait. With the wait first seen at
    // 100.0 it is disabled until 105.0, then enabled with a different status, so a check that
    // never finishes can't lock the player out.
    if (usable && state == 1) {
        double now = netplay_clock_now();
        if (g_mode_wait_since < 0.0)
            g_mode_wait_since = now;
        if (now - g_mode_wait_since < 5.0) {
            online_enabled = false;
            description = status = "Checking your saved sign-in\xE2\x80\xA6";
        } else {
            status = "Still checking your saved sign-in. Online play requires sign-in.";
        }
    } else {
        // Forgetting the start time lets the next wait count its 5 seconds afresh.
        g_mode_wait_since = -1.0;
    }
    // Comes after the wait handling so that its description wins. Without server_connect the card
    // is disabled; with sign-in merely unusable it stays clickable and only the text changes.
    if (!ops || !ops->server_connect) {
        description = "Online play is not available in this build.";
        online_enabled = false;
    } else if (!usable) {
        description = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
    }

    float cards_top = ImGui::GetCursorPosY();
    if (play_mode_card_draw(theme, "lan", "LAN / Direct IP",
                            "Play with someone on your network, or connect straight to an address they give you. No "
                            "account, no lobby server.",
                            card, 0)) {
        model->play_mode = 1;
        model->connect_requested = 0;
        // Clears a "Connecting" text that go_online may have left, which would be wrong for LAN
        // play.
        model->netplay_status[0] = '\0';
        model_set_page(model, LAUNCHER_PAGE_NETPLAY);
    }
    ImGui::SameLine(0.0f, 24.0f);
    // Puts the second card level with the first, whatever height the cursor was left at.
    ImGui::SetCursorPosY(cards_top);
    ImGui::BeginDisabled(!online_enabled);
    bool online = play_mode_card_draw(theme, "online", "Online Netplay", description, card, 1) != 0;
    ImGui::EndDisabled();
    if (online && online_enabled) {
        // The state is asked again at the click. A player who isn't signed in goes to the sign-in
        // page, which calls go_online itself once the state turns 2.
        if (sign_in_state(ops) == 2)
            go_online(model);
        else
            model_set_page(model, LAUNCHER_PAGE_NETPLAY_SIGN_IN);
    }

    // Continues at a fixed distance below the tops of the cards. The empty Dummy is there because
    // ImGui wants an item submitted after a cursor move before it extends the window's content.
    ImGui::SetCursorPosY(cards_top + 190.0f);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    if (usable && state == 2)
        signed_in_as(theme, ops, "");
    if (status)
        launcher_text_colored(theme->text_muted, status);
    if (usable && state == 3) {
        char shown[640];
        // Room for the longest case: the prefix is 18 bytes and shown holds at most 639, 657 in
        // all.
        char line[700];
        if (sign_in_error_shown(ops, shown)[0])
            std::snprintf(line, sizeof line, "Not signed in \xE2\x80\x94 %s", shown);
        else
            std::snprintf(line, sizeof line, "%s", "Not signed in");
        wrapped_at(theme->warning, line, 760.0f);
    }
}

void sign_in_page_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !theme)
        return;
    const netplay_host_ops *ops = ops_of(model);
    poll(ops);
    int state = sign_in_state(ops);
    // Checked before anything is drawn, so the page moves on by itself in the frame that first
    // sees the sign-in complete.
    if (state == 2) {
        go_online(model);
        return;
    }
    title(theme, "SIGN IN");
    wrapped_at(theme->text,
               "Signing in with Discord gives you a name that is yours across sessions and devices, on this server "
               "and any other that uses it.",
               640.0f);
    wrapped_at(theme->text,
               "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
               "those to play without signing in.",
               640.0f);
    gap(16.0f);
    if (state == 1) {
        double now = netplay_clock_now();
        if (g_sign_in_wait_since < 0.0)
            g_sign_in_wait_since = now;
        launcher_text_colored(theme->white, "Waiting for Discord\xE2\x80\xA6");
        wrapped_at(theme->text,
                   "Finish signing in on the page that opened in your browser. This screen will move on by itself.",
                   640.0f);
        // The retry offer appears 10 seconds into the wait. Pressing it restarts the count, which
        // hides the offer for another 10.
        if (now - g_sign_in_wait_since >= 10.0) {
            wrapped_at(theme->text,
                       "Still waiting. If the browser never opened, or you closed the page, start again:", 640.0f);
            if (ImGui::Button("Retry Discord Sign In", ImVec2(240.0f, 36.0f))) {
                g_sign_in_wait_since = now;
                // ops needs no null test here because sign_in_state gives 1 only with a table
                // present. The button in the other branch can be drawn without one and does test
                // it.
                if (ops->sign_in_start)
                    ops->sign_in_start(ops->context);
            }
        }
    } else {
        g_sign_in_wait_since = -1.0;
        if (ImGui::Button("Sign in with Discord", ImVec2(240.0f, 40.0f)) && ops && ops->sign_in_start)
            ops->sign_in_start(ops->context);
        if (state == 3) {
            char shown[640];
            if (sign_in_error_shown(ops, shown)[0])
                wrapped_at(theme->warning, shown, 640.0f);
        }
    }
    gap(20.0f);
    // Only changes the page; a sign-in already under way isn't cancelled from here.
    if (ImGui::Button("Back", ImVec2(120.0f, 34.0f)))
        model_set_page(model, LAUNCHER_PAGE_NETPLAY_MODE);
}

// Returns 1 when signed in, else 0, and draws nothing at all, separator included, if the component
// doesn't offer sign-in. The model needs no test of its own: a null one gives null ops.
int sign_in_box_draw(launcher_model *model, const launcher_theme *theme)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!theme || !ops || !ops->sign_in_state || !ops->sign_in_offered || ops->sign_in_offered(ops->context) == 0)
        return 0;
    int state = ops->sign_in_state(ops->context);
    if (state == 2) {
        signed_in_as(theme, ops, "Signed in");
        char handle[128];
        component_text(handle, ops->signed_in_handle, ops);
        if (handle[0]) {
            char shown[160];
            char at[200];
            emoji_text_substitute(handle, shown, sizeof shown);
            std::snprintf(at, sizeof at, "@%s", shown);
            launcher_text_colored(theme->text_muted, at);
        }
        if (ImGui::Button("Sign out", ImVec2(120.0f, 0.0f))) {
            if (ops->sign_out)
                ops->sign_out(ops->context);
            model->player_name_error[0] = '\0';
        }
    } else if (state == 1) {
        launcher_text_colored(theme->white, "Waiting for Discord\xE2\x80\xA6");
        wrapped_at(theme->text, "Finish signing in on the page that opened in your browser, then come back here.",
                   360.0f);
    } else {
        wrapped_at(theme->text,
                   "Sign in with Discord so your name is yours across sessions. Online play requires sign-in; LAN "
                   "does not.",
                   360.0f);
        if (ImGui::Button("Sign in with Discord", ImVec2(200.0f, 0.0f)) && ops->sign_in_start) {
            // Non-zero means the sign-in couldn't start. The reason goes into player_name_error,
            // which the dialog draws under its name field.
            if (ops->sign_in_start(ops->context) != 0) {
                char error[128];
                component_text(error, ops->sign_in_error, ops);
                set_text(model->player_name_error, error[0] ? error : "Could not start the sign-in.");
            } else {
                model->player_name_error[0] = '\0';
            }
        }
        if (state == 3) {
            char shown[640];
            if (sign_in_error_shown(ops, shown)[0])
                wrapped_at(theme->warning, shown, 360.0f);
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Uses the state read at the top, so the frame in which "Sign out" is pressed still returns 1.
    return state == 2 ? 1 : 0;
}

void player_name_dialog_draw(launcher_model *model, const launcher_theme *theme)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops || !theme)
        return;
    const char *id = "Player Name";
    bool open = model->player_name_open != 0;
    if (!modal_popup_begin(id, open))
        return;
    // Drawn first because its result picks both the field's label and where player_name_save
    // stores the name.
    bool signed_in = sign_in_box_draw(model, theme) != 0;
    launcher_text_colored(theme->text, signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320.0f);
    bool entered = ImGui::InputText("##player_name", model->player_name_edit, sizeof model->player_name_edit,
                                    ImGuiInputTextFlags_EnterReturnsTrue);
    // With EnterReturnsTrue the input returns true only on Enter, so typing is detected
    // separately. This refers to the last item and must stay directly after the input.
    if (ImGui::IsItemEdited())
        model->player_name_error[0] = '\0';
    if (model->player_name_error[0]) {
        char shown[512];
        emoji_text_substitute(model->player_name_error, shown, sizeof shown);
        wrapped_at(theme->warning, shown, 320.0f);
    }
    bool has_input = model->player_name_edit[0] != '\0';
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        // Puts back the name in use. If there is none, the player can't stay in netplay nameless:
        // the prompted flag is cleared and the dashboard opens.
        set_text(model->player_name_edit, netplay_display_name(model));
        player_name_close(model);
        if (!model->player_name_edit[0]) {
            model->player_name_prompted = 0;
            model_set_page(model, LAUNCHER_PAGE_DASHBOARD);
        }
    } else {
        ImGui::SameLine();
        bool save = pages_detail::button_enabled("Save", ImVec2(120.0f, 0.0f), has_input);
        // Enter bypasses the disabled Save button, so the empty field is ruled out here again.
        if ((save || entered) && has_input)
            player_name_save(model, ops, signed_in);
    }
    // Needed after a close too: CloseCurrentPopup doesn't end the popup's drawing scope.
    ImGui::EndPopup();
}
