// The lobby browser's actions and the dialogs they open: Host Lobby, Join
// Direct, Join Lobby (the password of a locked lobby), Automatch with its
// Match found popup, and Report Message. Every failure lands in the
// dialog's error or in netplay_status; nothing is retried.
#include "launcher/pages/netplay_dialogs.h"
#include "launcher/pages/netplay_dialogs_internal.h"
#include "launcher/pages/netplay_pages.h"

#include "launcher/emoji/emoji.h"
#include "launcher/netplay/lobby.h"
#include "launcher/netplay/netplay_address.h"
#include "launcher/netplay/netplay_settings_file.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

using namespace pages_detail;
using namespace netplay_dialogs_detail;

namespace {

// The codes go to the host and the labels to the screen, paired by index. A new reason needs an
// entry at the same place in both tables, and the 7 and 6 in the bounds checks below have to
// follow.
const char *const kReasonCodes[7] = {"harassment", "hate_speech", "threats", "sexual_content",
                                     "spam",       "cheating_claim", "other"};
const char *const kReasonLabels[7] = {"Harassment", "Hate speech",     "Threats",       "Sexual content",
                                      "Spam",       "Cheating claim", "Something else"};

// Shared by both join dialogs, for when udp_port_pick_lan() finds nothing to bind.
const char kNoFreeLanPort[] = "No free UDP port near 7778. Try again.";
const char kQueueJoinFailed[] = "Could not join the automatch queue.";

// The Host Lobby dialog's own error line, cleared whenever it is closed.
char g_host_error[160];

// Never null, so callers can test the first character straight away.
const char *signed_in_name(const launcher_model *m)
{
    const netplay_host_ops *o = ops(m);
    const char *name = o && o->signed_in_name ? o->signed_in_name(o->context) : nullptr;
    return name ? name : "";
}

// The lobby page and both join dialogs show this one line, so an empty text clears it for all of
// them.
void set_status(launcher_model *m, const char *text) { cut_copy(m->netplay_status, text); }

// The queue join of the footer and the dialog: the component's error or the
// fixed text, or a cleared status.
void queue_join(launcher_model *m, const char *id)
{
    const netplay_host_ops *o = ops(m);
    if (!o || !o->queue_join)
        return;
    if (o->queue_join(o->context, id) == 0) {
        set_status(m, "");
        return;
    }
    // The error is asked for only after a failed join, and an empty one gives way to the fixed
    // text, so a failure always leaves something to read.
    const char *error = o->automatch_error ? o->automatch_error(o->context) : nullptr;
    set_status(m, empty(error) ? kQueueJoinFailed : error);
}

// 0, the standard type, when the host has no lobby types.
int lobby_type(const netplay_host_ops *o) { return o && o->lobby_type_get ? o->lobby_type_get(o->context) : 0; }

bool lobby_types_offered(const netplay_host_ops *o)
{
    return o && o->lobby_types_offered && o->lobby_types_offered(o->context) != 0;
}

// The lower bound is applied last and wins: 5 with a limit of 4 gives 4, but 5 with a limit of 1
// gives 2.
int clamp_players(int n, int limit) { return std::max(2, std::min(n, limit)); }

// Never more than 8, however many the model reports for the LAN or the online case.
int host_limit(const launcher_model *m, bool lan_only)
{
    return std::min(8, model_netplay_player_limit(m, lan_only ? 1 : 0));
}

void dim(const launcher_theme *t, const char *text) { launcher_text_colored(t->text_muted, text); }

// The type decides the player count: max_players is overwritten on every frame, with 4 for type 1
// and 2 otherwise. This row therefore has to run before max_players_row(), which limits and shows
// the number.
void lobby_kind_row(launcher_model *m, const launcher_theme *t, const netplay_host_ops *o)
{
    static const char *const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "Duolace \xE2\x80\x94 2 consoles, 4 players"};
    launcher_text("Lobby Type");
    int type = lobby_type(o);
    ImGui::SetNextItemWidth(220.0f);
    if (combo("##host_lobby_kind", kKinds[type == 1 ? 1 : 0])) {
        for (int i = 0; i < 2; ++i) {
            if (ImGui::Selectable(kKinds[i], (type == 1 ? 1 : 0) == i) && o->lobby_type_set) {
                o->lobby_type_set(o->context, i);
                // Read back from the host instead of taking i, so the row shows the type the host
                // really holds.
                type = lobby_type(o);
            }
        }
        ImGui::EndCombo();
    }
    if (type == 1) {
        ImGui::SameLine();
        dim(t, "P1/P2 on console A, P3/P4 on console B");
    }
    m->max_players = type == 1 ? 4 : 2;
}

