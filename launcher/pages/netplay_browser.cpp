// The lobby browser (the netplay page): the lobby list with latencies, the
// players online beside it and the server chat under it, all through the
// model's netplay operations.
#include "launcher/pages/netplay_pages.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include "base/text/text.h"
#include "launcher/emoji/emoji.h"
#include "launcher/netplay/lobby.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_settings_file.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A row is 32 high and the cell padding takes 3 above and 3 below, so the cells centre their
// content in 32 - 2 * 3 = 26.
constexpr float kRowHeight = 32.0f;
constexpr float kCellPadX = 14.0f, kCellPadY = 3.0f;
// What the side panel takes from the page: of 1000 available, the lobby list keeps 1000 - 300 - 20
// = 680.
constexpr float kPlayersWidth = 300.0f, kPlayersGap = 20.0f;
constexpr float kChatHeight = 230.0f;

// A slot the host leaves null counts as a no, so optional operations can be passed without a check
// of their own.
bool flag_of(const netplay_host_ops *ops, int (*slot)(void *)) { return slot && slot(ops->context) != 0; }

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The name counts only in sign-in state 2. A null or empty name is no name, and the page then
// falls back on the player name.
bool has_account_name(const netplay_host_ops *ops)
{
    if (!ops->sign_in_state || ops->sign_in_state(ops->context) != 2 || !ops->signed_in_name)
        return false;
    const char *name = ops->signed_in_name(ops->context);
    return name && *name;
}

// The text's cell content vertically centred in a row.
void cell_text(launcher_color colour, const char *text)
{
    center_line_vertically(kRowHeight - 2.0f * kCellPadY, ImGui::GetTextLineHeight());
    launcher_text_colored(colour, text);
}

// Works on the status text itself: only a message that begins with "Connecting" is touched, so the
// error of a failed join stays. Once connected, that message goes. When a requested connect is
// neither up nor under way, it becomes the failure text, which no longer begins with "Connecting"
// and so isn't rewritten on later frames.
void status_upkeep(launcher_model *m, const netplay_host_ops *ops)
{
    bool connecting_text = starts_with(m->netplay_status, "Connecting");
    if (flag_of(ops, ops->server_connected)) {
        if (connecting_text)
            m->netplay_status[0] = '\0';
    } else if (!flag_of(ops, ops->server_connecting) && m->connect_requested && connecting_text) {
        text_copy_utf8(m->netplay_status, sizeof m->netplay_status, "Could not reach lobby server.");
    }
}

// The index is the host's, not the position on screen: the caller skips records it can't fetch,
// and selected_lobby must still name the right one.
void lobby_row_draw(launcher_model *m, const launcher_theme *t, int index, const lobby_summary &lobby)
{
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::PushID(index);
    ImGui::TableSetColumnIndex(0);
    float top = ImGui::GetCursorPosY();
    bool selected = m->selected_lobby == index;
    // The selectable spans the whole row, so AllowOverlap is what lets the Join button, submitted
    // later, take its own clicks. With AllowDoubleClick the second click reports as well: the
    // first selects, the second joins.
    if (ImGui::Selectable("##lobby_row", selected,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                              ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0.0f, kRowHeight - 2.0f * kCellPadY))) {
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            lobby_join_selected(m);
    }
    ImGui::SameLine(0.0f, 0.0f);
    // Back to the height noted before the selectable, so the flag and the name are drawn over it.
    ImGui::SetCursorPosY(top);
    center_line_vertically(kRowHeight - 2.0f * kCellPadY, ImGui::GetTextLineHeight());
    country_flag_draw(t, lobby.country);
    char name[640];
    emoji_text_substitute(lobby.name[0] ? lobby.name : "Unnamed lobby", name, sizeof name);
    launcher_text_colored(t->text, name);
    const char *suffix = lobby.kind == 1 ? (lobby.locked ? "  [Duolace] [locked]" : "  [Duolace]")
                                         : (lobby.locked ? "  [locked]" : nullptr);
    if (suffix) {
        ImGui::SameLine(0.0f, 0.0f);
        launcher_text_colored(t->text_muted, suffix);
    }

    char text[64];
    ImGui::TableSetColumnIndex(1);
    std::snprintf(text, sizeof text, "%d/%d", lobby.players, lobby.max_players);
    cell_text(t->text, text);

    ImGui::TableSetColumnIndex(2);
    // A limit of 0 reads as "No" even when spectators are allowed, rather than as "0/0".
    if (lobby.spectators_allowed && lobby.max_spectators > 0) {
        std::snprintf(text, sizeof text, "%d/%d", lobby.spectators, lobby.max_spectators);
        cell_text(t->text, text);
    } else {
        cell_text(t->text_muted, "No");
    }

    ImGui::TableSetColumnIndex(3);
    // A negative latency means there is no figure and draws a dash. An estimate of 45 reads "~45
    // ms" in the muted colour, a plain 45 reads "45 ms".
    if (lobby.latency_ms < 0) {
        cell_text(t->text_muted, "\xE2\x80\x94");
    } else if (lobby.latency_estimated) {
        std::snprintf(text, sizeof text, "~%d ms", lobby.latency_ms);
        cell_text(t->text_muted, text);
    } else {
        std::snprintf(text, sizeof text, "%d ms", lobby.latency_ms);
        cell_text(t->text, text);
    }

    ImGui::TableSetColumnIndex(4);
    // Centred by the button's own height, not by a text line: 24 of the 26 inside the padding.
    center_line_vertically(kRowHeight - 2.0f * kCellPadY, 24.0f);
    if (pages_detail::button_enabled("Join", ImVec2(64.0f, 24.0f), model_netplay_content_ok(m) != 0)) {
        // The row is selected first because lobby_join_selected() gets no index, only the model.
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        lobby_join_selected(m);
    }
    ImGui::PopID();
}

