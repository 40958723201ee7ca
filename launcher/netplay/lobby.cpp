// The lobby operations behind the netplay pages. The component's records
// and texts are outside input: records are zeroed before each call and
// closed at their last byte after it, texts are copied within their fields
// and never used as formats.
#include "launcher/netplay/lobby.h"

#include "base/services.h"
#include "base/text/text.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_address.h"
#include "mods/mod_provider.h"

#include <cstdio>
#include <cstring>


namespace {

// Seconds source behind netplay_clock_now and the retry delay in match_launch_take. It is called
// without a null check, so replace it through netplay_set_clock, which turns null into
// host_seconds.
netplay_clock_fn g_clock = host_seconds;

// The last block list handed to the component; lives for the process.
char g_block_list_sent[10496];
// Tells "nothing sent on this connection" from "an empty list was sent", since g_block_list_sent
// is an empty text in both cases.
bool g_block_list_was_sent;

// The common gate of the lobby operations: a null model, unavailable netplay and a missing table
// all come back as null. Single slots of the table can still be null and are tested where they are
// used.
const netplay_host_ops *ops_of(const launcher_model *m)
{
    return m && m->netplay_available ? m->netplay_host_ops : nullptr;
}

// The size comes from the array type, so a pointer does not compile here. A null text is stored as
// an empty one.
template <size_t N> void set_text(char (&field)[N], const char *text) { text_copy_utf8(field, N, text ? text : ""); }

// Takes character arrays such as string literals, not pointers; text that comes with a runtime
// value goes through set_status_fmt.
template <size_t N> void set_status(launcher_model *m, const char (&text)[N]) { set_text(m->netplay_status, text); }

// One of our own formats filled with a text; a long result is cut between
// characters.
void set_status_fmt(launcher_model *m, const char *format, const char *value)
{
    // The line is 64 bytes longer than the status field. If snprintf cuts a character in half at
    // the end of line, that half lies beyond what fits in the field, and set_text makes the final
    // cut.
    char line[sizeof m->netplay_status + 64];
    std::snprintf(line, sizeof line, format, value);
    set_text(m->netplay_status, line);
}

// A slot the component does not provide reads as false.
bool call_flag(const netplay_host_ops *ops, int (*slot)(void *)) { return slot && slot(ops->context) != 0; }

// The code is compared as a whole string, and the message goes to the status line unchanged.
struct error_row {
    const char *code;
    const char *message;
};

// Codes whose message goes to the status line, in the order they are tried
// (the rows with other targets are handled around them).
const error_row k_status_rows[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy dravik-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Rollback hides latency with prediction, so its delay grows in steps;
// delay-sync waits out the round trip in 33 ms frames. 64-bit, so no
// reported latency can overflow it.
int delay_for_latency(int64_t latency, bool rollback)
{
    // The bounds are exclusive: 49 ms gives delay 4, 50 ms gives 5, and 200 ms or more falls
    // through to 10.
    if (rollback) {
        static const struct {
            int64_t below;
            int delay;
        } k_steps[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
        for (const auto &step : k_steps)
            if (latency < step.below)
                return step.delay;
        return 10;
    }
    // Rounds up to whole frames, counts at least one, then adds 3. So 0 ms gives 4, 33 ms gives 4
    // and 34 ms gives 5; from 529 ms (17 frames) on the cap of 20 holds.
    int64_t frames = (latency + 32) / 33;
    int64_t delay = (frames < 1 ? 1 : frames) + 3;
    return delay > 20 ? 20 : static_cast<int>(delay);
}

// Prediction is the delay plus 4, kept within 6 to 16: delay 7 gives 11, delays of 2 or less give
// 6, and 12 or more give 16. The automatic rollback delays of 4 to 10 stay inside the limits, so
// the clamps matter for a delay set by hand.
int prediction_for_delay(int64_t delay)
{
    int64_t p = (delay < 2 ? 2 : delay) + 4;
    return p < 6 ? 6 : p > 16 ? 16 : static_cast<int>(p);
}

void add_address(netplay_settings &s, const char *address, const char *label)
{
    // An empty address or a ninth entry is dropped silently. A repeated address keeps its first
    // entry, label included.
    if (!*address || s.local_address_count >= 8)
        return;
    for (int i = 0; i < s.local_address_count; ++i)
        if (std::strcmp(s.local_addresses[i].address, address) == 0)
            return;
    local_address &entry = s.local_addresses[s.local_address_count++];
    set_text(entry.address, address);
    set_text(entry.label, label);
}

// An empty address returns -1 like an unknown one, so an unset preference simply passes on to the
// next choice in local_addresses_detect.
int find_address(const netplay_settings &s, const char *address)
{
    if (!*address)
        return -1;
    for (int i = 0; i < s.local_address_count; ++i)
        if (std::strcmp(s.local_addresses[i].address, address) == 0)
            return i;
    return -1;
}

} // namespace

extern "C" {

void netplay_set_clock(netplay_clock_fn clock) { g_clock = clock ? clock : host_seconds; }

double netplay_clock_now(void) { return g_clock(); }

// Shows one pending component error and then clears it, so the same error is not reported again on
// the next call. The code is tried against the two name dialogs, the status table with the relay
// refusals in its middle, and the cooldown case; the first match wins, and an unmatched code is
// shown as it is.
void lobby_error_show(launcher_model *model, const netplay_host_ops *ops)
{
    if (!ops_of(model) || !ops || !ops->last_error)
        return;
    const char *raw = ops->last_error(ops->context);
    if (!raw || !*raw)
        return;
    char code[128];
    set_text(code, raw); // the component may free its text when cleared

    bool handled = false;
    if (std::strcmp(code, "name_rejected") == 0) {
        set_text(model->player_name_error, "That name can't be used. Please pick another one.");
        // With the name emptied, lobby_connect skips player_name_set and does not send the
        // rejected name again.
        model->player_name[0] = '\0';
        model->player_name_open = 1;
        model->player_name_prompted = 1;
        handled = true;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        set_text(model->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        model->host_dialog_open = 1;
        handled = true;
    }
    for (const error_row &row : k_status_rows) {
        if (handled)
            break;
        if (std::strcmp(code, row.code) == 0) {
            set_text(model->netplay_status, row.message);
            handled = true;
        }
        // The host-relay refusals sit between missing_endpoints and
        // host_slot_fixed.
        if (!handled && std::strcmp(row.code, "missing_endpoints") == 0) {
            // Reached once, when the missing_endpoints row has just failed to match. A null text
            // means the code is no relay refusal, and the loop goes on with the next row.
            int relay = ops->relay_flag ? ops->relay_flag(ops->context) : 0;
            if (const char *text = netplay_start_refusal_text(code, relay)) {
                set_text(model->netplay_status, text);
                handled = true;
            }
        }
    }
    // The cooldown detail comes from a second call, automatch_error; with no detail, or an empty
    // one, the fixed text is shown instead.
    if (!handled && std::strcmp(code, "cooldown") == 0) {
        const char *detail = ops->automatch_error ? ops->automatch_error(ops->context) : nullptr;
        char text[160];
        set_text(text, detail);
        if (text[0])
            set_status_fmt(model, "Matchmaking: %s", text);
        else
            set_status(model, "Cooldown For Declining");
        handled = true;
    }
    if (!handled)
        set_status_fmt(model, "Lobby error: %s", code);
    if (ops->last_error_clear)
        ops->last_error_clear(ops->context);
}

// Sends the name before connecting, and asks for the lobby list even while the connection is still
// being made. A call during a running attempt does not start a second one.
void lobby_connect(launcher_model *model)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops)
        return;
    if (model->player_name[0] && ops->player_name_set)
        ops->player_name_set(ops->context, model->player_name);
    bool connected = call_flag(ops, ops->server_connected);
    bool connecting = call_flag(ops, ops->server_connecting);
    if (!connected && !connecting && ops->server_connect)
        ops->server_connect(ops->context);
    if (ops->lobby_list_request)
        ops->lobby_list_request(ops->context);
    model->connect_requested = 1;
    // Uses the state read before server_connect, so a call that had to connect shows this text,
    // while an established connection leaves the status alone.
    if (!connected)
        set_status(model, "Connecting to lobby server\xE2\x80\xA6");
}

void lobby_browser_refresh(launcher_model *model)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops)
        return;
    // This mode asks for the list without server_connect and clears the status; other modes take
    // the whole path through lobby_connect.
    if (model->play_mode == 1) {
        if (ops->browse_scope_set)
            ops->browse_scope_set(ops->context, 1);
        if (ops->lobby_list_request)
            ops->lobby_list_request(ops->context);
        model->connect_requested = 1;
        model->netplay_status[0] = '\0';
    } else {
        lobby_connect(model);
    }
    // The selection is an index into the component's list, and after a refresh the same index
    // could mean another lobby.
    model->selected_lobby = -1;
}