// Works with two limits: the one for this kind of lobby bounds the choice, the online one only
// serves to tell a LAN user that more players are possible online.
void max_players_row(launcher_model *m, const launcher_theme *t, const netplay_host_ops *o, bool lan_only)
{
    bool kinds = lobby_types_offered(o);
    int limit = host_limit(m, lan_only), online_limit = host_limit(m, false);
    // The number outlives the dialog, so it is limited on every frame: a 4 left from an online
    // lobby becomes 2 where the LAN limit is 2.
    m->max_players = clamp_players(m->max_players, limit);
    launcher_text("Max Players");
    // There is nothing to choose when the lobby type sets the count or when 2 is the only number
    // in range.
    bool disabled = kinds || limit < 3;
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->max_players);
    ImGui::SetNextItemWidth(140.0f);
    ImGui::BeginDisabled(disabled);
    if (combo("##host_max_players", preview)) {
        for (int n = 2; n <= limit; ++n) {
            char entry[16];
            std::snprintf(entry, sizeof entry, "%d", n);
            if (!ImGui::Selectable(entry, n == m->max_players))
                continue;
            m->max_players = n;
            if (o->max_players_set) {
                // The host may tie rollback to the player count. A negative result leaves the
                // setting as it is, 0 turns it off and a positive one turns it on.
                int r = o->max_players_set(o->context, n);
                if (r >= 0)
                    m->rollback = r != 0 ? 1 : 0;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    char note[96];
    // Tested before the general notes: with a LAN limit of 2 and an online limit of 4 the list is
    // disabled too, but "this game is 2-player" would be wrong.
    if (lan_only && !kinds && limit < online_limit) {
        ImGui::SameLine();
        std::snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", limit);
        dim(t, note);
        std::snprintf(note, sizeof note, "Host online for up to %d players.", online_limit);
        dim(t, note);
    } else if (disabled) {
        ImGui::SameLine();
        dim(t, !kinds                 ? "(this game is 2-player)"
               : lobby_type(o) == 1 ? "(set by lobby type)"
                                    : "(one console seats 2)");
    }
}

void spectators_row(const launcher_theme *t, const netplay_host_ops *o)
{
    // The row needs both slots, because the box is filled from the host on every frame and no copy
    // is kept in the model.
    if (!o->spectators_allowed_get || !o->spectators_allowed_set)
        return;
    bool allowed = o->spectators_allowed_get(o->context) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allowed))
        o->spectators_allowed_set(o->context, allowed ? 1 : 0);
    ImGui::SameLine();
    char note[64];
    std::snprintf(note, sizeof note, "up to %d, on top of the players", 4);
    dim(t, note);
}

// An address without a label stands alone, without empty brackets.
void address_entry_text(const local_address &a, char *out, size_t size)
{
    if (a.label[0])
        std::snprintf(out, size, "%s (%s)", a.label, a.address);
    else
        std::snprintf(out, size, "%s", a.address);
}