void lobby_table_draw(launcher_model *m, const launcher_theme *t, const netplay_host_ops *ops)
{
    // Pushed before BeginTable(), which takes the cell padding for the whole table. The pop stands
    // outside the if, so the two stay paired when the table isn't begun.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kCellPadX, kCellPadY));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        int count = ops->lobby_count ? ops->lobby_count(ops->context) : 0;
        int shown = 0;
        for (int i = 0; i < count && ops->lobby_get; ++i) {
            lobby_summary lobby;
            // Zeroed for each record, so a field the host doesn't fill reads as empty and not as
            // the previous lobby's.
            std::memset(&lobby, 0, sizeof lobby);
            if (!ops->lobby_get(ops->context, i, &lobby))
                continue;
            netplay_record_terminate_summary(&lobby);
            lobby_row_draw(m, t, i, lobby);
            ++shown;
        }
        // Counts the rows drawn, not the host's count, so the hint also appears when no record
        // could be fetched.
        if (shown == 0) {
            ImGui::TableNextRow(0, kRowHeight);
            ImGui::TableSetColumnIndex(0);
            cell_text(t->text_muted, "No lobbies yet - host one.");
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

} // namespace

// The number beside the heading is the host's count. Blocked players and records that can't be
// fetched are left out of the table, so it can have fewer rows than that.
void players_online_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops)
{
    if (!model || !theme || !ops || !ops->online_player_count)
        return;
    int count = ops->online_player_count(ops->context);
    launcher_text_colored(theme->white, "PLAYERS ONLINE");
    ImGui::SameLine();
    char text[32];
    std::snprintf(text, sizeof text, "%d", count);
    launcher_text_colored(theme->text_muted, text);
    pages_detail::tip_now("Players on the lobby server for this game.");
    if (count <= 0) {
        pages_detail::wrapped_in(theme->text_muted, "Nobody else is online for this game.");
        return;
    }
    // A table that wasn't begun must not be ended, so returning here keeps the calls paired.
    if (!ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY))
        return;
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    for (int i = 0; i < count && ops->online_player_get; ++i) {
        online_player p;
        std::memset(&p, 0, sizeof p);
        if (!ops->online_player_get(ops->context, i, &p))
            continue;
        netplay_record_terminate_player(&p);
        // Your own entry stays, whatever the block list says about its account.
        if (!p.is_you && moderation_is_blocked(p.account_id))
            continue;
        ImGui::TableNextRow(0, 26.0f);
        // Two players may share a name; the index keeps the widgets of their rows apart.
        ImGui::PushID(i);
        ImGui::TableSetColumnIndex(0);
        country_flag_draw(theme, p.country);
        char name[96];
        emoji_text_substitute(p.name[0] ? p.name : "Player", name, sizeof name);
        if (p.is_you) {
            launcher_text_colored(theme->white, name);
            ImGui::SameLine();
            launcher_text_colored(theme->text_muted, "(you)");
        } else {
            launcher_text_colored(theme->text, name);
            // The menu gets the name as received, not the substituted text drawn above. Your own
            // row has no menu.
            player_menu_draw(model, theme, p.account_id, p.name, nullptr);
            if (moderation_kind_of(p.account_id) == MODERATION_IGNORED) {
                ImGui::SameLine();
                launcher_text_colored(theme->text_muted, "(ignored)");
            }
        }
        ImGui::TableSetColumnIndex(1);
        if (p.in_lobby) {
            if (p.hosting)
                launcher_text_colored(theme->accent, "Hosting");
            else
                launcher_text_colored(theme->text, "In lobby");
            if (p.lobby_name[0]) {
                char lobby[256];
                emoji_text_substitute(p.lobby_name, lobby, sizeof lobby);
                pages_detail::tip_now(lobby);
            }
        } else {
            launcher_text_colored(theme->text_muted, "Browsing");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// The order matters: set-up, refresh and poll come first, then errors and status, then the
// drawing, so a frame shows what its own poll brought in.
void netplay_page_draw(launcher_model *model, const launcher_theme *theme)
{
    const netplay_host_ops *ops = model && model->netplay_available ? model->netplay_host_ops : nullptr;
    if (!ops || !theme)
        return;
    // Play mode 2 needs a signed-in account, and a host without the query counts as signed out.
    // Leaving here, before the set-up below, means no browsing is opened for a page that is being
    // left.
    if (model->play_mode == 2 && (!ops->sign_in_state || ops->sign_in_state(ops->context) != 2)) {
        model_set_page(model, LAUNCHER_PAGE_NETPLAY_SIGN_IN);
        return;
    }
    netplay_view_size_draw(model);
    // Kept behind the first-view test so the settings aren't loaded and the addresses aren't
    // detected anew on every frame.
    if (netplay_browser_first_view()) {
        netplay_settings_load(model);
        if (ops->browse_open_b)
            ops->browse_open_b(ops->context, 1);
        if (ops->browse_open_a)
            ops->browse_open_a(ops->context, 1);
        local_addresses_detect(model);
    }
    // The flag is set before the prompt opens, so a cancelled prompt doesn't return on the next
    // frame.
    if (!has_account_name(ops) && !model->player_name[0] && !model->player_name_open &&
        !model->player_name_prompted) {
        model->player_name_prompted = 1;
        player_name_prompt(model);
    }
    if (!model->connect_requested)
        lobby_browser_refresh(model);
    if (ops->poll)
        ops->poll(ops->context);
    lobby_error_show(model, ops);
    if (flag_of(ops, ops->launch_pending))
        match_launch_take(model);
    // Comes after the poll, so the connection flags it reads are as fresh as the list below.
    status_upkeep(model, ops);

    ImVec2 avail = ImGui::GetContentRegionAvail();
    bool online = model->play_mode != 1;
    // The panel needs a width of 880, which leaves the list 880 - 300 - 20 = 560. Without the
    // panel the list width is 0, which ImGui takes as all that remains.
    bool players = online && ops->online_player_count && ops->online_player_get && avail.x >= 880.0f;
    bool chat = online && ops->server_chat_send && ops->server_chat_count && ops->server_chat_get &&
                flag_of(ops, ops->server_connected);
    float list_width = players ? avail.x - kPlayersWidth - kPlayersGap : 0.0f;
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Above 430 the chat keeps its 230 and the list gets the rest: 500 with a spacing of 8 gives
    // 500 - 230 - 8 = 262. Below that the list is as high as its rows and the chat follows under
    // it.
    bool chat_fits = chat && avail.y > 430.0f;
    float list_height = chat_fits ? avail.y - kChatHeight - spacing : 0.0f;
    ImGuiChildFlags list_flags = ImGuiChildFlags_Borders;
    if (chat && !chat_fits)
        list_flags |= ImGuiChildFlags_AutoResizeY;

    // The group makes the list and the chat one item, so SameLine() puts the players panel beside
    // both, level with the top of the list.
    ImGui::BeginGroup();
    if (ImGui::BeginChild("netplay_lobbies", ImVec2(list_width, list_height), list_flags)) {
        launcher_text_colored(theme->white, "LOBBIES");
        if (model->netplay_status[0]) {
            char status[640];
            emoji_text_substitute(model->netplay_status, status, sizeof status);
            pages_detail::wrapped_in(theme->warning, status);
        }
        ImGui::Separator();
        block_list_sync(model);
        // The scope is set before the table asks for lobbies: 1 for play mode 1, 2 for the other
        // modes.
        if (ops->browse_scope_set)
            ops->browse_scope_set(ops->context, model->play_mode == 1 ? 1 : 2);
        lobby_table_draw(model, theme, ops);
    }
    ImGui::EndChild();
    if (chat) {
        if (ImGui::BeginChild("netplay_server_chat", ImVec2(list_width, kChatHeight), ImGuiChildFlags_Borders)) {
            // Gives the shared chat view the server's slots. The struct lives for this block only,
            // so the view must not keep its address.
            chat_ops server{ops->context, ops->server_chat_send, ops->server_chat_count, ops->server_chat_get};
            lobby_chat_draw(model, theme, &server, "server_chat", "SERVER CHAT",
                            "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said "
                            "while you are here.",
                            "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                            model->server_chat_edit, sizeof model->server_chat_edit, &model->server_chat_seen,
                            &model->server_chat_refocus);
        }
        ImGui::EndChild();
    }
    ImGui::EndGroup();
    if (players) {
        ImGui::SameLine(0.0f, kPlayersGap);
        if (ImGui::BeginChild("netplay_online", ImVec2(kPlayersWidth, 0.0f), ImGuiChildFlags_Borders))
            players_online_draw(model, theme, ops);
        ImGui::EndChild();
    }
}
