// Gamepads and raw joysticks: enumeration at the start of the run, the
// assignment of a pad to a player's slot, and the reopen after the launcher
// changed the pad settings.
#include "host/config/config.h"
#include "host/desktop/game_run.h"
#include "host/input/input_internal.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

namespace input_detail {

// Binds attached SDL gamepads and raw joysticks to the player slots in g_input, following the
// launcher's choices and the enable flags. An enumerated id goes to host_open_gamepad, which
// passes a device without a gamepad mapping to host_open_raw_joystick; both open the device, turn
// it away if refused, then seek a free slot with the help of find_chosen_pads. A negative
// joystick_id marks a slot as free, so slots must be reset through fresh_state or free_slot, not
// by zeroing alone. Choices steer a pad only when set before it is opened; after a change,
// host_reopen_gamepads empties the slots and assigns afresh.
state fresh_state()
{
    state s = {};
    for (int i = 0; i < HOST_PAD_SLOTS; ++i) {
        s.slots[i].joystick_id = -1;
        s.slots[i].player = (uint8_t)i;
    }
    return s;
}

state g_input = fresh_state();

host_pad_slot *slot_at(int slot)
{
    return slot >= 1 && slot <= HOST_PAD_SLOTS ? &g_input.slots[slot - 1] : nullptr;
}

void free_slot(host_pad_slot &s)
{
    // The slot's player index is the one field that outlives the wipe. Nothing is closed here, so
    // close_device must run first while the id and the raw handle are still in the slot.
    const uint8_t player = s.player;
    s = host_pad_slot{};
    s.joystick_id = -1;
    s.player = player;
}

void close_device(host_pad_slot &s)
{
    // A free slot has no device, so calling this on one does nothing.
    if (s.joystick_id < 0)
        return;
    // A raw stick is closed by its kept handle, a gamepad by looking its id up again. The id stays
    // in the slot afterwards; free_slot is what makes the slot free.
    if (s.raw)
        SDL_CloseJoystick(static_cast<SDL_Joystick *>(s.raw_joystick));
    else if (SDL_Gamepad *pad = SDL_GetGamepadFromID((SDL_JoystickID)s.joystick_id))
        SDL_CloseGamepad(pad);
    s.raw_joystick = nullptr;
}

uint16_t control_bit(int control)
{
    // Indexed by control, giving the bit number in the pad word: control 0 (Up) gives bit 4,
    // 0x0010, and control 6 (A) gives bit 8, 0x0100. A control out of range gives 0, which changes
    // nothing when set or cleared.
    static const uint8_t kBits[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
    return control >= 0 && control < 12 ? (uint16_t)(1u << kBits[control]) : 0;
}

bool set_control(int action, bool pressed, uint32_t *players_1_2, uint16_t *more)
{
    if (action >= 1 && action <= 24) {
        // Both players share one word, player 2 twelve bits above player 1. Action 13 is control 0
        // (Up), bit 4, moved to bit 16; action 24 is control 11 (R), bit 11, moved to bit 23.
        const uint32_t bit = (uint32_t)control_bit((action - 1) % 12) << (action > 12 ? 12 : 0);
        *players_1_2 = pressed ? (*players_1_2 | bit) : (*players_1_2 & ~bit);
        return true;
    }
    if (action >= kAction_ControlsP3 && action < kAction_ControlsP3 + 72) {
        // Twelve actions for each player from player 3 on, so the array needs all eight entries
        // though 0 and 1 stay untouched here. With the first action at 81, action 93 gives 12 / 12
        // + 2 = index 3, player 4, and control 0.
        uint16_t &word = more[(action - kAction_ControlsP3) / 12 + 2];
        const uint16_t bit = control_bit((action - kAction_ControlsP3) % 12);
        word = pressed ? (uint16_t)(word | bit) : (uint16_t)(word & ~bit);
        return true;
    }
    return false;
}

int player_limit()
{
    // Two players are assumed while no title is described. The clamp keeps the result usable as a
    // bound for the slot and EnableGamepad indices.
    const int n = g_run.desc ? g_run.desc->player_count : 2;
    return n < 2 ? 2 : n > 8 ? 8 : n;
}

} // namespace input_detail

using namespace input_detail;

namespace {

bool slot_free(int player) { return g_input.slots[player].joystick_id < 0; }

// The pad each player's choice names among the joysticks attached now; 0
// for a player without a choice or whose chosen pad is not there.
struct chosen_pads {
    uint32_t id[HOST_PAD_SLOTS] = {};

