// The scancode names and numbers this host reads and writes.
#include "host/keybinds/keynames.h"

#include <cstring>

#include "base/text/text.h"

namespace {

// Translates between SDL scancodes, key names and keycodes, and works with or without SDL's own
// name lookup. A name goes through keyname_scancode_lookup, which asks the function handed in by
// keyname_use_lookup or, without one, searches the tables here; keyname_keycode_from_name takes
// longer names the same way and then maps the scancode to a keycode. Names for output come from
// these tables in either case. The tables report an unknown key as 0 and a missing name as the
// empty string.
struct NamedScancode {
  int32_t scancode;
  const char *name;
};

// Letters and digits are filled in by scancode_name(); the rest are listed.
const NamedScancode kNamed[] = {
    {40, "Return"},        {41, "Escape"},       {42, "Backspace"},   {43, "Tab"},
    {44, "Space"},         {45, "-"},            {46, "="},           {47, "["},
    {48, "]"},             {49, "\\"},           {50, "#"},           {51, ";"},
    {52, "'"},             {53, "`"},            {54, ","},           {55, "."},
    {56, "/"},             {57, "CapsLock"},     {58, "F1"},          {59, "F2"},
    {60, "F3"},            {61, "F4"},           {62, "F5"},          {63, "F6"},
    {64, "F7"},            {65, "F8"},           {66, "F9"},          {67, "F10"},
    {68, "F11"},           {69, "F12"},          {70, "PrintScreen"}, {71, "ScrollLock"},
    {72, "Pause"},         {73, "Insert"},       {74, "Home"},        {75, "PageUp"},
    {76, "Delete"},        {77, "End"},          {78, "PageDown"},    {79, "Right"},
    {80, "Left"},          {81, "Down"},         {82, "Up"},          {83, "Numlock"},
    {84, "Keypad /"},      {85, "Keypad *"},     {86, "Keypad -"},    {87, "Keypad +"},
    {88, "Keypad Enter"},  {89, "Keypad 1"},     {90, "Keypad 2"},    {91, "Keypad 3"},
    {92, "Keypad 4"},      {93, "Keypad 5"},     {94, "Keypad 6"},    {95, "Keypad 7"},
    {96, "Keypad 8"},      {97, "Keypad 9"},     {98, "Keypad 0"},    {99, "Keypad ."},
    {101, "Application"},  {102, "Power"},       {103, "Keypad ="},   {104, "F13"},
    {105, "F14"},          {106, "F15"},         {107, "F16"},        {108, "F17"},
    {109, "F18"},          {110, "F19"},         {111, "F20"},        {112, "F21"},
    {113, "F22"},          {114, "F23"},         {115, "F24"},        {116, "Execute"},
    {117, "Help"},         {118, "Menu"},        {119, "Select"},     {120, "Stop"},
    {121, "Again"},        {122, "Undo"},        {123, "Cut"},        {124, "Copy"},
    {125, "Paste"},        {126, "Find"},        {127, "Mute"},       {128, "VolumeUp"},
    {129, "VolumeDown"},   {224, "Left Ctrl"},   {225, "Left Shift"}, {226, "Left Alt"},
    {227, "Left GUI"},     {228, "Right Ctrl"},  {229, "Right Shift"}, {230, "Right Alt"},
    {231, "Right GUI"},
};

// "A".."Z" are 4..29, "1".."9" 30..38, "0" 39.
const char *const kSingle[36] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};

const char *single_name(int32_t scancode) {
  // Scancode 4 is index 0, "A"; 30 is index 26, "1"; 39 is index 35, "0". Others give null, so the
  // caller goes on to kNamed.
  int i = scancode - 4;
  return (i >= 0 && i < 36) ? kSingle[i] : nullptr;
}

}  // namespace

extern "C" {

const char *keyname_scancode_name(int32_t scancode) {
  if (const char *s = single_name(scancode)) return s;
  for (const NamedScancode &n : kNamed)
    if (n.scancode == scancode) return n.name;
  // Scancode 0 and numbers in neither table, such as 100, end here. Results are string constants,
  // so the caller never frees them and need not test for null.
  return "";
}

int32_t keyname_scancode_from_name(const char *name) {
  if (!name || !*name) return 0;
  // Letters and digits are computed because kNamed does not list them: "c" and "C" both give 4 + 2
  // = 6. Other single characters, such as "-", fall through to the table.
  if (!name[1]) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return 4 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 4 + (c - 'A');
    if (c >= '1' && c <= '9') return 30 + (c - '1');
    if (c == '0') return 39;
  }
  for (const NamedScancode &n : kNamed)
    if (text_equal_nocase(name, n.name)) return n.scancode;
  return 0;
}

namespace {
// Null until a lookup is handed in, and again when null is handed in.
key_name_lookup g_lookup;
}  // namespace

int32_t keyname_scancode_lookup(const char *name) {
  // A lookup that is set replaces the table entirely; a name it does not know is not tried there
  // again.
  return g_lookup ? g_lookup(name) : keyname_scancode_from_name(name);
}

void keyname_use_lookup(key_name_lookup lookup) { g_lookup = lookup; }

uint32_t keyname_keycode_from_scancode(int32_t scancode) {
  if (scancode <= 0 || scancode >= KEYNAME_SCANCODE_COUNT) return 0;
  // Letters give the lower-case character, as SDL's keycodes do: scancode 6 becomes 'c'.
  if (scancode >= 4 && scancode <= 29) return static_cast<uint32_t>('a' + (scancode - 4));
  if (scancode >= 30 && scancode <= 38) return static_cast<uint32_t>('1' + (scancode - 30));
  // Keys whose keycode is a plain ASCII character but which follow no run of numbers.
  switch (scancode) {
    case 39: return '0';
    case 40: return '\r';
    case 41: return 0x1B;
    case 42: return '\b';
    case 43: return '\t';
    case 44: return ' ';
    case 76: return 0x7F;
    default: break;
  }
  // In scancode order, so an entry's place matters: 47 - 45 = 2 gives '['.
  static const char kPunctuation[] = "-=[]\\#;'`,./";  // scancodes 45..56
  if (scancode >= 45 && scancode <= 56) return static_cast<uint8_t>(kPunctuation[scancode - 45]);
  // Keys without a character, and the keypad, carry their scancode under the mask bit: F1 is the
  // mask with 58.
  return KEYNAME_SCANCODE_MASK | static_cast<uint32_t>(scancode);
}

uint32_t keyname_keycode_from_name(const char *name) {
  if (!name || !*name) return 0;
  unsigned char c = static_cast<unsigned char>(name[0]);
  // A single printable character is its own keycode, with no lookup needed. Capitals are lowered
  // to agree with keyname_keycode_from_scancode, so "A" gives 'a'.
  if (!name[1] && c >= 0x20 && c < 0x7F) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    return c;
  }
  // A name that resolves to scancode 0 comes back as keycode 0 through the range test there.
  return keyname_keycode_from_scancode(keyname_scancode_lookup(name));
}

}  // extern "C"