// Edits the settings in place: a picked address is saved at once, the port when its field is left.
// create_lobby() later builds the lobby's address from these two fields.
void address_table(launcher_model *m, const launcher_theme *t)
{
    netplay_settings &s = m->netplay_settings;
    if (!ImGui::BeginTable("##host_address", 2, ImGuiTableFlags_SizingFixedFit))
        return;
    ImGui::TableSetupColumn("address", ImGuiTableColumnFlags_WidthFixed, 280.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 140.0f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    dim(t, "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    dim(t, "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // A width of -FLT_MIN stretches the field to the right edge of its cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Brought into 0 to 8 before it bounds the loops over local_addresses.
    int count = std::max(0, std::min(s.local_address_count, 8));
    // With no second address there is nothing to pick, so the field is read-only.
    if (count < 2) {
        ImGui::InputText("##host_ip", s.advertised_address, sizeof s.advertised_address,
                         ImGuiInputTextFlags_ReadOnly);
    } else {
        // The first entry equal to the advertised address is the current one. If none matches,
        // entry 0 is shown, but the setting itself changes only when the user picks.
        int shown = 0;
        for (int i = 0; i < count; ++i)
            if (std::strcmp(s.local_addresses[i].address, s.advertised_address) == 0) {
                shown = i;
                break;
            }
        char preview[160];
        address_entry_text(s.local_addresses[shown], preview, sizeof preview);
        if (combo("##host_ip", preview)) {
            for (int i = 0; i < count; ++i) {
                char entry[160];
                address_entry_text(s.local_addresses[i], entry, sizeof entry);
                // The entries share one widget id, so the index has to tell them apart.
                ImGui::PushID(i);
                if (selectable_text("##host_ip_item", entry, i == shown)) {
                    // Both fields change together: create_lobby() reads the advertised address
                    // and, on success, copies it to preferred_ip as well.
                    cut_copy(s.advertised_address, s.local_addresses[i].address);
                    cut_copy(s.preferred_ip, s.local_addresses[i].address);
                    netplay_settings_save(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    digits_input("##host_port", s.preferred_port, sizeof s.preferred_port);
    // Waits until the field is left after an edit, so a half-typed port isn't written to the
    // settings.
    if (ImGui::IsItemDeactivatedAfterEdit())
        netplay_settings_save(m);
    ImGui::EndTable();
}

// The field can hold a placeholder word in place of an address. The comparison is exact, so a
// change to either wording has to be made here too, or Create Lobby would be enabled without an
// address.
bool host_address_usable(const launcher_model *m)
{
    const char *a = m->netplay_settings.advertised_address;
    return a[0] && std::strcmp(a, "Unavailable") != 0 && std::strcmp(a, "Detecting...") != 0;
}

// The two texts follow the two port rules of create_lobby(): a LAN lobby insists on the port
// typed, an online one has already looked for another.
void port_taken_text(const launcher_model *m, bool lan_only, char *out, size_t size)
{
    const char *port = m->netplay_settings.preferred_port;
    if (lan_only)
        std::snprintf(out, size, "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    else
        std::snprintf(out, size, "No free UDP port near %s. Try again.", port);
}

// Create Lobby pressed: true when the lobby was made and the dialog closes.
bool create_lobby(launcher_model *m, const netplay_host_ops *o)
{
    bool lan_only = m->host_lan_only != 0;
    // A nonzero result refuses the name. An empty name isn't checked, as a fixed one replaces it
    // below. The error has its own field, which the dialog clears at the next edit of the name.
    if (o->name_check && m->lobby_name[0] && o->name_check(o->context, m->lobby_name) != 0) {
        cut_copy(m->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!o->lobby_create)
        return false;
    if (!lan_only)
        lobby_connect(m);
    netplay_settings &s = m->netplay_settings;
    char address[96];
    std::snprintf(address, sizeof address, "%s:%s", s.advertised_address, s.preferred_port);
    // The dialog enables its button only for a valid port and a usable address, so neither is
    // checked again here.
    int port = netplay_port_of(address);
    if (!lan_only) {
        // An online lobby may move: if the wanted port is 7000 and the search returns 7001, the
        // address is rewritten to end in 7001. Finding no port and failing to rewrite the address
        // end in the same error.
        int free_port = udp_port_find_free(port, 32);
        if (free_port < 0 || (free_port != port && netplay_bind_address(address, sizeof address, free_port) != 0)) {
            port_taken_text(m, false, g_host_error, sizeof g_host_error);
            return false;
        }
    } else if (!udp_port_is_free(port)) {
        port_taken_text(m, true, g_host_error, sizeof g_host_error);
        return false;
    }
    m->max_players = clamp_players(m->max_players, host_limit(m, lan_only));
    // The options go to the host before lobby_create(), which isn't passed rollback, prediction or
    // input delay itself.
    if (o->rollback_set)
        o->rollback_set(o->context, m->rollback ? 1 : 0);
    if (o->prediction_set)
        o->prediction_set(o->context, m->input_prediction);
    if (o->input_delay_set)
        o->input_delay_set(o->context, m->input_delay);
    int r = o->lobby_create(o->context, m->lobby_name[0] ? m->lobby_name : "Netplay Lobby", address, m->host_password,
                            &m->working_settings, lan_only ? 1 : 0, m->max_players);
    address[sizeof address - 1] = '\0'; // the component may have rewritten it
    // -4 gets the same text as a failed port test, so a port lost between the test above and the
    // creation reads no differently.
    if (r == -4) {
        port_taken_text(m, lan_only, g_host_error, sizeof g_host_error);
        return false;
    }
    if (r != 0) {
        cut_copy(g_host_error, "Could not create lobby.");
        return false;
    }
    // The port that was really used becomes the preferred one. It is what follows the last colon,
    // so an address ending in ":7001" gives "7001"; without a colon the preference is emptied.
    const char *colon = std::strrchr(address, ':');
    cut_copy(s.preferred_port, colon ? colon + 1 : "");
    cut_copy(m->lan_lobby_address, address);
    cut_copy(s.preferred_ip, s.advertised_address);
    netplay_settings_save(m);
    m->lobby_seat_limit = m->max_players;
    g_host_error[0] = '\0';
    // Asked only after the creation: a lobby meant to be online is still marked as a LAN lobby
    // when the server isn't connected at this point.
    bool online = !lan_only && o->server_connected && o->server_connected(o->context) != 0;
    m->lan_lobby = online ? 0 : 1;
    return true;
}

} // namespace

// ---- Shared helpers ----

namespace netplay_dialogs_detail {

// Netplay that is switched off looks the same as a missing table, so callers have a single null to
// test.
const netplay_host_ops *ops(const launcher_model *m)
{
    return m && m->netplay_available ? m->netplay_host_ops : nullptr;
}

// The length is tested first, which keeps the sum small: five digits reach 99999 at most. "0" and
// "65536" fail the range, "007778" fails for its six characters.
bool port_text_valid(const char *text)
{
    if (empty(text) || std::strlen(text) > 5)
        return false;
    long value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The limit can lower the 1024-byte buffer but not raise it; longer text is cut. Null draws as
// empty.
void emoji_text(const char *text, size_t limit)
{
    char shown[1024];
    emoji_text_substitute(text ? text : "", shown, std::min(limit, sizeof shown));
    launcher_text(shown);
}

void emoji_text_in(launcher_color colour, const char *text, size_t limit)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(colour));
    emoji_text(text, limit);
    ImGui::PopStyleColor();
}

// When this returns true the popup has begun, and the caller must end it with modal_end() or
// ImGui::EndPopup().
bool modal_begin(const char *title, bool open, float width)
{
    return modal_popup_begin(title, open, width, ImGuiCond_Appearing);
}

// The flag and the popup are closed together. With the flag left set, the next frame's
// modal_begin() would be told to open the dialog again.
void modal_end(bool close, uint8_t *flag)
{
    if (close) {
        *flag = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ImGui drops a character when the filter returns 1. Only the kind of character is checked; the
// range is left to port_text_valid().
static int digits_only(ImGuiInputTextCallbackData *data)
{
    return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

bool digits_input(const char *id, char *buffer, size_t size)
{
    return ImGui::InputText(id, buffer, size, ImGuiInputTextFlags_CallbackCharFilter, digits_only);
}

} // namespace netplay_dialogs_detail

// ---- Footer actions ----

void host_lobby_action(launcher_model *m)
{
    if (!m)
        return;
    // The checks run from the content to the name, and the first that fails ends the action before
    // anything is connected or opened.
    if (!model_netplay_content_ok(m)) {
        set_status(m, m->content_detail[0] ? m->content_detail : "Mount the supported .cue dump before hosting.");
        return;
    }
    // The account name goes before the typed one. With neither, the name prompt opens in place of
    // the dialog.
    const char *account = signed_in_name(m);
    if (!account[0] && !m->player_name[0]) {
        player_name_prompt(m);
        return;
    }
    // Fixed when the dialog opens; the dialog and create_lobby() then go by this flag and not by
    // the play mode.
    m->host_lan_only = m->play_mode == 1 ? 1 : 0;
    // Connecting already now gives the server time to answer while the dialog is filled in;
    // create_lobby() asks for it once more.
    if (!m->host_lan_only)
        lobby_connect(m);
    local_addresses_detect(m);
    // A name from an earlier opening is kept, only an empty one is filled: "Player1" gives
    // "Player1's Lobby". The password, in contrast, is cleared at each opening.
    if (!m->lobby_name[0])
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", account[0] ? account : m->player_name);
    m->host_password[0] = '\0';
    m->host_dialog_open = 1;
}

void network_settings_action(launcher_model *m)
{
    if (!m)
        return;
    const netplay_host_ops *o = ops(m);
    // Editing starts from the URL the host is using, which can differ from the one in the loaded
    // settings.
    const char *url = o && o->lobby_url_get ? o->lobby_url_get(o->context) : nullptr;
    cut_copy(m->netplay_settings.lobby_url, url);
    m->network_settings_open = 1;
}

// One button for both directions: when already queued it leaves, and neither the dialog nor a join
// follows.
void automatch_action(launcher_model *m, int queued)
{
    const netplay_host_ops *o = ops(m);
    if (!o)
        return;
    if (queued) {
        if (o->queue_leave)
            o->queue_leave(o->context);
        return;
    }
    // The dialog is worth opening only for a choice between queues. With one, none or no count the
    // join goes ahead at once without a pick, and an error from it ends up in the status line.
    if (o->queue_count && o->queue_count(o->context) > 1) {
        m->automatch_open = 1;
        return;
    }
    queue_join(m, "");
}

// An index outside 0 to 6 falls back on the first reason, so it can't read past the tables.
const char *report_reason_code(int index) { return kReasonCodes[index >= 0 && index < 7 ? index : 0]; }
const char *report_reason_label(int index) { return kReasonLabels[index >= 0 && index < 7 ? index : 0]; }

// ---- Host Lobby ----

void host_lobby_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    bool open = m->host_dialog_open != 0;
    if (!open)
        g_host_error[0] = '\0';
    if (!modal_begin("Host Lobby", open, 520.0f))
        return;
    const netplay_host_ops *o = ops(m);
    bool lan_only = m->host_lan_only != 0;

    launcher_text("Lobby name");
    ImGui::SetNextItemWidth(430.0f);
    // The error is about the name as it was, so the first edit removes it.
    if (ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name))
        m->lobby_name_error[0] = '\0';
    if (m->lobby_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430.0f);
        launcher_text_colored(t->warning, m->lobby_name_error);
        ImGui::PopTextWrapPos();
    }
    if (o) {
        if (lobby_types_offered(o))
            lobby_kind_row(m, t, o);
        max_players_row(m, t, o, lan_only);
        if (!lan_only)
            spectators_row(t, o);
    }
    address_table(m, t);
    launcher_text("Password (optional)");
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);

    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        g_host_error[0] = '\0';
        close = true;
    }
    ImGui::SameLine();
    bool content_ok = model_netplay_content_ok(m) != 0;
    // These are the conditions create_lobby() builds on; a new one for the address or the port
    // belongs here.
    bool enabled = port_text_valid(m->netplay_settings.preferred_port) && host_address_usable(m) && content_ok;
    // The button comes first in the condition so that it is drawn even without a host table.
    // create_lobby() runs only on a click with a table present, and when it fails the dialog stays
    // open with the error below, in the same frame.
    if (button_enabled("Create Lobby", ImVec2(150.0f, 0.0f), enabled) && o && create_lobby(m, o))
        close = true;
    if (!content_ok)
        tip_now(m->content_detail[0] ? m->content_detail : "Mount the supported .cue dump for netplay.", true);
    if (g_host_error[0])
        launcher_text_colored(t->warning, g_host_error);
    modal_end(close, &m->host_dialog_open);
}

// ---- Join Direct and Join Lobby ----

void join_direct_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    // modal_begin() is tested last, so a return here never leaves a popup begun but not ended.
    if (!m || !t || !modal_begin("Join Direct##join_direct", m->join_direct_open != 0, 0.0f))
        return;
    const netplay_host_ops *o = ops(m);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    launcher_text("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 "
                  "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep "
                  "the waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                  "port-forwarded to the host PC. Online (Vorn) lobbies: join from the server list instead.");
    ImGui::PopTextWrapPos();
    launcher_text("Host IP");
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText("##join_host", m->join_host, sizeof m->join_host);
    launcher_text("Port");
    ImGui::SetNextItemWidth(160.0f);
    digits_input("##join_port", m->join_port, sizeof m->join_port);
    launcher_text("Password (optional)");
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText("##join_password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    if (m->netplay_status[0])
        emoji_text_in(t->warning, m->netplay_status, sizeof m->netplay_status);

    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)))
        close = true;
    ImGui::SameLine();
    // Includes the host table and its join slot, which is why the click below uses both without
    // testing them.
    bool enabled = o && o->lobby_join && m->join_host[0] && port_text_valid(m->join_port);
    if (button_enabled("Join Direct", ImVec2(140.0f, 0.0f), enabled)) {
        char address[96], bind[64];
        // The prefix marks the address as a direct one for the host. It is left out of
        // lan_lobby_address: "lan:" with host H and port 7001 is kept as "H:7001".
        std::snprintf(address, sizeof address, "lan:%s:%s", m->join_host, m->join_port);
        // A local port is picked for each attempt, and without one the host isn't asked to join at
        // all.
        if (udp_port_pick_lan(bind, sizeof bind) != 0) {
            set_status(m, kNoFreeLanPort);
        } else {
            int r = o->lobby_join(o->context, address, m->join_password, bind);
            // Only 0 changes the lobby fields and closes the dialog. After any other result the
            // entries stay for another try, and the text shows from the next frame, as the status
            // line is drawn above the buttons.
            if (r == 0) {
                m->lan_lobby = 1;
                std::snprintf(m->lan_lobby_address, sizeof m->lan_lobby_address, "%s:%s", m->join_host, m->join_port);
                // No lobby record is at hand for a typed address, so the seat count comes from the
                // model's LAN limit.
                m->lobby_seat_limit = model_netplay_player_limit(m, 1);
                set_status(m, "");
                close = true;
            } else if (r == -2) {
                set_status(m, "Incorrect password.");
            } else if (r == -3) {
                set_status(m, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                              "forwarded, and the firewall allows the game port.");
            } else {
                set_status(m, "Could not join (lobby full, already started, or game/version mismatch).");
            }
        }
    }
    modal_end(close, &m->join_direct_open);
}

void join_password_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || !modal_begin("Join Lobby", m->join_lobby_open != 0, 0.0f))
        return;
    const netplay_host_ops *o = ops(m);
    launcher_text("Password");
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText("##join_lobby_password", m->join_password, sizeof m->join_password,
                     ImGuiInputTextFlags_Password);
    if (m->netplay_status[0])
        emoji_text_in(t->warning, m->netplay_status, sizeof m->netplay_status);
    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)))
        close = true;
    ImGui::SameLine();
    bool enabled = o && o->lobby_get && o->lobby_join;
    if (button_enabled("Join", ImVec2(120.0f, 0.0f), enabled)) {
        lobby_summary lobby;
        std::memset(&lobby, 0, sizeof lobby);
        char bind[64];
        // Fetched again at the click, because selected_lobby is only an index and the list may
        // have changed while the password was typed. A negative index means no selection.
        bool found = m->selected_lobby >= 0 && o->lobby_get(o->context, m->selected_lobby, &lobby) != 0;
        netplay_record_terminate_summary(&lobby);
        if (!found) {
            set_status(m, "Selected lobby is no longer available.");
        } else if (udp_port_pick_lan(bind, sizeof bind) != 0) {
            set_status(m, kNoFreeLanPort);
        } else {
            int r = o->lobby_join(o->context, lobby.address, m->join_password, bind);
            if (r == 0) {
                // The address itself tells the two kinds apart. For a LAN lobby the four
                // characters of "lan:" are skipped before it is kept; for an online one the field
                // is emptied.
                bool lan = std::strncmp(lobby.address, "lan:", 4) == 0;
                m->lan_lobby = lan ? 1 : 0;
                cut_copy(m->lan_lobby_address, lan ? lobby.address + 4 : "");
                // The record's own limit counts if it is at least 2. A 0, as from a field left
                // unset, falls back on the model's limit for that kind of lobby.
                m->lobby_seat_limit =
                    lobby.max_players >= 2 ? lobby.max_players : model_netplay_player_limit(m, lan ? 1 : 0);
                set_status(m, "");
                close = true;
            } else if (r == -2) {
                set_status(m, "Incorrect password.");
            } else if (r == -3) {
                set_status(m, "No LAN/Direct IP lobby at that address.");
            } else {
                set_status(m, "Could not join lobby.");
            }
        }
    }
    modal_end(close, &m->join_lobby_open);
}