    bool names_another(uint32_t joystick) const
    {
        // Entries without a pad hold 0, so the id asked about must be a real one; SDL numbers
        // joysticks from 1.
        for (uint32_t p : id)
            if (p == joystick)
                return true;
        return false;
    }
};

void guid_text(SDL_JoystickID id, char *out, size_t size)
{
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), out, (int)size);
}

bool same_guid(SDL_JoystickID id, const char *guid)
{
    // 40 bytes hold SDL's 32 hex digits and the terminator. Two pads of the same model can share a
    // GUID, so a match alone does not tell twins apart.
    char text[40];
    guid_text(id, text, sizeof text);
    return std::strcmp(text, guid) == 0;
}

// Held by the slot of a player other than p.
bool held_by_other(int p, uint32_t id)
{
    // host_pad_slot_of counts from 1 and p from 0, hence p + 1; a result of 0 means no slot holds
    // the pad.
    const int slot = host_pad_slot_of(id);
    return slot != 0 && slot != p + 1;
}

// The launcher's choices found among the attached pads: the chosen
// instance itself while it is there with its GUID; else the pad of that
// GUID the player's slot holds already (so a twin plugged in later leaves
// it where it is); else the first attached pad of the GUID that neither
// another choice names nor another player holds.
chosen_pads find_chosen_pads()
{
    chosen_pads found;
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    // Without a list the loops over it find nothing and every player ends up with no chosen pad.
    if (!ids)
        count = 0;
    auto attached = [&](uint32_t id) {
        for (int i = 0; i < count; ++i)
            if (ids[i] == id)
                return true;
        return false;
    };
    // Exact instances are settled for all players before any GUID search, so player 1's search
    // cannot take the very pad player 2 chose. A choice of 4 means joystick id 3; 0 is tested
    // first because 0 - 1 would wrap. Without a stored GUID the id alone decides, and if two
    // players chose the same instance the lower player gets it.
    for (int p = 0; p < HOST_PAD_SLOTS; ++p) {
        const uint32_t chosen = g_input.chosen[p];
        const char *guid = g_input.chosen_guid[p];
        if (chosen != 0 && attached(chosen - 1) && (!guid[0] || same_guid(chosen - 1, guid)) &&
            !found.names_another(chosen - 1))
            found.id[p] = chosen - 1;
    }
    // This pass must come before the search below, which would otherwise pick by list order and
    // could move a player from the pad in hand to its twin.
    for (int p = 0; p < HOST_PAD_SLOTS; ++p) {
        const char *guid = g_input.chosen_guid[p];
        const int32_t held = g_input.slots[p].joystick_id;
        if (found.id[p] == 0 && guid[0] && held >= 0 && attached((uint32_t)held) && same_guid(held, guid) &&
            !found.names_another((uint32_t)held))
            found.id[p] = (uint32_t)held;
    }
    for (int p = 0; p < HOST_PAD_SLOTS; ++p) {
        const char *guid = g_input.chosen_guid[p];
        // The test of found.id[p] in the loop condition ends the search at the first match; a
        // player without a GUID is skipped entirely.
        for (int i = 0; i < count && found.id[p] == 0 && guid[0]; ++i)
            if (same_guid(ids[i], guid) && !found.names_another(ids[i]) && !held_by_other(p, ids[i]))
                found.id[p] = ids[i];
    }
    SDL_free(ids);
    return found;
}

// The player has a chosen pad, it is another one, and it is plugged in.
bool reserved_for_another(const chosen_pads &chosen, int player, uint32_t id)
{
    // A chosen pad that is not attached leaves 0 here, so its player's slot is open to other pads
    // meanwhile.
    return chosen.id[player] != 0 && chosen.id[player] != id;
}

bool usable(const chosen_pads &chosen, int player, uint32_t id)
{
    // The range tests come first because the candidate may be -1, SDL's answer for a pad without a
    // player index, and the tests after them index arrays.
    return player >= 0 && player < player_limit() && g_config.EnableGamepad[player] && slot_free(player) &&
           !reserved_for_another(chosen, player, id);
}

