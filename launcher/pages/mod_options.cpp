// A mod option's row and its editors: boolean, choice, integer (slider,
// decimal slider or input), text and the three-slot binding editor. Each
// change goes to the provider at once; the next frame shows the provider's
// value again.
#include "launcher/pages/mods.h"

#include "launcher/binds/binds.h"
#include "launcher/pages/pages_internal.h"
#include "base/text/text.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace pages_detail;

// Turns a provider's option into a widget and the edit back into text. mod_option_row_draw copies
// the stored value into a local buffer, picks an editor by type and sends the buffer to the
// provider when the editor reports a change. Because rows are rebuilt from the provider's value,
// unfinished edits live outside them: integers in this struct, found by widget id, and a pending
// key capture in the record from binding_capture_text. Keeping the source text beside the number
// shows when the provider's value has moved and the number must be reloaded.
struct integer_edit_state {
    int64_t number = 0;
    std::string text; // the value the number was loaded from
};

// Per widget id, for the process.
std::unordered_map<ImGuiID, integer_edit_state> &integer_states()
{
    static std::unordered_map<ImGuiID, integer_edit_state> states;
    return states;
}

// The text editor's one buffer and the widget that owns it (0: none).
char g_text_buffer[128];
ImGuiID g_text_owner;

// A label that does not fit is cut before a whole UTF-8 character.
void copy_text(char *out, size_t size, const char *text)
{
    if (out && size)
        text_copy_utf8(out, size, text ? text : "");
}

int64_t clamp_to(__int128 n, int64_t lo, int64_t hi)
{
    if (n < lo)
        n = lo;
    if (n > hi)
        n = hi;
    return (int64_t)n;
}

bool keyboard_focus_lost()
{
    // Only a running video subsystem has a window to lose the focus.
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus() == nullptr;
}

} // namespace