// ---- Automatch and Match found ----

namespace {

void queue_list(launcher_model *m, const launcher_theme *t, const netplay_host_ops *o)
{
    int count = o->queue_count ? o->queue_count(o->context) : 0;
    if (count <= 0) {
        launcher_text_colored(t->warning, "This server has no automatch queues.");
        return;
    }
    // Without queue_get the loop doesn't run, so a host that can count its queues but not describe
    // them gets no buttons.
    for (int i = 0; i < count && o->queue_get; ++i) {
        automatch_queue q;
        std::memset(&q, 0, sizeof q);
        if (!o->queue_get(o->context, i, &q))
            continue;
        netplay_record_terminate_queue(&q);
        char label[256], id[24];
        emoji_text_substitute(q.label[0] ? q.label : q.id, label, sizeof label);
        // Labels may repeat, so the id is built from the index: "##queue0", "##queue1".
        std::snprintf(id, sizeof id, "##queue%d", i);
        if (button_text(id, label, ImVec2(280.0f, 34.0f))) {
            queue_join(m, q.id);
            // Closes whether or not the join worked; an error is then read in the status line of
            // the page. The remaining queues are still drawn in this frame, and the caller closes
            // the popup after the list.
            m->automatch_open = 0;
        }
        if (q.description[0])
            emoji_text_in(t->text_muted, q.description);
        if (q.release[0]) {
            char release[96];
            std::snprintf(release, sizeof release, "Release %s", q.release);
            emoji_text_in(t->text_muted, release);
        }
    }
}

// State 3 is the wait for the other player after accepting; otherwise the two answers are offered.
// An offer without a record can still be answered, with general wording and no countdown.
void match_found_body(const launcher_theme *t, const netplay_host_ops *o, int state)
{
    match_offer offer;
    std::memset(&offer, 0, sizeof offer);
    bool filled = o->match_offer_get && o->match_offer_get(o->context, &offer) != 0;
    if (filled) {
        netplay_record_terminate_offer(&offer);
        char line[128];
        country_flag_draw(t, offer.country);
        emoji_text(offer.opponent_name[0] ? offer.opponent_name : "Opponent");
        if (offer.opponent_handle[0]) {
            std::snprintf(line, sizeof line, "@%s", offer.opponent_handle);
            emoji_text_in(t->text_muted, line);
        }
        if (offer.queue_name[0]) {
            std::snprintf(line, sizeof line, "Queue: %s", offer.queue_name);
            emoji_text_in(t->text_muted, line);
        }
        // A negative latency means unknown. Any other value is an estimate and gets a tilde, as in
        // "~45 ms".
        if (offer.latency_ms < 0)
            std::snprintf(line, sizeof line, "%s", "Estimated latency: unknown");
        else
            std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", offer.latency_ms);
        launcher_text_colored(t->text_muted, line);
    } else {
        launcher_text("An opponent is ready.");
    }
    // Returning before the buttons keeps an accepted offer from being answered a second time.
    if (state == 3) {
        char line[128];
        std::snprintf(line, sizeof line, "Waiting for %s to accept...",
                      filled && offer.opponent_name[0] ? offer.opponent_name : "the other player");
        emoji_text_in(t->white, line);
        launcher_text_colored(t->text_muted, "If they decline you go back to the front of the queue, not the back.");
        return;
    }
    if (filled) {
        char line[64];
        std::snprintf(line, sizeof line, "Auto-declines in %ds", offer.seconds_left);
        // The countdown turns to the warning colour at 5 seconds and stays so to the end.
        launcher_text_colored(offer.seconds_left <= 5 ? t->warning : t->text, line);
    }
    // Neither answer closes the popup here. It goes when the host's automatch state leaves 2 and
    // 3.
    if (ImGui::Button("Accept", ImVec2(140.0f, 34.0f)) && o->match_offer_answer)
        o->match_offer_answer(o->context, 1);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(140.0f, 34.0f)) && o->match_offer_answer)
        o->match_offer_answer(o->context, 0);
    launcher_text_colored(t->text_muted, "Declining or letting this lapse puts you on a short queue cooldown.");
}

} // namespace

