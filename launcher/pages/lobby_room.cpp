// The lobby room: its snapshot of the component, the page with the seat
// tables, drag and drop, kicks and seat swaps, the chat beside them, and the
// action row the footer draws.
#include "launcher/pages/lobby_room.h"

#include "base/text/text.h"
#include "launcher/emoji/emoji.h"
#include "launcher/netplay/lobby.h"
#include "launcher/pages/netplay_pages.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using pages_detail::tip_delayed;
using pages_detail::tip_now;
using pages_detail::v4;

namespace {

// The drag source and the drop target must use the same type string, or ImGui will not deliver the
// payload.
const char kPayload[] = "NETPLAY_MEMBER_SLOT";
const float kRowHeight = 42.0f;

// Compared with netplay_clock_now. The swap dialog sets it 30 seconds ahead, and
// lobby_players_draw shows the time left.
double g_decline_until = 0.0; // seat-swap requests are declined until then

const netplay_host_ops *ops_of(const launcher_model *m)
{
    // Null when netplay is unavailable, which makes the page and the action row return without
    // drawing.
    return m && m->netplay_available ? m->netplay_host_ops : nullptr;
}

bool is_psx(const launcher_model *m)
{
    return m->console && m->console->family && std::strcmp(m->console->family, "psx") == 0;
}

template <size_t N> void set_status(launcher_model *m, const char (&line)[N])
{
    text_copy_utf8(m->netplay_status, sizeof m->netplay_status, line);
}

// A component text as it is drawn: the emoji display conversion.
std::string shown(const char *text, size_t size = 128)
{
    // The converted text has to fit in size bytes, terminator included; a null text is drawn as an
    // empty one.
    std::vector<char> out(size);
    emoji_text_substitute(text ? text : "", out.data(), out.size());
    return out.data();
}

void text_tone(const launcher_theme *t, int tone, const char *text)
{
    launcher_color c = tone == LOBBY_TONE_ACCENT ? t->accent : tone == LOBBY_TONE_WARNING ? t->warning : t->text_muted;
    launcher_text_colored(c, text);
}

void dim(const launcher_theme *t, const char *text) { launcher_text_colored(t->text_muted, text); }

void dim_wrapped(const launcher_theme *t, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t->text_muted));
    launcher_text_wrapped(text);
    ImGui::PopStyleColor();
}

void coloured_wrapped(launcher_color c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
    launcher_text_wrapped(text);
    ImGui::PopStyleColor();
}

// The component's functions are optional, so a missing one yields the fallback. ops itself must
// not be null.
int call_int(const netplay_host_ops *ops, int (*slot)(void *), int fallback)
{
    return slot ? slot(ops->context) : fallback;
}

// The name a message shows for a member (converted for drawing).
std::string member_name(const lobby_member &m) { return shown(m.name); }

// Checks the range only. A row inside it may be an empty seat with a zeroed member, so callers ask
// table_occupied as well.
const lobby_member *table_member(const lobby_seat_table &t, int row)
{
    return row >= 0 && row < t.rows ? &t.members[row] : nullptr;
}

bool table_occupied(const lobby_seat_table &t, int row) { return row >= 0 && row < t.rows && t.occupied[row]; }

// The drag preview's and a row's short state word.
const char *presence_word(const lobby_seat_table &t, const lobby_member &m)
{
    // Host comes first: a host in the spectator table reads "Host", not "Watching".
    return m.is_host ? "Host" : t.spectator ? "Watching" : "Connected";
}

// Three short lines 4 apart, centred in the handle.
void grip_draw(ImVec2 p0, ImVec2 p1, launcher_color colour)
{
    ImDrawList *list = ImGui::GetWindowDrawList();
    float cx = (p0.x + p1.x) * 0.5f, cy = (p0.y + p1.y) * 0.5f;
    for (int i = -1; i <= 1; ++i)
        list->AddLine(ImVec2(cx - 6.0f, cy + 4.0f * (float)i), ImVec2(cx + 6.0f, cy + 4.0f * (float)i),
                      colour_with_alpha(colour, 1.0f), 1.5f);
}

// A centred emoji over the last item, faded when asked.
void emoji_over_item(const char *emoji, float alpha, const launcher_theme *t)
{
    // Painted through the draw list, which adds no ImGui item, so a tooltip asked for afterwards
    // still belongs to the button underneath.
    std::string glyph = shown(emoji, 32);
    ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
    ImVec2 size = ImGui::CalcTextSize(glyph.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2((p0.x + p1.x - size.x) * 0.5f, (p0.y + p1.y - size.y) * 0.5f),
                                        colour_with_alpha(t->white, alpha), glyph.c_str());
}

void memcard_icon_draw(ImVec2 p0, bool filled, bool bright, const launcher_theme *t)
{
    ImDrawList *list = ImGui::GetWindowDrawList();
    ImU32 c = colour_with_alpha(t->accent, bright ? 1.0f : 0.75f);
    // The size matches the 26 by 18 invisible button that memcard_share_toggle_draw places for the
    // click.
    ImVec2 p1(p0.x + 26.0f, p0.y + 18.0f);
    // The body with its notch cut at the top right, and the label band.
    ImVec2 outline[5] = {p0, ImVec2(p1.x - 6.0f, p0.y), ImVec2(p1.x, p0.y + 6.0f), p1, ImVec2(p0.x, p1.y)};
    if (filled)
        list->AddConvexPolyFilled(outline, 5, c);
    else
        list->AddPolyline(outline, 5, c, ImDrawFlags_Closed, 1.5f);
    // On a filled body the band takes the panel colour and looks cut out; on an outline it takes
    // the line colour, since there is nothing to cut.
    ImU32 band = filled ? colour_with_alpha(t->panel, 1.0f) : c;
    list->AddRectFilled(ImVec2(p0.x + 4.0f, p0.y + 10.0f), ImVec2(p1.x - 4.0f, p0.y + 14.0f), band);
}