extern "C" {

int64_t mod_option_integer_current(const mod_option_info *o)
{
    if (!o)
        return 0;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(o->value, &end, 10);
    // The whole text must be one number in range: "12ms", a text without digits or a 64-bit
    // overflow all fall back to min.
    bool parsed = errno == 0 && end != o->value && end && *end == '\0';
    __int128 n = parsed ? (__int128)v : (__int128)o->min;
    if (n > o->max)
        n = o->max;
    if (n < o->min)
        n = o->min;
    return (int64_t)n;
}

int64_t mod_option_integer_commit(const mod_option_info *o, int64_t number)
{
    if (!o)
        return number;
    // 128 bits: number - min spans up to 2^64 for the widest ranges.
    __int128 n = number;
    if (n > o->max)
        n = o->max;
    if (n < o->min)
        n = o->min;
    // A step below 1 counts as 1. With min 20, step 5 and number 33, off is 13 % 5 = 3 and 30 is
    // stored; a max off the grid is never reached, so max 183 gives 180.
    __int128 step = o->step < 1 ? 1 : o->step;
    __int128 off = (n - o->min) % step;
    if (off < 0)
        off += step;
    return clamp_to(n - off, INT64_MIN, INT64_MAX);
}

void mod_binding_text(const char *code, char *out, size_t size)
{
    if (!out || !size)
        return;
    const char *c = code ? code : "";
    // Accepts the prefix only when at least one digit and nothing else follows: "key:4" passes,
    // while "key:" and "key:-4" do not and are shown as raw codes.
    auto number_after = [](const char *text, const char *prefix, long *n) {
        size_t len = std::strlen(prefix);
        if (std::strncmp(text, prefix, len) != 0 || !text[len])
            return false;
        for (const char *d = text + len; *d; ++d)
            if (*d < '0' || *d > '9')
                return false;
        errno = 0;
        *n = std::strtol(text + len, nullptr, 10);
        return errno == 0;
    };
    static const char *const kMouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
    long n = 0;
    if (!*c || std::strcmp(c, "none") == 0) {
        copy_text(out, size, "Add...");
    } else if (std::strcmp(c, "wheel:up") == 0) {
        copy_text(out, size, "Wheel up");
    } else if (std::strcmp(c, "wheel:down") == 0) {
        copy_text(out, size, "Wheel down");
    } else if (number_after(c, "mouse:", &n) && n >= 1 && n <= 5) {
        copy_text(out, size, kMouse[n - 1]);
    } else if (number_after(c, "key:", &n) && n >= 1 && n <= 511) {
        // SDL returns an empty name for a scancode it cannot name; the raw code then keeps the
        // button readable.
        const char *name = SDL_GetScancodeName((SDL_Scancode)n);
        copy_text(out, size, name && *name ? name : c);
    } else {
        copy_text(out, size, c);
    }
}

void mod_binding_join(const char slots[3][32], char *out, size_t size)
{
    int last = 0;
    // Finds the last slot in use, so a gap before it survives and later slots keep their
    // positions: "key:4", "none", "mouse:1" joins to all three, while "key:4", "none", "none"
    // joins to "key:4" alone.
    for (int i = 2; i > 0; --i) {
        if (std::strcmp(slots[i], "none") != 0) {
            last = i;
            break;
        }
    }
    std::string joined = slots[0];
    for (int i = 1; i <= last; ++i)
        joined += std::string(",") + slots[i];
    copy_text(out, size, joined.c_str());
}

void mod_option_slider_format(int64_t divisor, char *out, size_t size)
{
    // Divisor 100 gives 2 decimals and "%.2f"; 25 also gives 2 (25, 2.5, then 0.25 stops). A
    // divisor of 1 or less gives "%.0f".
    int decimals = 0;
    for (double d = (double)divisor; d > 1.0; d /= 10.0)
        ++decimals;
    if (out && size)
        std::snprintf(out, size, "%%.%df", decimals);
}

float mod_option_label(const char *label)
{
    const char *text = label ? label : "";
    float start = ImGui::GetCursorPosX();
    // The 490 is the editor's column at 260 plus its full width of 230. With less room, or a label
    // wider than 240, the editor goes below. The cursor is left where the editor belongs, so the
    // caller must draw it next.
    if (ImGui::GetContentRegionAvail().x >= 490.0f && ImGui::CalcTextSize(text).x <= 240.0f) {
        ImGui::PushTextWrapPos(start + 240.0f);
        launcher_text(text);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(start + 260.0f);
    } else {
        launcher_text(text);
    }
    float width = std::min(ImGui::GetContentRegionAvail().x, 230.0f);
    return width < 1.0f ? 1.0f : width;
}

int mod_option_integer_edit(const mod_option_info *o, char *value, size_t size, int audio_buffer_case)
{
    if (!o || !value)
        return 0;
    float width = mod_option_label(o->label);
    int64_t current = mod_option_integer_current(o);
    if (audio_buffer_case && o->min == 20 && o->max == 180 && o->step == 5) {
        int ms = (int)current;
        if (!audio_buffer_slider("##audio_buffer", &ms))
            return 0;
        std::snprintf(value, size, "%d", ms);
        return 1;
    }
    auto [slot, fresh] = integer_states().try_emplace(ImGui::GetID("##integer"));
    integer_edit_state &state = slot->second;
    // While a drag is under way the provider's value has not changed, so the edited number stays.
    // Any text other than the one loaded or last committed, such as a value the provider adjusted,
    // replaces it.
    if (fresh || state.text != o->value) {
        state.number = current;
        state.text = o->value;
    }
    int64_t step = o->step < 1 ? 1 : o->step;
    int64_t lo = o->min, hi = o->max;
    // ImGui's 64-bit slider asserts limits within half the type's range, -2^62 to 2^62 - 1; wider
    // options get the input field.
    constexpr int64_t kWide = (int64_t)1 << 62;
    // Beyond this size a double cannot tell neighbouring integers apart, so the decimal slider is
    // not used.
    constexpr int64_t kExact = ((int64_t)1 << 53) - 1;
    ImGui::SetNextItemWidth(width);
    bool changed = false;
    if (o->slider && o->display_divisor < 2 && lo >= -kWide && hi <= kWide - 1) {
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &state.number, &lo, &hi, "%lld");
    } else if (o->slider && o->display_divisor >= 2 && lo >= -kExact && hi <= kExact) {
        double divisor = (double)o->display_divisor;
        double dlo = (double)lo / divisor, dhi = (double)hi / divisor, v = (double)state.number / divisor;
        char format[16];
        mod_option_slider_format(o->display_divisor, format, sizeof format);
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_Double, &v, &dlo, &dhi, format,
                                      ImGuiSliderFlags_AlwaysClamp);
        // Rounding, not truncation: with divisor 100, 0.29 * 100 comes out just below 29 and would
        // be stored as 28.
        if (changed)
            state.number = (int64_t)std::llround(v * divisor);
    } else {
        changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &state.number, &step, &step, "%lld");
    }
    // A drag or typing reports nothing until the widget is released; the second test catches a
    // change that arrives while the widget is not active. The provider thus sees finished values,
    // not one per frame.
    if (!(ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive())))
        return 0;
    int64_t stored = mod_option_integer_commit(o, state.number);
    std::snprintf(value, size, "%lld", (long long)stored);
    state.number = stored;
    state.text = value;
    return 1;
}

