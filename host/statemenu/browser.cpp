// Opening and closing the browser, its pad and key input, the pad filter the
// game sees through, and loading or saving the selected entry.
#include "host/statemenu/statemenu_internal.h"

#include "base/services.h"
#include "host/osd/osd.h"
#include "host/savestate/savestate.h"

#include <cstdio>
#include <cstring>

namespace vendrel::statemenu {

// Runs the save-state browser on one shared object, g. statemenu_check_open opens it on the chord;
// statemenu_input then turns fresh presses into moves, loads, saves or closing, and statemenu_key
// selects entries directly. Both pad functions store the bits in g.previous_bits, so whichever
// sees a frame's bits first uses up its fresh presses. Closing hands the buttons still held to
// statemenu_filter_pad, which hides them until they are released. Opening, closing, moving and
// activating set g.dirty.
browser g;

void set_status(const char *text)
{
    std::snprintf(g.status, sizeof g.status, "%s", text);
}

} // namespace vendrel::statemenu

using namespace vendrel::statemenu;

namespace {

constexpr uint32_t kPadB = 1u << 0, kPadUp = 1u << 4, kPadDown = 1u << 5, kPadA = 1u << 8, kPadX = 1u << 9;
constexpr int kToastMs = 2000;

bool chord_held(uint32_t bits) { return (bits & STATEMENU_CHORD) == STATEMENU_CHORD; }

// Status texts count slots from 1.
void slot_status(bool quick, const char *quick_text, const char *slot_format, int slot)
    __attribute__((format(printf, 3, 0)));
void slot_status(bool quick, const char *quick_text, const char *slot_format, int slot)
{
    // The format must take exactly one int; slot 0 prints as 01 with %02d.
    if (quick)
        set_status(quick_text);
    else
        std::snprintf(g.status, sizeof g.status, slot_format, slot + 1);
}

void select_entry(int entry)
{
    g.selection = entry;
    g.status[0] = '\0';
    g.dirty = true;
}

} // namespace

extern "C" {

int statemenu_check_open(uint32_t bits)
{
    const uint32_t previous = g.previous_bits;
    g.previous_bits = bits;
    // Opens only when the chord becomes complete, so a chord still held after closing does not
    // open the browser again.
    if (g.open || !chord_held(bits) || chord_held(previous))
        return 0;
    g.open = true;
    g.status[0] = '\0';
    g.cache_loaded = false;
    g.held_direction = 0;
    g.dirty = true;
    return 1;
}

void statemenu_input(uint32_t bits, uint64_t now_ms)
{
    const uint32_t fresh = bits & ~g.previous_bits;
    g.previous_bits = bits;
    if (!g.open)
        return;
    // The press that opened the browser is already in g.previous_bits, so holding the chord does
    // not close it at once; one chord button has to be let go and pressed again.
    if (((fresh & STATEMENU_CHORD) && chord_held(bits)) || (fresh & kPadB)) {
        statemenu_close();
        return;
    }
    if (fresh & kPadA) {
        statemenu_activate(0);
        return;
    }
    if (fresh & kPadX) {
        statemenu_activate(1);
        return;
    }
    const int direction = (bits & kPadDown) ? 1 : (bits & kPadUp) ? -1 : 0;
    if (direction == 0) {
        g.held_direction = 0;
        return;
    }
    if (direction != g.held_direction) {
        g.held_direction = direction;
        g.next_repeat_ms = now_ms + STATEMENU_REPEAT_DELAY_MS;
        statemenu_move(direction);
    } else if (now_ms >= g.next_repeat_ms) {
        // Advancing from the due time, not from now_ms, keeps the pace steady when a frame comes
        // late. A direction first seen at 1000 moves then, at 1000 plus the delay, and after that
        // once per repeat interval, at most one step per call.
        g.next_repeat_ms += STATEMENU_REPEAT_RATE_MS;
        statemenu_move(direction);
    }
}

void statemenu_key(uint32_t key, int repeat)
{
    if (!g.open || repeat)
        return;
    if (key == STATEMENU_KEY_BACKSPACE || key == STATEMENU_KEY_ESCAPE) {
        statemenu_close();
    } else if (key >= '1' && key <= '9') {
        select_entry((int)(key - '1'));
    } else if (key == '0') {
        select_entry(9);
    } else if (key == '-') {
        select_entry(10);
    } else if (key == '=') {
        select_entry(11);
    } else if (key == 'q') {
        select_entry(STATEMENU_QUICK_ENTRY);
    }
}

int statemenu_is_open(void) { return g.open ? 1 : 0; }

void statemenu_close(void)
{
    g.held_since_close = g.previous_bits;
    g.open = false;
    g.held_direction = 0;
    g.status[0] = '\0';
    g.dirty = true;
}

uint32_t statemenu_filter_pad(uint32_t bits)
{
    // A bit leaves the hidden set once it is seen released. With 0x101 held at closing, input
    // 0x101 gives 0, then 0x001 gives 0 and frees 0x100, so a following 0x101 gives 0x100.
    const uint32_t hidden = g.held_since_close;
    g.held_since_close &= bits;
    return bits & ~hidden;
}

void statemenu_move(int step)
{
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second one: stepping -1 from entry 0 lands on the last entry.
    g.selection = ((g.selection + step) % STATEMENU_ENTRIES + STATEMENU_ENTRIES) % STATEMENU_ENTRIES;
    g.status[0] = '\0';
    g.dirty = true;
}

void statemenu_activate(int save)
{
    const int slot = g.selection;
    const bool quick = slot == STATEMENU_QUICK_ENTRY;
    saves_ensure_dirs();
    g.dirty = true;
    if (save) {
        if (!statemenu_save_slot(slot)) {
            slot_status(quick, "QUICK SAVE FAILED", "SAVE FAILED: SLOT %02d", slot);
        } else if (quick) {
            set_status("QUICK STATE SAVED");
            osd_toast("Quick state saved", kToastMs);
        } else {
            slot_status(false, "", "SAVED SLOT %02d", slot);
            osd_toast_slot_saved(slot);
        }
        return;
    }
    // An empty slot or a failed load leaves the browser open with its status text; only a load
    // that worked closes it.
    if (!statemenu_slot_used(slot)) {
        slot_status(quick, "QUICK SLOT IS EMPTY", "SLOT %02d IS EMPTY", slot);
        if (quick)
            osd_toast("Quick slot is empty", kToastMs);
        else
            osd_toast_slot_empty(slot);
        return;
    }
    char path[256];
    if (!savestate_slot_path(slot, path, sizeof path) || !savestate_load_file(path)) {
        slot_status(quick, "QUICK LOAD FAILED", "LOAD FAILED: SLOT %02d", slot);
        return;
    }
    // The toast carries the success message because statemenu_close clears the status text.
    if (quick)
        osd_toast("Quick state loaded", kToastMs);
    else
        osd_toast_slot_loaded(slot);
    statemenu_close();
}

int statemenu_selection(void) { return g.selection; }
const char *statemenu_status(void) { return g.status; }
int statemenu_thumb_present(int entry)
{
    return entry >= 0 && entry < STATEMENU_ENTRIES && g.cache[entry].present ? 1 : 0;
}

void statemenu_reset(void)
{
    // Clearing by memset holds only while browser stays plain data; a member such as std::string
    // would be corrupted.
    std::memset(&g, 0, sizeof g);
    g.dirty = true;
}

} // extern "C"