// The large action buttons draw their labels themselves: the item dump
// sees them here.
void dump_label(const char *label)
{
    // Reads the rectangle of the last item, so the call has to come right after the button.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_dump_text(label, a.x, a.y, b.x, b.y);
}

// Asks the component for a pending swap request on each call and keeps a modal open while there is
// one. The answer goes back as 1 for a swap and 0 for a refusal.
void swap_modal_draw(launcher_model *m, const launcher_theme *t, const netplay_host_ops *ops,
                     const lobby_room_state &room)
{
    char name[64] = "";
    int seat = -1;
    bool request = ops->swap_request_get && ops->swap_request_get(ops->context, name, sizeof name, &seat) != 0;
    name[sizeof name - 1] = '\0';
    // During the decline period a request is refused at once and treated as absent, so the dialog
    // does not appear.
    if (request && netplay_clock_now() < g_decline_until) {
        if (ops->swap_request_answer)
            ops->swap_request_answer(ops->context, 0);
        request = false;
    }
    const char *popup = "Swap seats?";
    // Opened only when closed; opening it again while it is up would restart the popup.
    if (request && !ImGui::IsPopupOpen(popup))
        ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    // The request went away while the dialog was up, so there is nothing left to answer and the
    // popup closes itself.
    if (!request) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    std::string who = name[0] ? shown(name) : std::string("Another player");
    char line[320];
    std::snprintf(line, sizeof line, "%s wants to swap seats with you.", who.c_str());
    launcher_text(line);
    if (seat >= 0) {
        int first = room.spectator_first_seat;
        // Seats are numbered through both tables. With spectators from seat 4, seat 1 reads P2 and
        // seat 5 reads S2. A first seat below 1 means no spectator numbering, and the seat is
        // named as a player's.
        if (first < 1 || seat < first)
            std::snprintf(line, sizeof line, "They are in P%d; you would move there.", seat + 1);
        else
            std::snprintf(line, sizeof line,
                          "They are watching from S%d; you would move there and they would take your seat.",
                          seat - first + 1);
        dim(t, line);
    }
    int answer = -1;
    if (ImGui::Button("Swap", ImVec2(120.0f, 0.0f)))
        answer = 1;
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140.0f, 0.0f))) {
        answer = 0;
        // Refusing one request also silences the following ones for 30 seconds, until the time
        // runs out or lobby_swap_decline_reset clears it.
        g_decline_until = netplay_clock_now() + 30.0;
    }
    if (answer >= 0) {
        if (ops->swap_request_answer)
            ops->swap_request_answer(ops->context, answer);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    (void)m;
}

// lobby_settings_open decides whether the popup should be up. The action row sets it, and the
// popup follows it, opening or closing to match.
void lobby_settings_modal_draw(launcher_model *m, const launcher_theme *t, const netplay_host_ops *ops,
                               const lobby_room_state &room)
{
    const char *popup = "Lobby Settings";
    if (m->lobby_settings_open && !ImGui::IsPopupOpen(popup))
        ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    bool open = true;
    if (!ImGui::BeginPopupModal(popup, &open, ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui returns false when the title bar's close button is used. Without clearing the flag
        // here the popup would open again on the next frame.
        if (!open)
            m->lobby_settings_open = 0;
        return;
    }
    // The flag can be cleared elsewhere, as Leave Lobby does; the popup then closes from inside
    // its own scope.
    if (!m->lobby_settings_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    lobby_room_info_draw(m, t, ops);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    match_settings_draw(m, t, ops, room.am_host);
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
        m->lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open)
        m->lobby_settings_open = 0;
}

} // namespace

void lobby_swap_decline_reset(void) { g_decline_until = 0.0; }

// Returns -1 when the console is not a PSX and memory cards do not apply, 0 when there is no card
// to bring, and 1 when there is one.
int memcard_offer_state(const launcher_model *model)
{
    if (!model || !is_psx(model))
        return -1;
    if (!model->memcard_slot1)
        return 0;
    // With no path set, or before the card has been probed, it counts as present; only a finished
    // probe can turn it down.
    if (!model->memcard_slot1_path[0] || !model->memory_card_probed[0])
        return 1;
    return model->memory_card_valid[0] ? 1 : 0;
}