void automatch_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    const netplay_host_ops *o = ops(m);
    if (!o || !t)
        return;
    // The host's state drives both popups; without the query it is 0, which means no offer and
    // lets only the queue list open.
    int state = o->automatch_state ? o->automatch_state(o->context) : 0;
    bool offer = state == 2 || state == 3;

    // Both popups are modal at the same level: while an offer is shown the
    // queue list waits, so the two never take turns closing each other.
    if (modal_begin("Automatch", m->automatch_open != 0 && !offer, 0.0f)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        launcher_text("Pick a queue. The server owns these settings for the whole match -- both players agreed to "
                      "them by queueing here, so neither side can change them once a pair is found.");
        ImGui::PopTextWrapPos();
        queue_list(m, t, o);
        if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)))
            m->automatch_open = 0;
        // Cancel and a picked queue both just clear the flag, so this one test closes the popup
        // for either.
        if (!m->automatch_open)
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // The popup is opened once per offer, not on every frame of it. The mark is cleared as soon as
    // no offer stands, or the next one wouldn't open.
    if (offer && !m->match_found_shown) {
        m->match_found_shown = 1;
        ImGui::OpenPopup("Match found");
    } else if (!offer) {
        m->match_found_shown = 0;
    }
    if (modal_begin("Match found", offer, 0.0f)) {
        match_found_body(t, o, state);
        // Ended directly and not through modal_end(), because no flag of the model holds this
        // popup open.
        ImGui::EndPopup();
    }
}