int mod_option_choice_edit(const mod_option_info *o, const mod_choice_info *choices, int count, char *value,
                           size_t size)
{
    const char *preview = value;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(choices[i].value, value) == 0) {
            preview = choices[i].label[0] ? choices[i].label : choices[i].value;
            break;
        }
    const std::string preview_text = preview; // value may change below
    ImGui::SetNextItemWidth(mod_option_label(o->label));
    if (!pages_detail::combo("##choice", preview_text.c_str()))
        return 0;
    int changed = 0;
    for (int i = 0; i < count; ++i) {
        ImGui::PushID(i);
        const bool current = std::strcmp(choices[i].value, value) == 0;
        if (selectable_text("##choice_item", choices[i].label[0] ? choices[i].label : choices[i].value, current)) {
            copy_text(value, size, choices[i].value);
            changed = 1;
        }
        if (current)
            ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return changed;
}

int mod_option_text_edit(const mod_option_info *o, char *value, size_t size)
{
    if (!o || !value)
        return 0;
    float width = mod_option_label(o->label);
    ImGuiID id = ImGui::GetID("##text");
    if (g_text_owner != id)
        copy_text(g_text_buffer, sizeof g_text_buffer, value);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##text", g_text_buffer, sizeof g_text_buffer);
    if (ImGui::IsItemActivated())
        g_text_owner = id;
    int changed = 0;
    // Reports once, when the field is left after an edit, so the provider does not get a call per
    // keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_text(value, size, g_text_buffer);
        changed = 1;
    }
    if (ImGui::IsItemDeactivated() && g_text_owner == id)
        g_text_owner = 0;
    return changed;
}