// Copies what the component reports into plain arrays and counts, so the drawing code works from
// one consistent picture. The result is fully zeroed first, and stays so without a model or ops.
void lobby_room_snapshot(launcher_model *model, const netplay_host_ops *ops, lobby_room_state *out)
{
    if (!out)
        return;
    std::memset(static_cast<void *>(out), 0, sizeof *out);
    if (!model || !ops)
        return;
    out->am_host = call_int(ops, ops->is_host, 0) != 0;

    int seats = call_int(ops, ops->seat_count, 0);
    // A reported count of 2 or more is remembered. If the component reports 4 and later 0, the
    // room stays at 4 seats; before any report, the model's own player limit is used.
    if (seats >= 2)
        model->lobby_seat_limit = seats;
    else if (model->lobby_seat_limit >= 1)
        seats = model->lobby_seat_limit;
    else
        seats = model_netplay_player_limit(model, model->lan_lobby ? 1 : 0);
    // At least two rows are shown, and no more than the seat arrays hold, whatever the component
    // says.
    out->seat_count = std::clamp(seats, 2, LOBBY_SEATS);

    if (call_int(ops, ops->spectators_present, 0) != 0) {
        out->spectator_seat_count = std::clamp(call_int(ops, ops->spectator_seat_count, 0), 0, LOBBY_SPECTATOR_SEATS);
        out->spectator_first_seat = call_int(ops, ops->spectator_first_seat, 0);
        // A first seat below 1 would overlap the player seats, so the spectator table is dropped.
        if (out->spectator_first_seat < 1)
            out->spectator_seat_count = 0;
    }

    int members = call_int(ops, ops->member_count, 0);
    for (int i = 0; ops->member_get && i < members; ++i) {
        lobby_member m;
        // Zeroed on each pass, so a field that member_get leaves alone reads as 0 and not as the
        // previous member's value.
        std::memset(&m, 0, sizeof m);
        if (!ops->member_get(ops->context, i, &m))
            continue;
        // The texts come from the component; they are terminated before being read as strings
        // below.
        netplay_record_terminate_member(&m);
        // Occupied means having a name, so a record with an empty name leaves its seat open.
        bool occupied = m.name[0] != '\0';
        // Turns a room-wide seat into a table row: with spectators from seat 4, seat 6 is row 2.
        // Members outside their table's range are skipped, which keeps the array writes in bounds.
        int spectator_row = m.seat - out->spectator_first_seat;
        if (m.spectator) {
            if (spectator_row >= 0 && spectator_row < out->spectator_seat_count) {
                out->spectators[spectator_row] = m;
                out->spectator_occupied[spectator_row] = occupied;
            }
        } else if (m.seat >= 0 && m.seat < LOBBY_SEATS) {
            out->seats[m.seat] = m;
            out->seat_occupied[m.seat] = occupied;
        }
    }

    // Only player seats are counted, so a spectator does not hold up PLAY.
    for (int s = 0; s < out->seat_count; ++s) {
        if (!out->seat_occupied[s])
            continue;
        ++out->occupied_count;
        const lobby_member &m = out->seats[s];
        // The host fills a seat but is left out of the readiness counts.
        if (m.is_host)
            continue;
        // Files are counted only once no mods are missing. The local player is left out because
        // local_file_needs covers them.
        if (m.mods_reported && !m.is_you && m.mods_missing == 0 && m.files_missing > 0)
            ++out->needing_files_count;
        // A player without the game, or with missing mods, is not ready. Missing mods count only
        // after the player has reported; before that, the numbers say nothing.
        if (m.has_content == 0 || (m.mods_reported && m.mods_missing > 0))
            ++out->not_ready_count;
    }

    out->local_file_needs = (int)lobby_mod_file_needs(model, ops).size();
    out->local_needs_content = model_can_play(model) == 0;
    out->two_console =
        out->seat_count >= 4 && (call_int(ops, ops->lobby_type_get, 0) == 1 || call_int(ops, ops->lobby_types_offered, 0) != 0);
}

// The tables point into the room's arrays and copy nothing, so the room must outlive them. Returns
// how many entries were filled; tables[1] is left alone when there are no spectator seats.
int lobby_room_tables(const lobby_room_state *room, lobby_seat_table tables[2])
{
    tables[0] = {room->seats, room->seat_occupied, room->seat_count, 0, false, "P"};
    if (room->spectator_seat_count <= 0)
        return 1;
    tables[1] = {room->spectators, room->spectator_occupied, room->spectator_seat_count, room->spectator_first_seat,
                 true, "S"};
    return 2;
}

