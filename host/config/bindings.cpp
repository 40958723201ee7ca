// The key and pad binding stores and their lookups.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "host/config/config_internal.h"
#include "host/keybinds/keynames.h"
#include "base/services.h"

namespace {

constexpr int kKeyChains = 255;
// kPad_Count is 17, which gives 136 chains, numbered 0 to 135.
constexpr int kPadChains = 8 * kPad_Count;

// next and the chain heads hold an index into g_keys plus one, with 0 ending the chain. Zeroed
// heads are therefore empty chains, and links stay valid when realloc moves the array.
struct KeyEntry {
  uint16_t code, action, next;
};
struct PadEntry {
  uint32_t mask;
  uint16_t action, next;
};

KeyEntry *g_keys;
int g_key_count;
uint16_t g_key_heads[kKeyChains];

PadEntry *g_pads;
int g_pad_count;
uint16_t g_pad_heads[kPadChains];

// Covers 25 to 64 in one range, which relies on the Save actions following the Load actions
// directly.
bool is_slot_action(int a) { return a >= kAction_Load0 && a < kAction_Save0 + 20; }
bool is_menu_action(int a) { return a == kAction_SaveStateMenu || a == kAction_Rewind; }

}  // namespace

namespace config_detail {

// Array, count and heads go together: a head left over would index the freed array, and a count of
// 0 makes the next bind allocate again.
void clear_key_table() {
  std::free(g_keys);
  g_keys = nullptr;
  g_key_count = 0;
  std::memset(g_key_heads, 0, sizeof g_key_heads);
}

void clear_pad_table() {
  std::free(g_pads);
  g_pads = nullptr;
  g_pad_count = 0;
  std::memset(g_pad_heads, 0, sizeof g_pad_heads);
}

}  // namespace config_detail

extern "C" {

// The first binding of a key stays, and a second one returns 0, except between a menu action and a
// slot. There the menu action holds the key in either order and the call returns 1.
int config_key_bind(uint16_t key_code, uint16_t action) {
  if (key_code == 0) return 0;
  uint16_t *link = &g_key_heads[key_code % kKeyChains];
  while (*link) {
    KeyEntry &e = g_keys[*link - 1];
    if (e.code == key_code) {
      // The state menu and rewind keys win over a save or load slot on the same key.
      if (is_menu_action(action) && is_slot_action(e.action)) {
        e.action = action;
        return 1;
      }
      return is_menu_action(e.action) && is_slot_action(action) ? 1 : 0;
    }
    link = &e.next;
  }
  if (g_key_count % 256 == 0) {
    // Tested only when a block of 256 is full, so the table stops at 10240 entries, which the
    // 16-bit links can still number.
    if (g_key_count > 10000) host_fatal("Too many keys");
    void *grown = std::realloc(g_keys, sizeof(KeyEntry) * static_cast<size_t>(g_key_count + 256));
    if (!grown) host_fatal("realloc failure");
    g_keys = static_cast<KeyEntry *>(grown);
    // link may point at a next field inside the block realloc has just released, so the end of the
    // chain is looked up again.
    link = &g_key_heads[key_code % kKeyChains];
    while (*link) link = &g_keys[*link - 1].next;
  }
  g_keys[g_key_count] = KeyEntry{key_code, action, 0};
  *link = static_cast<uint16_t>(++g_key_count);
  return 1;
}

void config_pad_bind(int chain, uint32_t modifier_mask, uint16_t action) {
  if (chain < 0 || chain >= kPadChains) return;
  // Growing comes before link is taken, so no pointer into the old array is held across realloc.
  if (g_pad_count % 64 == 0) {
    if (g_pad_count > 1000) host_fatal("Too many joypad keys");
    void *grown = std::realloc(g_pads, sizeof(PadEntry) * static_cast<size_t>(g_pad_count + 64));
    if (!grown) host_fatal("realloc failure");
    g_pads = static_cast<PadEntry *>(grown);
  }
  // Chains stay ordered by decreasing chord size; among equal sizes the
  // latest binding comes first.
  int bits = std::popcount(modifier_mask);
  uint16_t *link = &g_pad_heads[chain];
  while (*link && std::popcount(g_pads[*link - 1].mask) > bits) link = &g_pads[*link - 1].next;
  g_pads[g_pad_count] = PadEntry{modifier_mask, action, *link};
  *link = static_cast<uint16_t>(++g_pad_count);
}

// Modifiers must match exactly: "r" (0x72) with Ctrl becomes 0x1072, looked up in chain 4210 % 255
// = 130, and a binding of plain R is not found. Returns 0 for no action.
int config_key_to_action(uint32_t keycode, uint32_t modifiers) {
  if (keycode & ~(KEYNAME_SCANCODE_MASK | 0x1FFu)) return 0;
  // A modifier key pressed by itself can report its own modifier bit. Leaving that bit out lets a
  // bare binding match, such as Right Shift, a default control of player 1.
  auto is_key = [keycode](int left, int right) {
    return keycode == (KEYNAME_SCANCODE_MASK | static_cast<uint32_t>(left)) ||
           keycode == (KEYNAME_SCANCODE_MASK | static_cast<uint32_t>(right));
  };
  // Bit 0x200 keeps scancode-based keys apart from character keys with the same low nine bits.
  uint32_t code = (keycode & 0x1FFu) | ((keycode & KEYNAME_SCANCODE_MASK) ? 0x200u : 0u);
  if ((modifiers & (KEYNAME_MOD_LALT | KEYNAME_MOD_RALT)) && !is_key(226, 230)) code |= CONFIG_KEY_ALT;
  if ((modifiers & (KEYNAME_MOD_LCTRL | KEYNAME_MOD_RCTRL)) && !is_key(224, 228)) code |= CONFIG_KEY_CTRL;
  if ((modifiers & (KEYNAME_MOD_LSHIFT | KEYNAME_MOD_RSHIFT)) && !is_key(225, 229)) code |= CONFIG_KEY_SHIFT;
  for (uint16_t i = g_key_heads[code % kKeyChains]; i; i = g_keys[i - 1].next)
    if (g_keys[i - 1].code == code) return g_keys[i - 1].action;
  return 0;
}

// Extra held buttons do not prevent a match, so the order from config_pad_bind matters: with masks
// 3 and 1 in a chain, holding 3 finds the larger chord first, while holding 5 finds mask 1.
int config_binding_lookup(int chain, uint32_t held_mask) {
  if (chain < 0 || chain >= kPadChains) return 0;
  for (uint16_t i = g_pad_heads[chain]; i; i = g_pads[i - 1].next)
    if ((g_pads[i - 1].mask & ~held_mask) == 0) return g_pads[i - 1].action;
  return 0;
}

}  // extern "C"