int mod_option_binding_edit(const mod_option_info *o, char *value, size_t size)
{
    if (!o || !value)
        return 0;
    text_binding_capture *capture = binding_capture_text();
    int frame = ImGui::GetFrameCount();
    // A capture is dropped when its row went undrawn for a whole frame or the window lost the
    // keyboard. A last_frame of frame - 1 still counts as alive, because the owner may be drawn
    // later in this frame than the row running the check.
    if (capture->owner != 0 && (capture->last_frame < frame - 1 || keyboard_focus_lost()))
        binding_capture_reset_text();
    // Missing fields stay "none": "key:4,mouse:1" fills two slots and leaves the third. Fields
    // after the third are not read.
    char slots[3][32] = {"none", "none", "none"};
    {
        std::string text = value;
        size_t start = 0;
        for (int s = 0; s < 3; ++s) {
            size_t comma = text.find(',', start);
            copy_text(slots[s], sizeof slots[s],
                      text.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str());
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    ImGuiID raw_id = ImGui::GetID("##binding");
    int32_t me = (int32_t)raw_id == 0 ? 1 : (int32_t)raw_id;
    bool changed = false;
    if (capture->owner == me) {
        capture->last_frame = frame;
        // Taking the result before the buttons are drawn lets them show the new code in this
        // frame. Slot and result are read before the reset.
        if (capture->result[0]) {
            int slot = capture->slot >= 0 && capture->slot < 3 ? capture->slot : 0;
            copy_text(slots[slot], sizeof slots[slot], capture->result);
            binding_capture_reset_text();
            changed = true;
        }
    }
    float start = ImGui::GetCursorPosX();
    launcher_text(o->label);
    ImGui::SameLine(start + 260.0f);
    for (int s = 0; s < 3; ++s) {
        ImGui::PushID(s);
        bool capturing = capture->owner == me && capture->slot == s;
        char text[64];
        if (capturing)
            copy_text(text, sizeof text, "Press...");
        else
            mod_binding_text(slots[s], text, sizeof text);
        if (s > 0)
            ImGui::SameLine();
        if (ImGui::Button(text, ImVec2(120.0f, 0.0f))) {
            // Starting here ends a capture in any other row or slot, as there is one record for
            // all; the reset comes before the fields are filled so that it cannot wipe them.
            binding_capture_reset_text();
            capture->owner = me;
            capture->slot = s;
            capture->last_frame = frame;
            capture->wheel_allowed = o->wheel_allowed ? 1 : 0;
        }
        if (ImGui::IsItemHovered()) {
            std::string tip = std::string(text) + "\nClick to rebind; right-click to clear. Escape cancels." +
                              (o->wheel_allowed ? " Wheel input is allowed." : "");
            tooltip_text(tip.c_str());
        }
        // A right press during capture may be the new binding, so it does not clear the slot.
        if (!capturing && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            copy_text(slots[s], sizeof slots[s], "none");
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::SameLine();
    // Returns before the join, so the default is written as it stands and slot changes from this
    // frame are dropped.
    if (ImGui::SmallButton("Reset")) {
        binding_capture_reset_text();
        copy_text(value, size, o->default_value);
        return 1;
    }
    if (changed)
        mod_binding_join(slots, value, size);
    return changed ? 1 : 0;
}

void mod_option_row_draw(launcher_model *m, const mod_feature_info *feature, const mod_option_info *o)
{
    if (!m || !feature || !o)
        return;
    // The editors use fixed ids such as "##integer"; this scope tells the rows apart and also keys
    // the integer state.
    ImGui::PushID(o->id);
    char value[128];
    copy_text(value, sizeof value, o->value);
    bool read_only = o->read_only != 0;
    ImGui::BeginDisabled(read_only);
    bool changed = false;
    const mod_provider *p = m->host.mod_provider;
    switch (o->type) {
    case MOD_OPTION_INFO_BOOLEAN: {
        bool on = std::strcmp(value, "true") == 0;
        if (checkbox_text("##value", o->label, &on)) {
            copy_text(value, sizeof value, on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case MOD_OPTION_INFO_CHOICE: {
        std::vector<mod_choice_info> choices;
        for (int i = 0; p && p->provider_feature_choice_get && i < o->choice_count; ++i) {
            mod_choice_info c;
            std::memset(&c, 0, sizeof c);
            if (p->provider_feature_choice_get(p->context, feature->package_id, feature->feature_id, o->id, i, &c) == 1)
                choices.push_back(c);
        }
        changed = mod_option_choice_edit(o, choices.data(), (int)choices.size(), value, sizeof value) != 0;
        break;
    }
    case 3:
        changed = mod_option_text_edit(o, value, sizeof value) != 0;
        break;
    case 4:
        changed = mod_option_binding_edit(o, value, sizeof value) != 0;
        break;
    // Types without a case above are edited as integers. The audio slider needs these three ids
    // and, in the integer editor, the range 20 to 180 in steps of 5.
    default: {
        bool audio = std::strcmp(feature->package_id, "psx.audio.low-latency") == 0 &&
                     std::strcmp(feature->feature_id, "low-latency-audio") == 0 && std::strcmp(o->id, "target_ms") == 0;
        changed = mod_option_integer_edit(o, value, sizeof value, audio ? 1 : 0) != 0;
        break;
    }
    }
    ImGui::EndDisabled();
    // The test refers to the last item the editor drew; the flag lets a read-only option still
    // explain itself.
    if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip_text(o->description, 420.0f);
    if (changed && !read_only) {
        if (!(p && p->provider_feature_set_option &&
              p->provider_feature_set_option(p->context, feature->package_id, feature->feature_id, o->id, value)))
            mods_set_error_status(m);
        mods_bios_recheck(m);
    }
    ImGui::PopID();
}

} // extern "C"