// Gives the first obstacle in order, or null when the match may start. With one seated player and
// no game selected, only the missing player is named; the game comes up once somebody has joined.
const char *lobby_play_blocked_reason(const lobby_room_state *room)
{
    if (room->occupied_count < 2)
        return "Waiting for another player to join";
    if (room->local_needs_content)
        return "Select your copy of the game first";
    if (room->local_file_needs > 0)
        return "Select the files this lobby's mods need first";
    if (room->not_ready_count > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (room->needing_files_count > 0)
        return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

lobby_member_status lobby_member_status_of(const launcher_model *model, const lobby_seat_table &table, int row)
{
    // What an open seat shows: no tooltip and the muted tone.
    lobby_member_status s{"Waiting", LOBBY_TONE_DIM, {}};
    const lobby_member *m = table_member(table, row);
    if (!m || !table_occupied(table, row))
        return s;
    bool needs_mods = m->mods_reported && m->mods_missing > 0;
    bool needs_files = m->mods_reported && m->files_missing > 0;
    // The first match wins: the host's row reads "Host" whatever is missing, and a player lacking
    // both mods and files reads "Needs mods" until the mods are there.
    if (m->is_host)
        s = {"Host", LOBBY_TONE_ACCENT, {}};
    else if (table.spectator)
        s = {"Watching", LOBBY_TONE_DIM, {}};
    else if (needs_mods)
        s = {"Needs mods", LOBBY_TONE_WARNING, {}};
    else if (needs_files)
        s = {"Needs files", LOBBY_TONE_WARNING, {}};
    else if (m->has_content)
        s = {"Connected", LOBBY_TONE_ACCENT, {}};
    else
        s = {"Not ready", LOBBY_TONE_WARNING, {}};

    // The tooltip is chosen apart from the text. A row that needs mods has no tooltip of its own
    // and gets the BIOS line when that is known; a host in the spectator table gets the spectator
    // one.
    if (!m->is_host && !table.spectator && !m->has_content && !needs_mods && !needs_files) {
        s.tooltip = "Has not selected their copy of the game yet.";
    } else if (!m->is_host && !table.spectator && m->mods_reported && m->mods_missing <= 0 && m->files_missing > 0) {
        s.tooltip = "Has to select: " + needed_files_text(model, m->files_needed);
    } else if (table.spectator) {
        s.tooltip = "Runs the match in sync. Its controllers do not reach the game.";
    } else if (m->bios_known) {
        s.tooltip = std::string("BIOS: ") + (m->uses_openbios ? "OpenBIOS" : "SCPH-1001") +
                    (m->has_bios_dump ? "" : " (no SCPH dump)");
    }
    return s;
}

bool lobby_row_draggable(const netplay_host_ops *ops, const lobby_room_state *room, const lobby_seat_table &table,
                         int row)
{
    const lobby_member *m = table_member(table, row);
    if (!ops || !m || !table_occupied(table, row))
        return false;
    // The host may drag any occupied row if the component can move members; others only their own,
    // by taking a seat or asking for a swap.
    return (room->am_host && ops->member_move) || (m->is_you && (ops->seat_take || ops->seat_swap_ask));
}

// Handles a row dropped on another. The host moves members directly; a player takes an open seat
// or asks the occupant of a taken one to swap. Refusals end up in the netplay status line.
void lobby_seat_drop(launcher_model *model, const netplay_host_ops *ops, const lobby_room_state *room,
                     int table_index, int row, const void *payload, int payload_size)
{
    if (!model || !ops || !room || !payload || payload_size != (int)sizeof(int32_t))
        return;
    int32_t from;
    // Copied out byte by byte because a void pointer promises no alignment for an int32_t.
    std::memcpy(&from, payload, sizeof from);
    lobby_seat_table tables[2];
    int count = lobby_room_tables(room, tables);
    if (table_index < 0 || table_index >= count || row < 0 || row >= tables[table_index].rows)
        return;
    const lobby_seat_table &target = tables[table_index];
    // Both ends are room-wide seat numbers. Row 1 of a spectator table that starts at seat 4 is
    // seat 5.
    const int to = target.first_seat + row;
    const lobby_seat_table *source = nullptr;
    // The payload holds just a seat number, so the table it came from is found by range. A number
    // outside both tables ends the drop.
    for (int i = 0; i < count; ++i)
        if (from >= tables[i].first_seat && from < tables[i].first_seat + tables[i].rows)
            source = &tables[i];
    if (!source || from == to)
        return;
    const lobby_member &p = source->members[from - source->first_seat];
    const bool crosses = source->spectator || target.spectator;
    // Without this function the host is taken as unable to spectate.
    const bool host_may_spectate = ops->host_may_spectate && ops->host_may_spectate(ops->context) != 0;
    char line[320];

    // The host's own row goes this way only between tables, and only if the host may spectate.
    // Within the player table it falls through to the seat request below, like any other player's.
    if (room->am_host && ops->member_move && (!p.is_you || (crosses && host_may_spectate))) {
        // Zero means success here, and likewise for seat_take and seat_swap_ask below.
        if (ops->member_move(ops->context, from, to) != 0) {
            std::snprintf(line, sizeof line, "Could not move %s to %s%d.", member_name(p).c_str(), target.prefix,
                          row + 1);
            set_status(model, line);
        }
        return;
    }
    if (!p.is_you)
        return; // only your own row moves

    const bool target_taken = target.occupied[row] != 0;
    const lobby_member &q = target.members[row];
    // True when the move would leave the host among the spectators: the host drags itself there,
    // or a spectator asks to swap with a host who is playing.
    bool spectator_check = false;
    if (crosses && room->am_host)
        spectator_check = target.spectator;
    else if (crosses && target_taken && q.is_host && source->spectator)
        spectator_check = true;
    if (spectator_check && !host_may_spectate) {
        set_status(model, "This room cannot run the match with the host in the spectator table.");
        return;
    }
    if (!target_taken) {
        if (!ops->seat_take || ops->seat_take(ops->context, to) != 0) {
            std::snprintf(line, sizeof line, "Could not move to %s%d (seat refused by the host).", target.prefix,
                          row + 1);
            set_status(model, line);
        }
        return;
    }
    // Success shows nothing here; lobby_players_draw follows the request through swap_ask_state.
    if (!ops->seat_swap_ask) {
        std::snprintf(line, sizeof line, "%s%d is taken.", target.prefix, row + 1);
        set_status(model, line);
    } else if (ops->seat_swap_ask(ops->context, to) != 0) {
        std::snprintf(line, sizeof line, "Could not ask %s to swap seats.", member_name(q).c_str());
        set_status(model, line);
    }
}

void memcard_share_toggle_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                               const lobby_member *member, bool am_host)
{
    if (!model || !theme || !ops || !member)
        return;
    // A component without this function imposes no ban, so cards count as allowed.
    bool allowed = !ops->guest_memcards_allowed || ops->guest_memcards_allowed(ops->context) != 0;
    bool has = member->memcard_capable && member->has_memcard;
    // The card is in play only if the member has one, the host allows it and the member offered
    // it; dropping any of the three takes it out.
    bool in = has && allowed && member->memcard_offered;
    // The owner can toggle their own offer. The host can turn off a card that is in or lift the
    // ban, but cannot offer a card for a guest, so that case is not clickable.
    bool clickable = (member->is_you && has) || (am_host && (in || !allowed));

    ImGui::SameLine(0.0f, 10.0f);
    float line = ImGui::GetTextLineHeight();
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the 18-high icon on the text line: with a line height of 16 it starts 1 above the
    // text.
    at.y += (line - 18.0f) * 0.5f;
    ImGui::SetCursorScreenPos(at);
    bool clicked = ImGui::InvisibleButton("##memcard", ImVec2(26.0f, 18.0f));
    bool hovered = ImGui::IsItemHovered();
    memcard_icon_draw(ImGui::GetItemRectMin(), in, clickable && hovered, theme);
    if (clickable && hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clickable && clicked) {
        if (member->is_you) {
            // Passes whether a slot-1 card is there, then the offer flipped from its current
            // state. lobby_page_draw makes the same call with -1 as the last value.
            if (ops->memcard_offer_set)
                ops->memcard_offer_set(ops->context, memcard_offer_state(model) > 0 ? 1 : 0,
                                       member->memcard_offered ? 0 : 1);
        } else if (ops->guest_memcards_allow) {
            // If the card is in, the click forbids guest cards; otherwise the icon was clickable
            // because of the ban, and the click lifts it.
            ops->guest_memcards_allow(ops->context, in ? 0 : 1);
        }
    }
    if (!hovered)
        return;
    std::string name = member_name(*member);
    char tip[640];
    const char *older = "%s's launcher cannot bring a memory card (older build).";
    // The cases run from the card being in, through the host's ban, to the member's own reasons,
    // so a ban is named before a missing card.
    if (in) {
        std::snprintf(tip, sizeof tip,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name.c_str(), clickable ? "\nClick to turn it off." : "");
    } else if (!allowed) {
        if (!member->memcard_capable)
            std::snprintf(tip, sizeof tip, older, name.c_str());
        else
            std::snprintf(tip, sizeof tip,
                          "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                          "choices only.%s",
                          am_host ? "\nClick to allow P2's card." : "");
    } else if (!member->memcard_capable) {
        std::snprintf(tip, sizeof tip, older, name.c_str());
    } else if (!member->has_memcard) {
        if (member->is_you)
            std::snprintf(tip, sizeof tip, "%s",
                          "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                          "match.");
        else
            std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", name.c_str());
    } else if (member->is_you) {
        std::snprintf(tip, sizeof tip, "%s",
                      "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                      "games like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
    } else {
        std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                      name.c_str(), name.c_str());
    }
    pages_detail::tooltip_text(tip);
}

// Draws one row in six columns. The row must be within the table, because the member is read
// without a range check; lobby_seat_table_draw stops at table.rows.
void lobby_member_table_draw(lobby_table_context *c, int table_index, int row)
{
    const lobby_seat_table &table = c->tables[table_index];
    const launcher_theme *t = c->theme;
    const netplay_host_ops *ops = c->ops;
    const lobby_room_state *room = c->room;
    const lobby_member &m = table.members[row];
    const bool occupied = table_occupied(table, row) ;
    const int seat = table.first_seat + row;

    ImGui::PushID(row);
    ImGui::TableNextRow(0, kRowHeight);

    // Column 0: the drop area over the whole row and the drag handle.
    ImGui::TableSetColumnIndex(0);
    ImVec2 row_start = ImGui::GetCursorScreenPos();
    // Spans all columns to make the whole row a drop area. Allowing overlap lets the handle and
    // the buttons drawn on top of it still take the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap, ImVec2(0.0f, kRowHeight));
    // A drop target attaches to the last item, so this has to follow the Selectable before the
    // handle is drawn.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kPayload))
            lobby_seat_drop(c->model, ops, room, table_index, row, p->Data, p->DataSize);
        ImGui::EndDragDropTarget();
    }
    // Goes back to the row's start so that the handle lies over the drop area instead of below it.
    ImGui::SetCursorScreenPos(row_start);
    const bool draggable = lobby_row_draggable(ops, room, table, row);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, kRowHeight));
    grip_draw(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), draggable ? t->accent : t->text_muted);
    if (draggable && ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (draggable && ImGui::BeginDragDropSource()) {
        // The seat counts through both tables, which lets lobby_seat_drop tell where the row came
        // from. ImGui copies the bytes, so a local variable is enough.
        int32_t payload = seat;
        ImGui::SetDragDropPayload(kPayload, &payload, sizeof payload);
        char label[16];
        std::snprintf(label, sizeof label, "%s%d", table.prefix, row + 1);
        launcher_text(label);
        launcher_text(member_name(m).c_str());
        dim(t, presence_word(table, m));
        ImGui::EndDragDropSource();
    }

    // Texts sit on the row's middle line.
    auto centre = [&]() {
        // A 42-high row with 18-high text leaves 12 above it. The table has already added the cell
        // padding, so that part is taken off, and the result does not go below 0.
        float pad = (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, pad - ImGui::GetStyle().CellPadding.y));
    };

    ImGui::TableSetColumnIndex(1);
    centre();
    char slot[16];
    std::snprintf(slot, sizeof slot, "%s%d", table.prefix, row + 1);
    launcher_text(slot);

    ImGui::TableSetColumnIndex(2);
    centre();
    if (occupied) {
        country_flag_draw(t, m.country);
        ImGui::SameLine();
        launcher_text(member_name(m).c_str());
        // The menu gets the raw name and the account id, not the name converted for drawing.
        if (!m.is_you)
            player_menu_draw(c->model, t, m.account_id, m.name, nullptr);
        // Seat 1 is P2, the one player whose card can become slot 2. The icon is left out when the
        // component has no offer function or the console is not a PSX.
        if (!table.spectator && seat == 1 && ops->memcard_offer_set && memcard_offer_state(c->model) >= 0)
            memcard_share_toggle_draw(c->model, t, ops, &m, room->am_host);
    } else {
        dim(t, table.spectator ? "Open seat" : "Open slot");
    }

    ImGui::TableSetColumnIndex(3);
    centre();
    lobby_member_status status = lobby_member_status_of(c->model, table, row);
    text_tone(t, status.tone, status.text);
    if (!status.tooltip.empty())
        tip_now(status.tooltip.c_str());

    ImGui::TableSetColumnIndex(4);
    centre();
    // Your own row, an open seat and a negative latency all show a dash.
    if (occupied && !m.is_you && m.latency_ms >= 0) {
        char ms[24];
        std::snprintf(ms, sizeof ms, "%d ms", m.latency_ms);
        launcher_text(ms);
    } else {
        dim(t, "\xE2\x80\x94");
    }

    ImGui::TableSetColumnIndex(5);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - 34.0f) * 0.5f - ImGui::GetStyle().CellPadding.y);
    const char *boot = "\xF0\x9F\xA5\xBE";
    // A kick needs the host, an occupied seat that is not the host's, and a component that can do
    // it. The reasons below are tested in the same order, so the tooltip names the first one that
    // fails.
    if (room->am_host && occupied && !m.is_host && ops->member_kick) {
        if (ImGui::Button("##kick", ImVec2(34.0f, 34.0f)))
            ops->member_kick(ops->context, seat);
        emoji_over_item(boot, 1.0f, t);
        tip_now("Kick player");
    } else {
        ImGui::BeginDisabled(true);
        ImGui::Button("##kick_unavailable", ImVec2(34.0f, 34.0f));
        ImGui::EndDisabled();
        emoji_over_item(boot, 0.35f, t);
        const char *why = !room->am_host ? "Only the host can kick"
                          : !occupied    ? (table.spectator ? "Open seat" : "Open slot")
                          : m.is_host    ? "Cannot kick the host"
                                         : "Kick unavailable";
        tip_now(why, true);
    }
    ImGui::PopID();
}

