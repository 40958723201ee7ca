// A scenario file for the test netplay component, so that programs started
// by tests (launcher runs, window tests) can set the fake up without code.
// One command a line; blank lines and lines starting with '#' are skipped.
// Texts run to the end of the line and understand \n, \r, \t, \\ and \xHH.
//
//   value <key> <int>          fake.value[key] (a slot's int result)
//   text <key> <text>          fake.text[key] (a slot's text result)
//   remove <slot>              the slot becomes null
//   match <field> <int> ...    the record launch_get hands out: agreed, slot,
//                              session, and fill (every opaque byte)
//   launch_get_fails           launch_get reports no record
//   lobby|member|address|player|lobby_chat|server_chat|mod|queue <field>=<value> ...
//                              appends a record; fields are named as in the
//                              record, texts without blanks (use \x20)
//   connection_type <id> <name>
//   offer <field>=<value> ...  the match offer match_offer_get hands out
#ifndef VENDREL_TESTS_SUPPORT_NETPLAY_SCENARIO_H
#define VENDREL_TESTS_SUPPORT_NETPLAY_SCENARIO_H

#include "tests/support/netplay_fake.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace netplay_fake {

// Byte offset of each named slot in the table.
inline const std::map<std::string, size_t> &slot_offsets()
{
// Key text and offset come from the same token, so they cannot disagree, and a name that is no
// member of netplay_host_ops does not compile.
#define SLOT(name) {#name, offsetof(netplay_host_ops, name)}
    // Built on the first call and shared by all later ones. The remove command relies on that: it
    // compares find() from one call with end() from another, which is valid only within one map.
    static const std::map<std::string, size_t> k_slots = {
        SLOT(lobby_url_get),
        SLOT(lobby_url_set),
        SLOT(server_connect),
        SLOT(server_connected),
        SLOT(poll),
        SLOT(player_name_set),
        SLOT(player_name_default),
        SLOT(lobby_list_request),
        SLOT(lobby_count),
        SLOT(lobby_get),
        SLOT(lan_address_get),
        SLOT(public_address_get),
        SLOT(lobby_create),
        SLOT(lobby_join),
        SLOT(lobby_leave),
        SLOT(in_lobby),
        SLOT(is_host),
        SLOT(member_count),
        SLOT(member_get),
        SLOT(member_move),
        SLOT(mods_ready_set),
        SLOT(match_start),
        SLOT(launch_pending),
        SLOT(launch_done),
        SLOT(launch_get),
        SLOT(local_address_get),
        SLOT(member_kick),
        SLOT(last_error),
        SLOT(last_error_clear),
        SLOT(input_delay_get),
        SLOT(input_delay_set),
        SLOT(seat_count),
        SLOT(rollback_get),
        SLOT(rollback_set),
        SLOT(prediction_get),
        SLOT(prediction_set),
        SLOT(multitap_analog_get),
        SLOT(multitap_analog_set),
        SLOT(server_connecting),
        SLOT(mod_download_cancel),
        SLOT(mod_download_all_progress),
        SLOT(mod_transfer_error),
        SLOT(lobby_types_offered),
        SLOT(lobby_type_get),
        SLOT(lobby_type_set),
        SLOT(lobby_mods_changed),
        SLOT(lobby_mod_count),
        SLOT(lobby_mod_get),
        SLOT(lobby_mods_missing),
        SLOT(mod_download_all),
        SLOT(mod_download_offered),
        SLOT(mod_download),
        SLOT(mod_download_progress),
        SLOT(seat_take),
        SLOT(seat_swap_ask),
        SLOT(swap_request_get),
        SLOT(swap_request_answer),
        SLOT(swap_ask_state),
        SLOT(swap_ask_clear),
        SLOT(spectators_allowed_get),
        SLOT(spectators_allowed_set),
        SLOT(spectators_present),
        SLOT(spectator_seat_count),
        SLOT(spectator_first_seat),
        SLOT(memcard_offer_set),
        SLOT(guest_memcards_allowed),
        SLOT(guest_memcards_allow),
        SLOT(lobby_chat_send),
        SLOT(lobby_chat_count),
        SLOT(lobby_chat_get),
        SLOT(host_may_spectate),
        SLOT(online_player_count),
        SLOT(online_player_get),
        SLOT(server_chat_send),
        SLOT(server_chat_count),
        SLOT(server_chat_get),
        SLOT(name_check),
        SLOT(sign_in_offered),
        SLOT(sign_in_start),
        SLOT(sign_in_state),
        SLOT(signed_in_name),
        SLOT(signed_in_handle),
        SLOT(sign_in_error),
        SLOT(sign_out),
        SLOT(display_name_set),
        SLOT(message_report),
        SLOT(block_list_publish),
        SLOT(browse_scope_set),
        SLOT(automatch_offered),
        SLOT(queue_count),
        SLOT(queue_get),
        SLOT(queue_join),
        SLOT(queue_leave),
        SLOT(automatch_state),
        SLOT(queue_seconds),
        SLOT(queue_waiting),
        SLOT(match_offer_get),
        SLOT(match_offer_answer),
        SLOT(automatch_error),
        SLOT(connection_type_count),
        SLOT(connection_type_get),
        SLOT(connection_type_current),
        SLOT(connection_type_set),
        SLOT(seat_limit_get),
        SLOT(max_players_set),
        SLOT(launch_accept),
        SLOT(browse_open_a),
        SLOT(match_relay_get),
        SLOT(local_ready_set),
        SLOT(relay_flag),
        SLOT(browse_open_b),
    };
#undef SLOT
    return k_slots;
}