void lobby_join_selected(launcher_model *model)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops)
        return;
    if (model->selected_lobby < 0) {
        set_status(model, "Select a lobby from the server list.");
        return;
    }
    lobby_summary lobby;
    std::memset(&lobby, 0, sizeof lobby);
    // The record is fetched again at the moment of joining, because the selected index may have
    // gone stale since the list was shown.
    if (!ops->lobby_get || !ops->lobby_get(ops->context, model->selected_lobby, &lobby)) {
        set_status(model, "Selected lobby is no longer available.");
        return;
    }
    netplay_record_terminate_summary(&lobby);
    // A locked lobby ends here: the password dialog opens with an empty field, and no port is
    // picked or join tried.
    if (lobby.locked) {
        model->join_password[0] = '\0';
        model->join_lobby_open = 1;
        return;
    }
    if (!ops->lobby_join)
        return;
    char bind[64];
    if (udp_port_pick_lan(bind, sizeof bind) != 0) {
        set_status(model, "No free UDP port near 7778. Try again.");
        return;
    }
    int result = ops->lobby_join(ops->context, lobby.address, "", bind);
    // Seat and LAN state change only after a successful join, so a failed one leaves the model's
    // earlier values in place.
    if (result == 0) {
        bool lan = std::strncmp(lobby.address, "lan:", 4) == 0;
        model->lan_lobby = lan;
        // Skips the four characters of the prefix, so "lan:host" is stored as "host"; a lobby that
        // is not on the LAN clears the field.
        set_text(model->lan_lobby_address, lan ? lobby.address + 4 : "");
        // A record announcing fewer than two seats is not believed, and the model's own limit is
        // used.
        model->lobby_seat_limit = lobby.max_players >= 2 ? lobby.max_players : model_netplay_player_limit(model, lan);
    } else if (result == -3) {
        set_status(model, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    } else {
        set_status(model, "Could not join lobby.");
    }
}