// Draws the rows from first_row up to but not including end_row. This lets one table appear in
// pieces, as the two-console layout does with rows 0 to 1 and 2 to 3.
void lobby_seat_table_draw(lobby_table_context *c, const char *id, const char *title, int table_index, int first_row,
                           int end_row)
{
    if (title)
        dim(c->theme, title);
    const lobby_seat_table &table = c->tables[table_index];
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable(id, 6, flags))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(table.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    for (int row = first_row; row < end_row && row < table.rows; ++row)
        lobby_member_table_draw(c, table_index, row);
    ImGui::EndTable();
}

void lobby_players_draw(launcher_model *model, const launcher_theme *theme, const netplay_host_ops *ops,
                        const lobby_room_state *room)
{
    if (!model || !theme || !ops || !room)
        return;
    // Shared by the rows of all tables in this call; it points to the caller's room, which must
    // stay in place until the drawing is done.
    lobby_table_context c{model, theme, ops, room, {}, 0};
    c.table_count = lobby_room_tables(room, c.tables);
    const bool spectator_table = c.table_count > 1;
    char line[512];

    launcher_text("PLAYERS");
    ImGui::SameLine(0.0f, 0.0f);
    std::snprintf(line, sizeof line, "  %d / %d seated", room->occupied_count, room->seat_count);
    dim(theme, line);
    if (model->netplay_status[0])
        coloured_wrapped(theme->warning, model->netplay_status);

    if (room->two_console) {
        launcher_text("Duolace lobby");
        ImGui::SameLine(0.0f, 0.0f);
        dim(theme, " \xE2\x80\x94 two linked consoles, 2 players each");
        lobby_seat_table_draw(&c, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 0, 2);
        lobby_seat_table_draw(&c, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 0, 2,
                              std::min(room->seat_count, 4));
        // Only seats 2 and 3, shown as P3 and P4, decide whether the second console is in use.
        bool b_taken = (room->seat_count > 2 && room->seat_occupied[2]) || (room->seat_count > 3 && room->seat_occupied[3]);
        if (!b_taken)
            dim(theme, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        lobby_seat_table_draw(&c, "lobby_players", spectator_table ? "Players" : nullptr, 0, 0, room->seat_count);
    }

    // The same conditions that fill P2's card icon, spelled out for everybody in the room.
    if (room->seat_count > 1 && room->seat_occupied[1] && ops->memcard_offer_set && memcard_offer_state(model) >= 0) {
        const lobby_member &p2 = room->seats[1];
        bool allowed = !ops->guest_memcards_allowed || ops->guest_memcards_allowed(ops->context) != 0;
        if (p2.memcard_capable && p2.has_memcard && p2.memcard_offered && allowed) {
            std::snprintf(line, sizeof line, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                          member_name(p2).c_str());
            dim(theme, line);
        }
    }

    if (spectator_table) {
        lobby_seat_table_draw(&c, "lobby_spectators", "Spectators", 1, 0, room->spectator_seat_count);
        for (int s = 0; s < room->spectator_seat_count; ++s) {
            if (!room->spectator_occupied[s] || !room->spectators[s].is_host)
                continue;
            dim_wrapped(theme, room->am_host ? "You are hosting from the spectator table: you keep save states and "
                                               "the host controls; your controller is not in the game."
                                             : "The host is spectating and still runs the match.");
            // There is one host, so the note is drawn at most once.
            break;
        }
    }

    if (is_psx(model)) {
        // Every occupied row of both tables, and the host among them.
        const lobby_member *host = nullptr;
        bool all_dumps = true;
        for (int i = 0; i < c.table_count; ++i)
            for (int r = 0; r < c.tables[i].rows; ++r) {
                if (!c.tables[i].occupied[r])
                    continue;
                const lobby_member &m = c.tables[i].members[r];
                if (m.is_host)
                    host = &m;
                // A member whose BIOS state is not known yet counts as having no dump, so the
                // agreement line waits for every occupied row, spectators included.
                all_dumps = all_dumps && m.bios_known && m.has_bios_dump;
            }
        if (host) {
            const char *note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
            // The host's choice comes first: with OpenBIOS selected, or nothing reported, the
            // others' dumps do not matter. Otherwise a single member without a dump is enough for
            // the OpenBIOS line.
            if (!host->bios_known || host->uses_openbios) {
                std::snprintf(line, sizeof line, "Host has selected OpenBIOS for this session.%s", note);
                coloured_wrapped(theme->accent, line);
            } else if (all_dumps) {
                std::snprintf(line, sizeof line, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                              note);
                coloured_wrapped(theme->accent, line);
            } else {
                std::snprintf(line, sizeof line,
                              "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", note);
                coloured_wrapped(theme->warning, line);
            }
        }
    }

    // 1 is a request still waiting and -1 a refusal, which stays until OK clears it. 2 is cleared
    // at once and leaves no text.
    int ask = call_int(ops, ops->swap_ask_state, 0);
    if (ask == 1) {
        dim(theme, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (ask == -1) {
        launcher_text_colored(theme->warning, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && ops->swap_ask_clear)
            ops->swap_ask_clear(ops->context);
    } else if (ask == 2 && ops->swap_ask_clear) {
        ops->swap_ask_clear(ops->context);
    }

    double left = g_decline_until - netplay_clock_now();
    if (left > 0.0) {
        // Cut to whole seconds and raised by one: 29.4 left reads 30 and 0.2 reads 1, so the line
        // does not show 0.
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.", (int)left + 1);
        dim(theme, line);
    }

    if (room->am_host && (ops->member_move || ops->member_kick))
        dim(theme, spectator_table
                       ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                       : "Drag a row to move a player to another seat.");
}

// Polls the component, passes on this player's state, then draws from a single snapshot. The
// dialogs come last, outside the two child windows.
void lobby_page_draw(launcher_model *model, const launcher_theme *theme)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops || !theme)
        return;
    netplay_view_size_draw(model);
    // Polled before anything is read, so the snapshot below sees what arrived in this frame.
    if (ops->poll)
        ops->poll(ops->context);
    lobby_error_show(model, ops);
    // Sent on each draw, in the lobby or not, so a change to the slot-1 card or the selected game
    // reaches the component without a separate event.
    int offer = memcard_offer_state(model);
    if (ops->memcard_offer_set && offer >= 0)
        ops->memcard_offer_set(ops->context, offer, -1);
    if (ops->local_ready_set)
        ops->local_ready_set(ops->context, model_can_play(model));
    if (call_int(ops, ops->launch_pending, 0) != 0)
        match_launch_take(model);

    // Without an in_lobby function the model's own LAN flag decides. Once out of the lobby, the
    // room and its dialogs are no longer drawn.
    bool in_lobby = ops->in_lobby ? ops->in_lobby(ops->context) != 0 : model->lan_lobby != 0;
    if (!in_lobby) {
        dim(theme, "Leaving lobby\xE2\x80\xA6");
        return;
    }

    lobby_room_state room;
    lobby_room_snapshot(model, ops, &room);
    float width = ImGui::GetContentRegionAvail().x;
    if (width >= 920.0f) {
        // The 400 is the 380 of the side column plus the gap of 20: at a width of 920 the seats
        // get 520. Narrower pages stack the two.
        ImGui::BeginChild("lobby_seats", ImVec2(width - 400.0f, 0.0f));
        lobby_players_draw(model, theme, ops, &room);
        ImGui::EndChild();
        ImGui::SameLine(0.0f, 20.0f);
        ImGui::BeginChild("lobby_side", ImVec2(380.0f, 0.0f));
    } else {
        ImGui::BeginChild("lobby_seats", ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY);
        lobby_players_draw(model, theme, ops, &room);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0.0f, 12.0f));
        ImGui::BeginChild("lobby_side", ImVec2(width, 320.0f));
    }
    // Chat needs all three functions; with any of them missing, a plain line takes its place.
    if (ops->lobby_chat_send && ops->lobby_chat_count && ops->lobby_chat_get) {
        chat_ops chat{ops->context, ops->lobby_chat_send, ops->lobby_chat_count, ops->lobby_chat_get};
        lobby_chat_draw(model, theme, &chat, "lobby_chat", "CHAT",
                        "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                        "Chat is not available in this room.", model->lobby_chat_edit, sizeof model->lobby_chat_edit,
                        &model->lobby_chat_seen, &model->lobby_chat_refocus);
    } else {
        launcher_text("CHAT");
        dim(theme, "This build does not have lobby chat.");
    }
    // Closes the side window of either layout; ImGui requires it whatever BeginChild returned.
    ImGui::EndChild();

    lobby_settings_modal_draw(model, theme, ops, room);
    swap_modal_draw(model, theme, ops, room);
    rom_needed_dialog_draw(model, theme, &room);
    lobby_mods_dialog_draw(model, theme, ops, room.am_host);
    // The file dialog waits until the game is selected and the mods dialog is closed, so it does
    // not compete with them.
    if (!model->lobby_mods_open && !room.local_needs_content)
        mod_files_needed_dialog_draw(model, theme, ops, room.am_host);
}