// A pad that another slot holds, or any pad but the self-test's while that
// one exists, is not taken.
bool refused(uint32_t id)
{
    return host_pad_slot_of(id) != 0 || (g_input.selftest_pad != 0 && id != g_input.selftest_pad);
}

void take_slot(int player, uint32_t id)
{
    // The slot must be free already, since a device still in it would lose its handle here. Wiping
    // also sets raw to 0, so a raw stick's fields are filled in after this call.
    host_pad_slot &s = g_input.slots[player];
    free_slot(s);
    s.joystick_id = (int32_t)id;
}

} // namespace

extern "C" {

int host_pad_slot_of(uint32_t joystick_id)
{
    // The sign is tested before the cast, or a free slot's -1 would compare equal to id
    // 0xFFFFFFFF.
    for (int i = 0; i < HOST_PAD_SLOTS; ++i)
        if (g_input.slots[i].joystick_id >= 0 && (uint32_t)g_input.slots[i].joystick_id == joystick_id)
            return i + 1;
    return 0;
}

const host_pad_slot *host_pad_slot_get(int slot) { return slot_at(slot); }

void host_pad_slot_guid(int slot, char *out, size_t size)
{
    if (!out || !size)
        return;
    // A free slot or a number outside the slots leaves the empty string.
    out[0] = '\0';
    const host_pad_slot *s = slot_at(slot);
    if (s && s->joystick_id >= 0)
        guid_text((SDL_JoystickID)s->joystick_id, out, size);
}

int host_pads_as_chosen(void)
{
    const chosen_pads chosen = find_chosen_pads();
    const int limit = player_limit();
    // Only an enabled player whose chosen pad is attached can fail the test. If player 1's choice
    // resolves to id 3 while slot 1 holds id 5 or is free, the answer is 0; a missing pad does not
    // count against it.
    for (int p = 0; p < limit; ++p)
        if (g_config.EnableGamepad[p] && chosen.id[p] != 0 &&
            g_input.slots[p].joystick_id != (int32_t)chosen.id[p])
            return 0;
    return 1;
}

void host_set_chosen_gamepad(int player, uint32_t joystick_id_plus_one, const char *guid)
{
    if (player < 1 || player > HOST_PAD_SLOTS)
        return;
    g_input.chosen[player - 1] = joystick_id_plus_one;
    char *kept = g_input.chosen_guid[player - 1];
    // Text beyond 39 characters is cut, and null clears the GUID, which leaves the choice to be
    // matched by id alone.
    std::snprintf(kept, sizeof g_input.chosen_guid[0], "%s", guid ? guid : "");
}

uint32_t host_chosen_gamepad(int player)
{
    return (player >= 1 && player <= HOST_PAD_SLOTS) ? g_input.chosen[player - 1] : 0;
}

const char *host_chosen_gamepad_guid(int player)
{
    return (player >= 1 && player <= HOST_PAD_SLOTS) ? g_input.chosen_guid[player - 1] : "";
}

void host_set_selftest_pad(uint32_t joystick_id) { g_input.selftest_pad = joystick_id; }

void host_open_gamepad(uint32_t joystick_id)
{
    // The raw opener returns at once for a gamepad, so the two functions never hand a device back
    // and forth.
    if (!SDL_IsGamepad(joystick_id)) {
        host_open_raw_joystick(joystick_id);
        return;
    }
    SDL_Gamepad *pad = SDL_OpenGamepad(joystick_id);
    if (!pad) {
        std::fprintf(stderr, "Could not open gamepad %d: %s\n", (int)joystick_id, SDL_GetError());
        return;
    }
    // SDL counts opens of one gamepad, so for a pad already in a slot this close undoes only the
    // open above and the slot's device stays open.
    if (refused(joystick_id)) {
        SDL_CloseGamepad(pad);
        return;
    }
    const int limit = player_limit();
    const chosen_pads chosen = find_chosen_pads();
    int player = -1;
    // The player who chose this pad comes before any preference. If that slot is taken or
    // disabled, the pad is placed like an unchosen one.
    for (int p = 0; p < limit && player < 0; ++p)
        if (g_config.EnableGamepad[p] && chosen.id[p] == joystick_id && slot_free(p))
            player = p;
    if (player < 0) {
        const int own = joystick_id == g_input.selftest_pad ? 0 : SDL_GetGamepadPlayerIndex(pad);
        // SDL's own index is tried first, then the players in order: own = 2 gives 2, 0, 1, 2 and
        // so on, where the repeat merely fails again. The self-test's pad starts at player 1
        // whatever index SDL reports.
        const int preferences[9] = {own, 0, 1, 2, 3, 4, 5, 6, 7};
        for (int candidate : preferences) {
            if (usable(chosen, candidate, joystick_id)) {
                player = candidate;
                break;
            }
        }
    }
    const char *name = SDL_GetGamepadName(pad);
    std::printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", player + 1);
    std::fflush(stdout);
    if (player >= 0)
        take_slot(player, joystick_id);
}

void host_open_raw_joystick(uint32_t joystick_id)
{
    if (SDL_IsGamepad(joystick_id))
        return;
    SDL_Joystick *stick = SDL_OpenJoystick(joystick_id);
    if (!stick) {
        std::fprintf(stderr, "Could not open raw joystick %d: %s\n", (int)joystick_id, SDL_GetError());
        return;
    }
    if (refused(joystick_id)) {
        SDL_CloseJoystick(stick);
        return;
    }
    const int limit = player_limit();
    const chosen_pads chosen = find_chosen_pads();
    // The lowest enabled player with a free slot takes the stick, unless that player's own chosen
    // pad is attached.
    for (int p = 0; p < limit; ++p) {
        if (!g_config.EnableGamepad[p] || !slot_free(p) || reserved_for_another(chosen, p, joystick_id))
            continue;
        take_slot(p, joystick_id);
        host_pad_slot &s = g_input.slots[p];
        // Set after take_slot, which wipes both fields; close_device needs them to close the stick
        // as a joystick.
        s.raw_joystick = stick;
        s.raw = 1;
        const char *name = SDL_GetJoystickName(stick);
        std::printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", p + 1);
        std::fflush(stdout);
        return;
    }
    // No player could take the stick, so nothing would hold its handle.
    SDL_CloseJoystick(stick);
}

void host_open_gamepads(void)
{
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    if (!ids)
        count = 0;
    const uint8_t *e = g_config.EnableGamepad;
    std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", count, e[0], e[1], e[2],
                e[3], e[4]);
    for (int i = 0; i < count; ++i) {
        const char *name = SDL_GetJoystickNameForID(ids[i]);
        std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
                    SDL_IsGamepad(ids[i]) ? 1 : 0);
    }
    std::fflush(stdout);
    // List order decides among unchosen pads only where no slot is reserved, because each open
    // looks up the choices again.
    for (int i = 0; i < count; ++i)
        host_open_gamepad(ids[i]);
    if (count == 0) {
        // Hot-plugging works here (the added-device events open the pad), and
        // no XInput exists: the hint names what does go wrong on this system.
        std::printf("[Gamepad] No joysticks detected. Plug the controller in (it is picked up when it connects), "
                    "or check that this user may read its device under /dev/input.\n");
        std::fflush(stdout);
    }
    SDL_free(ids);
}

void host_reopen_gamepads(void)
{
    // All slots are emptied before any pad is reopened; a pad still held would be refused and
    // could not move to another player.
    for (host_pad_slot &s : g_input.slots) {
        close_device(s); // the enumeration below opens it again
        free_slot(s);
    }
    // A button down at this moment would otherwise stay set, as the slot that held its pad is
    // gone. The keyboard's holdings are left alone.
    g_input.gamepad_word = 0;
    for (uint16_t &w : g_input.gamepad_more)
        w = 0;
    int count = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&count);
    for (int i = 0; ids && i < count; ++i)
        host_open_gamepad(ids[i]);
    SDL_free(ids);
}

void host_input_reset(void)
{
    // The handles and ids live in g_input, so closing must come before the state is replaced.
    // Choices, self-test pad, gestures and keyboard holdings are dropped too.
    for (host_pad_slot &s : g_input.slots)
        close_device(s);
    g_input = fresh_state();
}

} // extern "C"