// Rebuilds the address list from nothing, then chooses which entry to advertise. The single LAN
// address is asked for only when the enumeration gave no usable entry.
void local_addresses_detect(launcher_model *model)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops)
        return;
    netplay_settings &s = model->netplay_settings;
    s.local_address_count = 0;
    for (int i = 0; ops->local_address_get && i < 8; ++i) {
        local_address entry;
        std::memset(&entry, 0, sizeof entry);
        // The first index without an entry ends the enumeration, so entries after a gap are not
        // read.
        if (!ops->local_address_get(ops->context, i, &entry))
            break;
        netplay_record_terminate_address(&entry);
        add_address(s, entry.address, entry.label);
    }
    if (s.local_address_count == 0 && ops->lan_address_get) {
        char lan[64] = "";
        if (ops->lan_address_get(ops->context, lan, sizeof lan)) {
            lan[sizeof lan - 1] = '\0';
            add_address(s, lan, "Local network");
        }
    }
    if (s.local_address_count == 0) {
        // The preferred address is left as it was, so it can be picked again once a later
        // detection finds it.
        set_text(s.advertised_address, "Unavailable");
        return;
    }
    // The order is the preferred address, then the one advertised so far, then the first in the
    // list. The result is written to both fields, so a preference that is no longer present is
    // replaced by the fallback.
    int pick = find_address(s, s.preferred_ip);
    if (pick < 0)
        pick = find_address(s, s.advertised_address);
    if (pick < 0)
        pick = 0;
    char chosen[64];
    set_text(chosen, s.local_addresses[pick].address);
    set_text(s.advertised_address, chosen);
    set_text(s.preferred_ip, chosen);
}

// Can be called repeatedly: it publishes only when connected, and only if the text differs from
// the last one sent or nothing has gone out since a disconnect was noticed here.
void block_list_sync(launcher_model *model)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops || !ops->block_list_publish)
        return;
    if (!call_flag(ops, ops->server_connected)) {
        g_block_list_was_sent = false; // goes out again after reconnecting
        return;
    }
    // Must stay the same size as g_block_list_sent, because the whole array is copied over it
    // below.
    char list[sizeof g_block_list_sent];
    moderation_block_list_text(list, sizeof list);
    if (g_block_list_was_sent && std::strcmp(list, g_block_list_sent) == 0)
        return;
    std::memcpy(g_block_list_sent, list, sizeof list);
    g_block_list_was_sent = true;
    // Passes the static copy, not the local list, so the text is still there after this function
    // returns. The next changed list overwrites it.
    ops->block_list_publish(ops->context, g_block_list_sent);
}