void lobby_side_panel_draw(launcher_model *model, const launcher_theme *theme, float left, float top, float mid,
                           float button_height, float width)
{
    (void)top;
    const netplay_host_ops *ops = ops_of(model);
    if (!ops || !theme)
        return;
    lobby_room_state room;
    // The action row takes its own snapshot, as the page's is local to lobby_page_draw.
    lobby_room_snapshot(model, ops, &room);

    ImGui::SetCursorScreenPos(ImVec2(left, mid));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    bool leave = ImGui::Button("Leave Lobby", ImVec2(150.0f, button_height));
    // The count must equal the four pushes above. Popping before the click is handled keeps the
    // early return from leaving colours on the stack.
    ImGui::PopStyleColor(4);
    if (leave) {
        model->lan_lobby = 0;
        model->lobby_settings_open = 0;
        model->lobby_mods_open = 0;
        // Forgotten on leaving, otherwise the next room would fall back on this one's seat count
        // until its own is reported.
        model->lobby_seat_limit = 0;
        lobby_rom_prompt_reset();
        if (ops->lobby_leave)
            ops->lobby_leave(ops->context);
        model_set_page(model, LAUNCHER_PAGE_NETPLAY);
        model->connect_requested = 0;
        // The snapshot describes a room that has just been left, so the other buttons are not
        // drawn from it.
        return;
    }

    ImGui::SetCursorScreenPos(ImVec2(left + 160.0f, mid));
    if (ImGui::Button(room.am_host ? "Settings" : "Room Info", ImVec2(130.0f, button_height))) {
        lobby_match_settings_reload();
        model->lobby_settings_open = 1;
    }
    tip_delayed(room.am_host ? "Room address, match settings, and the mod plan"
                             : "Room address and the settings the host chose");

    if (model->host.mod_provider) {
        ImGui::SetCursorScreenPos(ImVec2(left + 300.0f, mid));
        if (ImGui::Button(room.am_host ? "Mods" : "View Mods", ImVec2(130.0f, button_height)))
            model->lobby_mods_open = 1;
        tip_delayed(room.am_host ? "Pick the mods everyone in this lobby will run"
                                 : "See the mods the host has enabled for this lobby");
    }

    // The right-hand slot is 210 wide and ends at the row's right edge. It holds PLAY for the
    // host, a file selection for a guest without the game, or the waiting text.
    const float x = left + width - 210.0f;
    if (room.am_host) {
        ImGui::SetCursorScreenPos(ImVec2(x, mid));
        // Null enables the button; any other value greys it out and becomes its tooltip.
        const char *reason = lobby_play_blocked_reason(&room);
        if (accent_button("##lobby_play", "PLAY", 210.0f, button_height, reason ? 0 : 1, 1))
            lobby_match_start(model, ops);
        dump_label("PLAY");
        if (reason)
            tip_now(reason, true);
    } else if (room.local_needs_content) {
        ImGui::SetCursorScreenPos(ImVec2(x, mid));
        // The host application may name its content; a missing or empty name falls back to "ROM".
        const char *noun = model->host.content_noun && *model->host.content_noun ? model->host.content_noun : "ROM";
        char label[96];
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", noun);
        if (accent_button("##lobby_select_rom", label, 210.0f, button_height, 1, 0))
            lobby_content_select(model);
        dump_label(label);
        tip_now("The match cannot start until you select your copy of the game.");
    } else {
        const char *wait = "Waiting for the host to start\xE2\x80\xA6";
        ImVec2 size = ImGui::CalcTextSize(wait);
        // Centres the text in the same 210-wide box the buttons use, so the row keeps its layout
        // when the state changes.
        ImGui::SetCursorScreenPos(ImVec2(x + (210.0f - size.x) * 0.5f, mid + (button_height - size.y) * 0.5f));
        dim(theme, wait);
    }
}
