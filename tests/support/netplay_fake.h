// A netplay component for tests: every slot of netplay_host_ops works over
// in-memory state, any slot can be removed (set to null), and every call is
// logged as "name(arguments)" in the order it was made.
//
// Plain values live in two maps keyed by the slot's name: `value` for the int
// results of getters and the ints setters were last given, `text` for texts.
// Records the component fills come from the vectors below.
#ifndef VENDREL_TESTS_SUPPORT_NETPLAY_FAKE_H
#define VENDREL_TESTS_SUPPORT_NETPLAY_FAKE_H

#include "launcher/netplay/netplay_host_ops.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace netplay_fake {

// A test puts results and records into the public members, hands table() to the code it exercises,
// and afterwards reads the log and the state the calls left behind. The constructor fills the
// table with lambdas that capture nothing: they recover the object from the context pointer, note
// the call, then answer from the maps, the vectors or the single members. Many setters write under
// the key their getter reads, so a value set through the table comes back through it. An int
// result nobody stored is usually 0, which the slots that change state on success take as success;
// storing a nonzero value under such a slot's name makes it fail.
class fake {
public:
    netplay_host_ops ops{};
    std::vector<std::string> log;
    // A missing key is not the same as a stored 0: result() then gives the slot's fallback, which
    // is 1 for guest_memcards_allowed and -1 for mod_download_progress. Some keys name the getter,
    // not the slot called, so input_delay_set with 3 leaves 3 under "input_delay_get".
    std::map<std::string, int> value;
    // Not all keys are slot names: "player_name" and "block_list" hold what setters were given,
    // and "lobby_create_address" is what lobby_create writes back to its caller.
    std::map<std::string, std::string> text;

    // For these lists the count slot gives the size and the get slot copies by index, so changing
    // a vector between calls changes both answers at once.
    std::vector<lobby_summary> lobbies;
    std::vector<lobby_member> members;
    std::vector<local_address> addresses;
    std::vector<lobby_mod> mods;
    std::vector<online_player> players;
    // Both chat lists also grow by themselves: a send that succeeds appends the message here,
    // where the count and get slots then find it.
    std::vector<chat_message> lobby_chat;
    std::vector<chat_message> server_chat;
    std::vector<automatch_queue> queues;
    std::vector<std::pair<int, std::string>> connection_types;
    match_offer offer{};
    // While false, match_offer_get returns 0 whatever offer holds. Answering does not clear it, so
    // a test that wants the offer gone resets it itself.
    bool has_offer = false;
    netplay_match match{}; // what launch_get fills; agreed 0 means none
    // Without this, launch_get returns 1 even for an untouched match, as long as it is given
    // somewhere to write.
    bool launch_get_fails = false;
    std::string accepted_record; // what launch_accept was handed
    std::string swap_name;
    // Negative means no request is waiting. Any answer, yes or no, sets it back to -1.
    int swap_seat = -1;

    fake() { install(); }
    // ops.context holds this object's address, so a copied table would still log to and read from
    // the original. Deleting the copy operations also keeps the object from being moved.
    fake(const fake &) = delete;
    fake &operator=(const fake &) = delete;

    // Points into this object, so the fake must outlive whoever holds the pointer. A slot removed
    // later is gone for them too.
    const netplay_host_ops *table() const { return &ops; }

    // Takes a pointer to member, as in remove(&netplay_host_ops::poll). Nothing puts the slot back
    // afterwards, as install() is private and runs only in the constructor.
    template <class F> void remove(F netplay_host_ops::*slot) { ops.*slot = nullptr; }