// Settles rollback, delay, prediction and mod readiness in that order before asking for the start,
// as each value depends on the one before: with rollback on and 90 ms, the delay becomes 7 and the
// prediction 11.
void lobby_match_start(launcher_model *model, const netplay_host_ops *ops)
{
    if (!ops_of(model) || !ops)
        return;
    if (ops->rollback_set)
        ops->rollback_set(ops->context, model->rollback);
    int64_t latency = 0;
    int members = ops->member_count ? ops->member_count(ops->context) : 0;
    for (int i = 0; ops->member_get && i < members; ++i) {
        lobby_member m;
        std::memset(&m, 0, sizeof m);
        if (!ops->member_get(ops->context, i, &m))
            continue;
        // Keeps the worst latency among the other members. Starting from 0 means negative reports
        // are ignored, and an empty lobby counts as 0 ms.
        if (!m.is_you && m.latency_ms > latency)
            latency = m.latency_ms;
    }
    if (!model->manual_delay && ops->input_delay_set) {
        model->input_delay = delay_for_latency(latency, model->rollback);
        ops->input_delay_set(ops->context, model->input_delay);
    }
    // Works from input_delay whether that was just computed or set by hand.
    if (model->rollback && !model->manual_prediction && ops->prediction_set) {
        model->input_prediction = prediction_for_delay(model->input_delay);
        ops->prediction_set(ops->context, model->input_prediction);
    }
    if (ops->mods_ready_set) {
        // Without a way to ask, no mods count as missing and the player is reported ready.
        bool missing = ops->lobby_mods_missing && ops->lobby_mods_missing(ops->context) != 0;
        ops->mods_ready_set(ops->context, missing ? 0 : 1);
    }
    if (!ops->match_start || ops->match_start(ops->context, &model->working_settings) != 0) {
        set_status(model, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // Cleared before match_launch_take, which may write a refusal to the status; clearing later
    // would wipe it.
    model->netplay_status[0] = '\0';
    if (call_flag(ops, ops->launch_pending))
        match_launch_take(model);
    else
        set_status(model, "Starting match\xE2\x80\xA6");
}

// Turns a pending launch record into a play action. A record without agreement is left alone,
// missing content gives the record up through launch_done, and a mod failure keeps it pending for
// another try.
void match_launch_take(launcher_model *model)
{
    const netplay_host_ops *ops = ops_of(model);
    if (!ops || !ops->launch_get)
        return;
    netplay_match match;
    // Bytes the component does not fill stay zero, so an untouched record reads as not agreed and
    // the comparison of whole records below has fixed values to work on.
    std::memset(&match, 0, sizeof match);
    if (!ops->launch_get(ops->context, &match) || match.agreed == 0)
        return;
    if (!model_can_play(model)) {
        const char *noun = model->host.content_noun && *model->host.content_noun ? model->host.content_noun : "ROM";
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        set_status_fmt(model, "Cannot start: select your %s first.", noun);
        // Done here too, unlike in the mod failure below: the refused launch is finished and does
        // not come up again once content is selected.
        if (ops->launch_done)
            ops->launch_done(ops->context);
        return;
    }
    const mod_provider *provider = model->host.mod_provider;
    if (provider && provider->provider_match_mods_apply) {
        double now = g_clock();
        // If a record fails at 100.0, the same one is skipped at 100.5 and tried again from 101.0.
        // A record that differs in any byte is tried at once.
        if (std::memcmp(&match, &model->match_refused, sizeof match) == 0 && now < model->match_retry_at)
            return; // the same record failed less than a second ago
        if (!provider->provider_match_mods_apply(provider->context, model_content_path(model))) {
            mods_set_error_status(model);
            set_status_fmt(model, "Cannot start: %s",
                           model->mod_error_text[0] ? model->mod_error_text
                                                 : "this lobby's mods could not be applied on this machine.");
            model->match_refused = match;
            model->match_retry_at = now + 1.0;
            return; // the record stays pending
        }
    }
    // Forgets the last refusal, so an identical record arriving later is not held back by an old
    // retry time.
    std::memset(&model->match_refused, 0, sizeof model->match_refused);
    model->match_retry_at = 0.0;
    // The match is stored before the record is released and before the action is set, so whoever
    // acts on MODEL_ACTION_PLAY finds it in working_settings.
    std::memcpy(model->working_settings.netplay_match, &match, sizeof match);
    if (ops->launch_done)
        ops->launch_done(ops->context);
    model->action = MODEL_ACTION_PLAY;
}

} // extern "C"