// One pass from left to right, and what it produces is not looked at again: \\n in the file gives
// a backslash and an n, not a line break.
inline std::string scenario_unescape(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        // Steps from the backslash to the letter after it; the loop's own ++i then moves past that
        // letter.
        char c = in[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'r')
            out += '\r';
        else if (c == 'x' && i + 2 < in.size()) {
            // Here i stands on the x, and the condition makes sure both digits exist. \x20 parses
            // "20" in base 16 to 32, a blank. Just two characters are taken, so \x20ab is a blank
            // followed by "ab". With fewer than two left, the last branch yields a plain x, as it
            // yields the character itself after any other unlisted letter.
            out += static_cast<char>(std::strtol(in.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

namespace scenario_detail {

// N is deduced from the array, so the limit follows the record's declaration and a pointer member
// would not compile.
template <size_t N> void put_text(char (&field)[N], const std::string &v)
{
    // Clearing the whole field first matters for records that are written twice, such as the
    // offer: a shorter text leaves no tail of the longer one.
    std::memset(field, 0, N);
    // At most N - 1 bytes are copied, so the last zero from the memset stays as terminator. In a
    // field of 8, "abcdefghij" becomes "abcdefg", without an error.
    std::memcpy(field, v.data(), std::min(v.size(), N - 1));
}

// Base 0 lets the file write 16 as 16, 0x10 or 020. Parsing stops at the first character that does
// not fit, so "12ms" is 12, and text with no number at all is 0 rather than an error.
inline int32_t as_int(const std::string &v) { return static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 0)); }

// Applies "key=value" fields through a setter; false on an unknown key.
inline bool fields(std::istringstream &in, const std::function<bool(const std::string &, const std::string &)> &set,
                   std::string &error)
{
    // Items are split at blanks before anything is unescaped, which is why a blank inside a value
    // has to be written \x20. With no items left the result is true, so a bare command word is
    // valid.
    for (std::string item; in >> item;) {
        size_t eq = item.find('=');
        // The first '=' ends the key, so a value may hold more of them: name=a=b sets name to
        // "a=b". An item without '=' is reported like an unknown key. Fields before the bad one
        // have already been set by then.
        if (eq == std::string::npos || !set(item.substr(0, eq), scenario_unescape(item.substr(eq + 1)))) {
            error = "unknown field " + item;
            return false;
        }
    }
    return true;
}

// Expands inside a setter whose parameters must be called k and v, and returns from that setter on
// a match. A row of these therefore ends in "return false", reached only when no name fitted.
#define TEXT_FIELD(rec, name)                                                                                          \
    if (k == #name) {                                                                                                  \
        put_text(rec.name, v);                                                                                         \
        return true;                                                                                                   \
    }
#define INT_FIELD(rec, name)                                                                                           \
    if (k == #name) {                                                                                                  \
        rec.name = as_int(v);                                                                                          \
        return true;                                                                                                   \
    }

} // namespace scenario_detail

// Applies one command line; "" or the reason it was not understood.
inline std::string scenario_line(fake &f, const std::string &raw)
{
    using namespace scenario_detail;
    // A copy, since raw is const and the end may be cut off.
    std::string line = raw;
    // Files are read in binary, so lines ending in \r\n arrive with the \r. Left in place it would
    // end up in texts taken by rest(), and a blank line would count as an unknown command.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // '#' starts a comment only as the first non-blank character; later in a line it is part of
    // the text.
    if (start == std::string::npos || line[start] == '#')
        return "";
    std::istringstream in(line.substr(start));
    std::string cmd, error;
    in >> cmd;
    // Takes what the >> reads before it have left, so the key or id must be read first. Leading
    // blanks are cut before unescaping, so a text can still begin with a blank written as \x20;
    // trailing blanks are kept.
    auto rest = [&]() {
        std::string r;
        std::getline(in, r);
        size_t s = r.find_first_not_of(" \t");
        return s == std::string::npos ? std::string() : scenario_unescape(r.substr(s));
    };
    if (cmd == "value") {
        std::string key, v;
        in >> key >> v;
        // The key is not checked against slot_offsets(). A repeated key replaces the earlier
        // number, and a missing number stores 0.
        f.value[key] = as_int(v);
    } else if (cmd == "text") {
        std::string key;
        in >> key;
        f.text[key] = rest();
    } else if (cmd == "remove") {
        std::string name;
        in >> name;
        auto it = slot_offsets().find(name);
        if (it == slot_offsets().end())
            return "no slot " + name;
        // The slots are reached by byte offset because they have no common type to assign through;
        // zeroing one pointer's width makes the slot null.
        std::memset(reinterpret_cast<char *>(&f.ops) + it->second, 0, sizeof(void *));
    } else if (cmd == "match") {
        // Reads pairs separated by blanks, not field=value. Pairs before an unknown field stay
        // applied, and fields not named keep their values.
        for (std::string key, v; in >> key >> v;) {
            if (key == "agreed")
                f.match.agreed = as_int(v);
            else if (key == "slot")
                f.match.slot = as_int(v);
            else if (key == "session")
                f.match.session = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
            else if (key == "fill") {
                // memset uses the low byte of the number, so fill 258 sets every byte to 2.
                std::memset(f.match.opaque_a, as_int(v), sizeof f.match.opaque_a);
                std::memset(f.match.opaque_b, as_int(v), sizeof f.match.opaque_b);
            } else
                return "unknown match field " + key;
        }
    } else if (cmd == "launch_get_fails") {
        // No command sets this back, and a match line does not either.
        f.launch_get_fails = true;
    } else if (cmd == "lobby") {
        // Starts zeroed, so fields the line leaves out are 0 or "".
        lobby_summary r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, address) TEXT_FIELD(r, name) TEXT_FIELD(r, country) INT_FIELD(r, players)
                INT_FIELD(r, max_players) INT_FIELD(r, locked) INT_FIELD(r, latency_ms) INT_FIELD(r, kind)
                INT_FIELD(r, spectators_allowed) INT_FIELD(r, max_spectators) INT_FIELD(r, spectators)
                INT_FIELD(r, latency_estimated) return false;
            }, error))
            return error;
        // Reached only when every field was understood, so a bad line appends nothing. Records
        // keep the order of their lines, as in the other lists.
        f.lobbies.push_back(r);
    } else if (cmd == "member") {
        // The seat is what the line says, 0 when left out; it is not derived from the position in
        // the list.
        lobby_member r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                INT_FIELD(r, seat) TEXT_FIELD(r, name) TEXT_FIELD(r, account_id) INT_FIELD(r, has_content)
                INT_FIELD(r, is_host) INT_FIELD(r, latency_ms) INT_FIELD(r, is_you) INT_FIELD(r, bios_known)
                INT_FIELD(r, has_bios_dump) INT_FIELD(r, uses_openbios) INT_FIELD(r, spectator)
                INT_FIELD(r, memcard_capable) INT_FIELD(r, has_memcard) INT_FIELD(r, memcard_offered)
                TEXT_FIELD(r, country) INT_FIELD(r, mods_reported) INT_FIELD(r, mods_missing)
                INT_FIELD(r, files_missing) TEXT_FIELD(r, files_needed) return false;
            }, error))
            return error;
        f.members.push_back(r);
    } else if (cmd == "address") {
        local_address r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, address) TEXT_FIELD(r, label) return false;
            }, error))
            return error;
        f.addresses.push_back(r);
    } else if (cmd == "player") {
        online_player r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, name) TEXT_FIELD(r, account_id) TEXT_FIELD(r, country) TEXT_FIELD(r, lobby_name)
                INT_FIELD(r, in_lobby) INT_FIELD(r, hosting) INT_FIELD(r, is_you) return false;
            }, error))
            return error;
        f.players.push_back(r);
    } else if (cmd == "lobby_chat" || cmd == "server_chat") {
        // Both chats use the same record; the command word picks the list at the end.
        chat_message r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, sender_name) TEXT_FIELD(r, message_id) TEXT_FIELD(r, sender_account_id)
                TEXT_FIELD(r, text) INT_FIELD(r, is_own) INT_FIELD(r, is_system) INT_FIELD(r, sequence)
                return false;
            }, error))
            return error;
        (cmd == "lobby_chat" ? f.lobby_chat : f.server_chat).push_back(r);
    } else if (cmd == "mod") {
        lobby_mod r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, package_id) TEXT_FIELD(r, version) TEXT_FIELD(r, name) INT_FIELD(r, installed)
                TEXT_FIELD(r, status) INT_FIELD(r, built_in) TEXT_FIELD(r, host_runs) TEXT_FIELD(r, needs_files)
                return false;
            }, error))
            return error;
        f.mods.push_back(r);
    } else if (cmd == "queue") {
        automatch_queue r{};
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, id) TEXT_FIELD(r, label) TEXT_FIELD(r, description) TEXT_FIELD(r, release)
                return false;
            }, error))
            return error;
        f.queues.push_back(r);
    } else if (cmd == "offer") {
        // A reference, unlike the records above: a second offer line changes just the fields it
        // names, and a line that fails keeps those set before the bad one.
        match_offer &r = f.offer;
        if (!fields(in, [&](const std::string &k, const std::string &v) {
                TEXT_FIELD(r, opponent_name) TEXT_FIELD(r, opponent_handle) TEXT_FIELD(r, country)
                TEXT_FIELD(r, queue_name) INT_FIELD(r, latency_ms) INT_FIELD(r, seconds_left) return false;
            }, error))
            return error;
        // Set last, so a line with an unknown field does not itself announce an offer.
        f.has_offer = true;
    } else if (cmd == "connection_type") {
        std::string id;
        in >> id;
        // The name is the rest of the line, so it may contain plain blanks, unlike the texts in
        // field=value records.
        f.connection_types.push_back({as_int(id), rest()});
    } else {
        return "unknown command " + cmd;
    }
    return "";
}
#undef TEXT_FIELD
#undef INT_FIELD

// Applies a whole scenario; "" or "line N: reason" for the first bad line.
inline std::string scenario_text(fake &f, const std::string &text)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        // Each line acts on f at once. When a later one fails, the effects of those before it
        // remain and the rest are not read.
        std::string error = scenario_line(f, line);
        if (!error.empty())
            return "line " + std::to_string(n) + ": " + error;
    }
    return "";
}

inline std::string scenario_file(fake &f, const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read " + path;
    std::stringstream ss;
    // For an empty file this inserts nothing and sets the fail bit of ss, but str() still returns
    // "", which counts as a valid scenario without commands.
    ss << in.rdbuf();
    return scenario_text(f, ss.str());
}

} // namespace netplay_fake

#endif