// ---- Report Message ----

void report_message_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || !modal_begin("Report Message", m->report_open != 0, 520.0f))
        return;
    const netplay_host_ops *o = ops(m);
    launcher_text("Reporting a message from");
    ImGui::SameLine();
    emoji_text(m->report_name, 96);
    // Has to come before the combo, which uses the value as an index into the seven labels.
    if (m->report_reason < 0 || m->report_reason > 6)
        m->report_reason = 0;
    launcher_text("Reason");
    ImGui::SetNextItemWidth(260.0f);
    if (combo("##report_reason", kReasonLabels[m->report_reason])) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(kReasonLabels[i], i == m->report_reason))
                m->report_reason = i;
        ImGui::EndCombo();
    }
    launcher_text("Anything to add (optional)");
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", m->report_note, sizeof m->report_note);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    launcher_text_colored(t->text_muted, "The server already has the message and records its own copy, along with a "
                                         "little of the conversation around it. Nothing is sent from here except "
                                         "the reason and your note.");
    ImGui::PopTextWrapPos();
    if (m->report_error[0])
        launcher_text_colored(t->warning, m->report_error);

    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)))
        close = true;
    ImGui::SameLine();
    // Without a message id there is nothing to report. The test also covers the host table and the
    // slot used in the click below.
    bool enabled = o && o->message_report && m->report_message_id[0];
    if (button_enabled("Send Report", ImVec2(150.0f, 0.0f), enabled)) {
        // The host takes a list of ids with a count; this dialog sends a list of one.
        const char *ids[1] = {m->report_message_id};
        if (o->message_report(o->context, ids, 1, report_reason_code(m->report_reason), m->report_note) != 0) {
            // A failure keeps the dialog, the reason and the note for another try. Success is told
            // in the page's status line, since this dialog closes.
            cut_copy(m->report_error, "Could not send the report. Are you still connected?");
        } else {
            set_status(m, "Report sent to the moderation queue.");
            close = true;
        }
    }
    modal_end(close, &m->report_open);
}

