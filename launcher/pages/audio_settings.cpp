// The AUDIO section, and the audio buffer slider of the low-latency audio
// feature that the mod option editors reuse.
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/window/window_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace pages_detail;

namespace {

// Both IDs must match for a feature to get the buffer slider; the package ID alone is not enough.
const char *const kBufferPackage = "psx.audio.low-latency";
const char *const kBufferFeature = "low-latency-audio";

// A provider may leave callbacks unset, so the four used here are checked together before any is
// called. The null test on p has to come first.
bool provider_has_buffer_slots(const mod_provider *p)
{
    return p && p->provider_feature_count && p->provider_feature_get && p->provider_feature_option_get &&
           p->provider_feature_set_option;
}

// The first listed low-latency audio feature, or false.
bool find_buffer_feature(const mod_provider *p, mod_feature_info *out)
{
    if (!provider_has_buffer_slots(p))
        return false;
    int count = p->provider_feature_count(p->context);
    for (int i = 0; i < count; ++i) {
        // Cleared before each query so that nothing from the previous feature remains. After a
        // false result the contents of out must not be used, since it may hold a feature that did
        // not match.
        std::memset(out, 0, sizeof *out);
        if (!p->provider_feature_get(p->context, i, out))
            continue;
        // A matching feature that is currently hidden is passed over, and the search goes on.
        if (std::strcmp(out->package_id, kBufferPackage) == 0 && std::strcmp(out->feature_id, kBufferFeature) == 0 &&
            mod_feature_visible(p, out))
            return true;
    }
    return false;
}

// Draws minus, value and plus in one row and applies the click after the row is finished, so the
// number shown changes on the next frame.
void volume_row(launcher_model *m, const launcher_theme *t)
{
    settings_label_row("Volume", t, 150.0f);
    ImGui::PushID("vol");
    ImGui::BeginGroup();
    bool minus = ImGui::Button("-", ImVec2(32.0f, 30.0f));
    ImGui::SameLine(0.0f, 6.0f);
    char value[32];
    std::snprintf(value, sizeof value, "%d%s", m->working_settings.Volume, "%");
    float slot_x = ImGui::GetCursorPosX();
    float text_w = ImGui::CalcTextSize(value).x;
    // Centres the text in a slot 74 wide: text 30 wide starts 22 in. Text wider than the slot
    // starts at its left edge, not before it.
    ImGui::SetCursorPosX(slot_x + std::max(0.0f, (74.0f - text_w) * 0.5f));
    ImGui::AlignTextToFramePadding();
    launcher_text(value);
    ImGui::SameLine(0.0f, 0.0f);
    // Places the plus button from the slot start, so it does not move when the value goes from two
    // digits to three.
    ImGui::SetCursorPosX(slot_x + 74.0f + 6.0f);
    bool plus = ImGui::Button("+", ImVec2(32.0f, 30.0f));
    tip_now("Adjust the game's output volume.");
    ImGui::EndGroup();
    ImGui::PopID();
    if (int step = audio_volume_step(plus, minus))
        model_adjust_volume(m, step);
}

void device_row(launcher_model *m, const launcher_theme *t)
{
    const launcher_host_config &h = m->host;
    settings_label("Output device", t, 0.0f);
    char preview[160];
    copy_text(preview, model_audio_device_label(m));
    const char *stored = m->working_settings.audio_device;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (combo("##audiodev", preview)) {
        // An empty stored name stands for the system default, and choosing that entry passes null
        // to the model.
        if (ImGui::Selectable("(system default)", stored[0] == '\0'))
            model_set_audio_device(m, nullptr);
        for (int i = 0; i < h.audio_device_count; ++i) {
            const char *name = h.audio_device_list[i];
            if (empty(name))
                continue;
            // The entries share the ID "##audio_device", so the index keeps them apart, even when
            // two devices have the same name.
            ImGui::PushID(i);
            if (selectable_text("##audio_device", name, std::strcmp(name, stored) == 0))
                model_set_audio_device(m, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void msu1_row(launcher_model *m, const launcher_theme *t)
{
    bool on = m->working_settings.Msu1Enabled != 0;
    // The checkbox changes just the local copy; the model does its own toggle, so it must be
    // called once per click.
    if (ImGui::Checkbox("Enable MSU-1 music", &on))
        model_toggle_msu1(m);
    if (!empty(m->host.msu1_help)) {
        ImGui::SameLine(0.0f, 6.0f);
        text_in(t->accent, "(?)");
        tip_now(m->host.msu1_help, false, 360.0f);
    }
    ImGui::SameLine(0.0f, 14.0f);
    const char *folder = m->working_settings.Msu1Dir[0] ? m->working_settings.Msu1Dir : "(not set)";
    char shown[512];
    // Leaves room for the 78-wide Browse button and the spacing: with 400 available and a spacing
    // of 8, the path gets 314. It never gets less than 50.
    fit_leading(folder, std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t->spacing_y), shown,
                sizeof shown);
    ImGui::AlignTextToFramePadding();
    text_in(t->text_muted, shown);
    flush_right(78.0f);
    // The callback keeps the raw model pointer, so the model must still exist when the dialog
    // reports its result.
    if (ImGui::Button("Browse##msu1", ImVec2(78.0f, 30.0f)))
        file_dialog_select_folder(m, "Select MSU-1 music folder", [m](const char *path) { msu1_folder_picked(m, path); });
}

} // namespace

extern "C" {

void audio_settings_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const launcher_host_config &h = m->host;
    section_heading_draw("AUDIO");
    // The rate row is hidden only by a console that says so; with no console set it is still
    // shown.
    if (!(m->console && m->console->no_sample_rate_choice)) {
        cycle_button_row(m, t, "Sample rate", model_cycle_audio_rate, model_audio_rate_label, nullptr, true,
                         nullptr);
        if (ImGui::IsItemHovered())
            tooltip_text("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }
    volume_row(m, t);
    if (h.audio_device_count > 0)
        device_row(m, t);
    if (h.spu_quality_offered) {
        checkbox_row("High-quality SPU", t, "##spuhq", m->working_settings.spu_hq != 0, m, model_toggle_spu_hq);
        tip_now("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                "original mix; other unsupported mixes fall back after verification. No extra delay is added.");
    }
    if (h.msu1_offered)
        msu1_row(m, t);
    if (h.language_list && h.language_count > 0) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        section_heading_draw("LOCALIZATION");
        cycle_button_row(m, t, "Language", model_cycle_language, model_language_label);
    }
    // Draws nothing if the low-latency feature is not found, so no check is needed here.
    audio_buffer_settings_draw(m, t);
}

// Repeats the conditions of the optional blocks in audio_settings_draw, leaving out the sample
// rate and volume rows. An optional block added there needs its condition here too.
int audio_section_grows(const launcher_model *m)
{
    if (!m)
        return 0;
    const launcher_host_config &h = m->host;
    mod_feature_info f;
    return h.audio_device_count > 0 || h.spu_quality_offered || h.msu1_offered ||
           (h.language_list && h.language_count > 0) || find_buffer_feature(h.mod_provider, &f);
}

// Looks the feature up again on each draw, so provider changes show up without any cached state.
// The options stay visible but greyed out while mods cannot be changed or the feature is off.
void audio_buffer_settings_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m)
        return;
    const mod_provider *p = m->host.mod_provider;
    mod_feature_info feature;
    if (!find_buffer_feature(p, &feature))
        return;
    ImGui::PushID("audio_buffer_settings");
    bool enabled = model_can_change_mods(m) && feature.enabled;
    ImGui::BeginDisabled(!enabled);
    for (int i = 0; i < feature.option_count; ++i) {
        mod_option_info o;
        std::memset(&o, 0, sizeof o);
        if (!p->provider_feature_option_get(p->context, feature.package_id, feature.feature_id, i, &o))
            continue;
        // The slider has a fixed mapping of 33 positions from 20 to 180 in steps of 5. An option
        // with another range or step is skipped, because its values would not fit those positions.
        if (std::strcmp(o.id, "target_ms") == 0 && o.min == 20 && o.max == 180 && o.step == 5) {
            ImGui::PushID(i);
            ImGui::BeginDisabled(o.read_only != 0);
            settings_label_row("Audio Buffer", t, 150.0f);
            int ms = std::atoi(o.value);
            ImGui::SetNextItemWidth(150.0f);
            // The slider is called first so that it is always drawn; the other two tests then
            // block a write to a read-only or disabled option.
            if (audio_buffer_slider("##buffer", &ms) && !o.read_only && enabled) {
                char value[32];
                std::snprintf(value, sizeof value, "%d", ms);
                // Option values travel as text, so the number is formatted before it is set. A
                // refusal by the provider is reported through the mods error status.
                if (!p->provider_feature_set_option(p->context, feature.package_id, feature.feature_id, o.id, value))
                    mods_set_error_status(m);
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        } else if (std::strcmp(o.id, "diagnostics") == 0) {
            mod_option_row_draw(m, &feature, &o);
        }
    }
    ImGui::EndDisabled();
    // Disabled here just to get the greyed look for the note.
    ImGui::BeginDisabled(true);
    launcher_text("Applies at next game start.");
    ImGui::EndDisabled();
    ImGui::PopID();
}

// Plus wins if both are set, and 0 means no change, which volume_row uses to skip the model call.
int audio_volume_step(int plus, int minus) { return plus ? 5 : minus ? -5 : 0; }

// Maps milliseconds to a slider position from 0 to 32 and picks the caption. 45 gives (45 - 20) /
// 5 = 5, 70 gives 10 and 180 gives 32. Values outside the range go to the nearest end. Division
// drops remainders, so 72 sits at position 10 like 70 but is captioned "More reserve".
int audio_buffer_position(int ms, const char **caption)
{
    const char *c;
    int pos;
    if (ms <= 19) {
        pos = 0, c = "Experimental";
    } else if (ms == 20) {
        pos = 0, c = "Experimental / Unstable";
    } else if (ms < 70) {
        pos = (ms - 20) / 5, c = "Experimental";
    } else if (ms == 70) {
        pos = 10, c = "Recommended";
    } else if (ms <= 180) {
        pos = (ms - 20) / 5, c = "More reserve";
    } else {
        pos = 32, c = "More reserve";
    }
    // The caption is optional; callers that need just the position may pass null.
    if (caption)
        *caption = c;
    return pos;
}

// Edits *ms in place and returns nonzero when it changed or when the reset button was pressed,
// even if the value was already 70. A null ms draws nothing and returns 0.
int audio_buffer_slider(const char *id, int *ms)
{
    if (!ms)
        return 0;
    const char *caption = "";
    int pos = audio_buffer_position(*ms, &caption);
    char text[96];
    std::snprintf(text, sizeof text, "%d ms - %s", *ms, caption);
    int before = *ms;
    ImGui::PushID(id ? id : "##buffer");
    // The value is rewritten only when the slider moves, so an off-grid 72 stays 72 until then.
    // NoInput rules out typed entry, which would ask for a position and not milliseconds.
    if (ImGui::SliderInt("##slider", &pos, 0, 32, text, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput))
        *ms = 20 + 5 * pos;
    tip_now("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
            "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.",
            true);
    bool reset = ImGui::SmallButton("Reset to Defaults");
    // Runs after the slider, so a reset overrides any slider change from the same frame.
    if (reset)
        *ms = 70;
    tip_now("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.", true);
    ImGui::PopID();
    return reset || *ms != before;
}

// A null path means no folder was chosen, and the current one is kept.
void msu1_folder_picked(launcher_model *model, const char *path)
{
    if (path)
        model_set_msu1_folder(model, path);
}

} // extern "C"