    // Comparing the opening parenthesis along with the name keeps longer names out: "mod_download"
    // is compared as the 13 characters "mod_download(", which "mod_download_all()" does not start
    // with.
    int calls(const std::string &name) const
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string &line) {
            return line.compare(0, name.size() + 1, name + "(") == 0;
        }));
    }
    // Needs the whole logged line, arguments included, with the quotes that str() puts around
    // text; a null argument is the bare word null.
    bool called(const std::string &line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

private:
    // Valid only because install() stores a fake pointer as the context; a caller must pass that
    // same context back as the first argument.
    static fake &of(void *c) { return *static_cast<fake *>(c); }
    void note(const std::string &line) { log.push_back(line); }
    // The quotes keep a null pointer apart from a text that reads null. Quotes inside the text are
    // not escaped.
    static std::string str(const char *t) { return t ? std::string("\"") + t + "\"" : std::string("null"); }
    // Copies as much as fits and always ends it with a zero byte when it writes at all: "hello"
    // into size 4 takes min(5, 3) = 3 characters, giving "hel" and the terminator in out[3].
    static void put(char *out, int size, const std::string &t)
    {
        // Has to come before size - 1 is made unsigned: a size of 0 would become a huge limit and
        // the copy would run past the buffer.
        if (!out || size <= 0)
            return;
        size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, t.data(), n);
        out[n] = '\0';
    }
    template <class R> static int fill(const std::vector<R> &list, int index, R *out)
    {
        // The sign is tested before the cast, since a negative index would turn into a large
        // unsigned one. On a 0 return the caller's record is left as it was.
        if (index < 0 || static_cast<size_t>(index) >= list.size() || !out)
            return 0;
        *out = list[static_cast<size_t>(index)];
        return 1;
    }
    // Looks up with find, so asking for a result never adds a key to the map.
    int result(const std::string &name, int fallback = 0) const
    {
        auto it = value.find(name);
        return it == value.end() ? fallback : it->second;
    }
    // The index operator adds an empty text for an unknown name, so the pointer returned is never
    // null. It stays good while other keys are added, but not once this text is changed.
    const char *text_of(const std::string &name) { return text[name].c_str(); }

    // Being written inside a member function is what lets the lambdas use the private helpers.
    // Each macro uses the slot's name both as the table member and, through #slot, as the logged
    // name and often the map key, so renaming a slot changes what tests must look for. The macros
    // are undefined at the end to keep short names such as DO out of the files that include this
    // one.
    void install()
    {
#define GET_INT(slot)                                                                                                  \
    ops.slot = [](void *c) -> int {                                                                                    \
        fake &f = of(c);                                                                                               \
        f.note(#slot "()");                                                                                            \
        return f.result(#slot);                                                                                        \
    }
// The key is given apart from the slot so that it can be the matching getter's. These slots return
// nothing, so a test cannot make them report failure.
#define SET_INT(slot, key)                                                                                             \
    ops.slot = [](void *c, int v) {                                                                                    \
        fake &f = of(c);                                                                                               \
        f.note(#slot "(" + std::to_string(v) + ")");                                                                   \
        f.value[key] = v;                                                                                              \
    }
// The result depends on the slot alone, so each argument gets the same answer. Nothing else
// changes: member_kick leaves members as it was, and a test that wants the member gone erases it.
#define DO_INT(slot, arg)                                                                                              \
    ops.slot = [](void *c, int v) -> int {                                                                             \
        fake &f = of(c);                                                                                               \
        f.note(#slot "(" + std::to_string(v) + ")");                                                                   \
        return f.result(#slot);                                                                                        \
    }
#define GET_TEXT(slot)                                                                                                 \
    ops.slot = [](void *c) -> const char * {                                                                           \
        fake &f = of(c);                                                                                               \
        f.note(#slot "()");                                                                                            \
        return f.text_of(#slot);                                                                                       \
    }
// Counts the calls under the slot's own name; a missing key starts at 0, so the first call leaves
// 1.
#define DO(slot)                                                                                                       \
    ops.slot = [](void *c) {                                                                                           \
        fake &f = of(c);                                                                                               \
        f.note(#slot "()");                                                                                            \
        f.value[#slot] += 1;                                                                                           \
    }
// Returns 1 when there is text and 0 when it is empty, unless value holds a number under the
// slot's name, which wins. Storing 0 there gives a failure that still fills the buffer.
#define FILL_TEXT(slot)                                                                                                \
    ops.slot = [](void *c, char *out, int size) -> int {                                                               \
        fake &f = of(c);                                                                                               \
        f.note(#slot "(" + std::to_string(size) + ")");                                                                \
        put(out, size, f.text[#slot]);                                                                                 \
        return f.result(#slot, f.text[#slot].empty() ? 0 : 1);                                                         \
    }
// The index is logged before it is checked, so a call out of range shows in the log although it
// returns 0.
#define FILL_RECORD(slot, list, type)                                                                                  \
    ops.slot = [](void *c, int i, type *out) -> int {                                                                  \
        fake &f = of(c);                                                                                               \
        f.note(#slot "(" + std::to_string(i) + ")");                                                                   \
        return fill(f.list, i, out);                                                                                   \
    }
// The answer is the vector's size alone; a number stored in value under this name has no effect.
#define COUNT(slot, list)                                                                                              \
    ops.slot = [](void *c) -> int {                                                                                    \
        fake &f = of(c);                                                                                               \
        f.note(#slot "()");                                                                                            \
        return static_cast<int>(f.list.size());                                                                        \
    }
// A nonzero result is returned with the call logged and no message added. Otherwise the message is
// numbered from the list's size before it is added, so with two messages present the new one gets
// 3. A null text becomes an empty message, and a long one is cut to the record's text array.
#define SEND(slot, list)                                                                                               \
    ops.slot = [](void *c, const char *t) -> int {                                                                     \
        fake &f = of(c);                                                                                               \
        f.note(#slot "(" + str(t) + ")");                                                                              \
        int r = f.result(#slot);                                                                                       \
        if (r == 0) {                                                                                                  \
            chat_message m{};                                                                                          \
            put(m.text, sizeof m.text, t ? t : "");                                                                    \
            m.is_own = 1;                                                                                              \
            m.sequence = static_cast<int>(f.list.size()) + 1;                                                          \
            f.list.push_back(m);                                                                                       \
        }                                                                                                              \
        return r;                                                                                                      \
    }
        ops.context = this;
        // 1 to 20
        GET_TEXT(lobby_url_get);
        ops.lobby_url_set = [](void *c, const char *url) {
            fake &f = of(c);
            f.note("lobby_url_set(" + str(url) + ")");
            f.text["lobby_url_get"] = url ? url : "";
        };
        // Marks the connection as under way whatever result is returned. Nothing here finishes it:
        // a test sets server_connected and clears server_connecting itself.
        ops.server_connect = [](void *c) -> int {
            fake &f = of(c);
            f.note("server_connect()");
            f.value["server_connecting"] = 1;
            return f.result("server_connect");
        };
        GET_INT(server_connected);
        DO(poll);
        ops.player_name_set = [](void *c, const char *name) {
            fake &f = of(c);
            f.note("player_name_set(" + str(name) + ")");
            f.text["player_name"] = name ? name : "";
        };
        GET_TEXT(player_name_default);
        DO(lobby_list_request);
        COUNT(lobby_count, lobbies);
        FILL_RECORD(lobby_get, lobbies, lobby_summary);
        FILL_TEXT(lan_address_get);
        FILL_TEXT(public_address_get);
        // The log shows the address as the caller passed it, before it may be overwritten below.
        // The settings pointer is left out of the log.
        ops.lobby_create = [](void *c, const char *name, char *address, const char *password, launcher_settings *,
                              int lan_only, int max_players) -> int {
            fake &f = of(c);
            f.note("lobby_create(" + str(name) + ", " + str(address) + ", " + str(password) + ", " +
                   std::to_string(lan_only) + ", " + std::to_string(max_players) + ")");
            int r = f.result("lobby_create");
            if (r == 0) {
                // Without this entry the caller's address stays untouched. With it, up to 95
                // characters and a terminator are written, so the caller's buffer must have room
                // for 96.
                if (f.text.count("lobby_create_address"))
                    put(address, 96, f.text["lobby_create_address"]);
                f.value["in_lobby"] = 1;
                f.value["is_host"] = 1;
            }
            return r;
        };
        ops.lobby_join = [](void *c, const char *address, const char *password, const char *bind) -> int {
            fake &f = of(c);
            f.note("lobby_join(" + str(address) + ", " + str(password) + ", " + str(bind) + ")");
            int r = f.result("lobby_join");
            if (r == 0)
                f.value["in_lobby"] = 1;
            return r;
        };
        // Only the two flags change; members and lobby_chat keep their contents.
        ops.lobby_leave = [](void *c) {
            fake &f = of(c);
            f.note("lobby_leave()");
            f.value["in_lobby"] = 0;
            f.value["is_host"] = 0;
        };
        GET_INT(in_lobby);
        GET_INT(is_host);
        COUNT(member_count, members);
        FILL_RECORD(member_get, members, lobby_member);
        // Logs and answers only; the order of members stays the same.
        ops.member_move = [](void *c, int from, int to) -> int {
            fake &f = of(c);
            f.note("member_move(" + std::to_string(from) + ", " + std::to_string(to) + ")");
            return f.result("member_move");
        };
        // 23 to 33
        SET_INT(mods_ready_set, "mods_ready");
        ops.match_start = [](void *c, launcher_settings *) -> int {
            fake &f = of(c);
            f.note("match_start()");
            return f.result("match_start");
        };
        GET_INT(launch_pending);
        ops.launch_done = [](void *c) {
            fake &f = of(c);
            f.note("launch_done()");
            f.value["launch_pending"] = 0;
        };
        ops.launch_get = [](void *c, netplay_match *out) -> int {
            fake &f = of(c);
            f.note("launch_get()");
            if (f.launch_get_fails || !out)
                return 0;
            *out = f.match;
            return 1;
        };
        FILL_RECORD(local_address_get, addresses, local_address);
        DO_INT(member_kick, "member_kick");
        GET_TEXT(last_error);
        ops.last_error_clear = [](void *c) {
            fake &f = of(c);
            f.note("last_error_clear()");
            f.text["last_error"].clear();
        };
        GET_INT(input_delay_get);
        SET_INT(input_delay_set, "input_delay_get");
        GET_INT(seat_count); // 36
        // 39 to 45
        GET_INT(rollback_get);
        SET_INT(rollback_set, "rollback_get");
        GET_INT(prediction_get);
        SET_INT(prediction_set, "prediction_get");
        GET_INT(multitap_analog_get);
        SET_INT(multitap_analog_set, "multitap_analog_get");
        GET_INT(server_connecting);
        // 50 to 73
        DO(mod_download_cancel);
        GET_INT(mod_download_all_progress);
        FILL_TEXT(mod_transfer_error);
        GET_INT(lobby_types_offered);
        GET_INT(lobby_type_get);
        SET_INT(lobby_type_set, "lobby_type_get");
        DO(lobby_mods_changed);
        COUNT(lobby_mod_count, mods);
        FILL_RECORD(lobby_mod_get, mods, lobby_mod);
        GET_INT(lobby_mods_missing);
        GET_INT(mod_download_all);
        GET_INT(mod_download_offered);
        DO_INT(mod_download, "mod_download");
        ops.mod_download_progress = [](void *c, int i) -> int {
            fake &f = of(c);
            f.note("mod_download_progress(" + std::to_string(i) + ")");
            return f.result("mod_download_progress", -1);
        };
        DO_INT(seat_take, "seat_take");
        DO_INT(seat_swap_ask, "seat_swap_ask");
        // Reading does not use up the request: it is returned again until swap_request_answer is
        // called. The seat pointer may be null, and a null name is skipped by put().
        ops.swap_request_get = [](void *c, char *name, int size, int *seat) -> int {
            fake &f = of(c);
            f.note("swap_request_get(" + std::to_string(size) + ")");
            if (f.swap_seat < 0)
                return 0;
            put(name, size, f.swap_name);
            if (seat)
                *seat = f.swap_seat;
            return 1;
        };
        ops.swap_request_answer = [](void *c, int accept) {
            fake &f = of(c);
            f.note("swap_request_answer(" + std::to_string(accept) + ")");
            f.swap_seat = -1;
        };
        GET_INT(swap_ask_state);
        ops.swap_ask_clear = [](void *c) {
            fake &f = of(c);
            f.note("swap_ask_clear()");
            f.value["swap_ask_state"] = 0;
        };
        GET_INT(spectators_allowed_get);
        SET_INT(spectators_allowed_set, "spectators_allowed_get");
        GET_INT(spectators_present);
        GET_INT(spectator_seat_count);
        // 76 to 118
        GET_INT(spectator_first_seat);
        // Stores nothing, so the log is the only place a test can see the two numbers.
        ops.memcard_offer_set = [](void *c, int state, int offered) {
            fake &f = of(c);
            f.note("memcard_offer_set(" + std::to_string(state) + ", " + std::to_string(offered) + ")");
        };
        // The fallback of 1 makes guest cards allowed until guest_memcards_allow, or the test,
        // stores a 0 under this name.
        ops.guest_memcards_allowed = [](void *c) -> int {
            fake &f = of(c);
            f.note("guest_memcards_allowed()");
            return f.result("guest_memcards_allowed", 1);
        };
        SET_INT(guest_memcards_allow, "guest_memcards_allowed");
        SEND(lobby_chat_send, lobby_chat);
        COUNT(lobby_chat_count, lobby_chat);
        FILL_RECORD(lobby_chat_get, lobby_chat, chat_message);
        GET_INT(host_may_spectate);
        COUNT(online_player_count, players);
        FILL_RECORD(online_player_get, players, online_player);
        SEND(server_chat_send, server_chat);
        COUNT(server_chat_count, server_chat);
        FILL_RECORD(server_chat_get, server_chat, chat_message);
        ops.name_check = [](void *c, const char *name) -> int {
            fake &f = of(c);
            f.note("name_check(" + str(name) + ")");
            return f.result("name_check");
        };
        GET_INT(sign_in_offered);
        GET_INT(sign_in_start);
        GET_INT(sign_in_state);
        GET_TEXT(signed_in_name);
        GET_TEXT(signed_in_handle);
        GET_TEXT(sign_in_error);
        ops.sign_out = [](void *c) {
            fake &f = of(c);
            f.note("sign_out()");
            f.value["sign_in_state"] = 3;
        };
        ops.display_name_set = [](void *c, const char *name) -> int {
            fake &f = of(c);
            f.note("display_name_set(" + str(name) + ")");
            return f.result("display_name_set");
        };
        ops.message_report = [](void *c, const char *const *ids, int count, const char *reason,
                                const char *note) -> int {
            fake &f = of(c);
            std::string list;
            // Joins the ids with semicolons and keeps the place of a null one: "a", null, "b"
            // gives "a;;b". A null array logs an empty list beside the count that was passed.
            for (int i = 0; ids && i < count; ++i)
                list.append(i ? ";" : "").append(ids[i] ? ids[i] : "");
            f.note("message_report(\"" + list + "\", " + std::to_string(count) + ", " + str(reason) + ", " +
                   str(note) + ")");
            return f.result("message_report");
        };
        ops.block_list_publish = [](void *c, const char *list) {
            fake &f = of(c);
            f.note("block_list_publish(" + str(list) + ")");
            f.text["block_list"] = list ? list : "";
        };
        SET_INT(browse_scope_set, "browse_scope");
        GET_INT(automatch_offered);
        COUNT(queue_count, queues);
        FILL_RECORD(queue_get, queues, automatch_queue);
        // Only a result of 0 moves automatch_state to 1; a refused join leaves the earlier state.
        ops.queue_join = [](void *c, const char *id) -> int {
            fake &f = of(c);
            f.note("queue_join(" + str(id) + ")");
            int r = f.result("queue_join");
            if (r == 0)
                f.value["automatch_state"] = 1;
            return r;
        };
        ops.queue_leave = [](void *c) {
            fake &f = of(c);
            f.note("queue_leave()");
            f.value["automatch_state"] = 0;
        };
        GET_INT(automatch_state);
        GET_INT(queue_seconds);
        GET_INT(queue_waiting);
        ops.match_offer_get = [](void *c, match_offer *out) -> int {
            fake &f = of(c);
            f.note("match_offer_get()");
            if (!f.has_offer || !out)
                return 0;
            *out = f.offer;
            return 1;
        };
        SET_INT(match_offer_answer, "match_offer_answer");
        GET_TEXT(automatch_error);
        COUNT(connection_type_count, connection_types);
        // The index is a position in the list, while the id written out is the pair's first value,
        // and the two need not match. Either output may be null.
        ops.connection_type_get = [](void *c, int i, int *id, char *name, int size) -> int {
            fake &f = of(c);
            f.note("connection_type_get(" + std::to_string(i) + ")");
            if (i < 0 || static_cast<size_t>(i) >= f.connection_types.size())
                return 0;
            if (id)
                *id = f.connection_types[static_cast<size_t>(i)].first;
            put(name, size, f.connection_types[static_cast<size_t>(i)].second);
            return 1;
        };
        GET_INT(connection_type_current);
        SET_INT(connection_type_set, "connection_type_current");
        DO_INT(seat_limit_get, "seat_limit_get");
        DO_INT(max_players_set, "max_players_set");
        // The reason is written whatever the result, so with no text stored the caller gets an
        // empty string. The log holds only the buffer size; the record itself goes to
        // accepted_record. Success makes launch_pending read 1 until launch_done, but match is not
        // filled from the record.
        ops.launch_accept = [](void *c, const char *record, char *reason, int size) -> int {
            fake &f = of(c);
            f.note("launch_accept(" + std::to_string(size) + ")");
            f.accepted_record = record ? record : "";
            put(reason, size, f.text["launch_accept"]);
            int r = f.result("launch_accept");
            if (r == 0)
                f.value["launch_pending"] = 1;
            return r;
        };
        // 120 to 124
        SET_INT(browse_open_a, "browse_open_a");
        FILL_TEXT(match_relay_get);
        // No slot in this table reads "local_ready" back, so a test checks it in value or in the
        // log.
        SET_INT(local_ready_set, "local_ready");
        GET_INT(relay_flag);
        SET_INT(browse_open_b, "browse_open_b");
#undef GET_INT
#undef SET_INT
#undef DO_INT
#undef GET_TEXT
#undef DO
#undef FILL_TEXT
#undef FILL_RECORD
#undef COUNT
#undef SEND
    }
};

} // namespace netplay_fake

#endif