// ---- Network Settings ----

void network_settings_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || !modal_begin("Network Settings", m->network_settings_open != 0, 520.0f))
        return;
    const netplay_host_ops *o = ops(m);
    // The field edits the model's settings directly, so the typed text is there before Save;
    // Cancel has to put the old one back.
    char *url = m->netplay_settings.lobby_url;
    launcher_text_colored(t->text_muted, "Lobby server URL");
    ImGui::SetNextItemWidth(440.0f);
    // Enter in the field counts as a press of Save.
    bool enter = ImGui::InputText("##lobby_server_url", url, sizeof m->netplay_settings.lobby_url,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
        // Back to what the component uses, not what the file said.
        const char *current = o && o->lobby_url_get ? o->lobby_url_get(o->context) : nullptr;
        cut_copy(m->netplay_settings.lobby_url, current);
        close = true;
    }
    ImGui::SameLine();
    bool save = button_enabled("Save", ImVec2(120.0f, 0.0f), url[0] != '\0');
    // The text is tested again because Enter doesn't go through the button, which is disabled for
    // an empty URL.
    if ((save || enter) && url[0]) {
        // The host gets the new URL before lobby_connect() is called, or the connection would be
        // requested while it still held the old one.
        if (o && o->lobby_url_set)
            o->lobby_url_set(o->context, url);
        netplay_settings_save(m);
        lobby_connect(m);
        close = true;
    }
    modal_end(close, &m->network_settings_open);
}
