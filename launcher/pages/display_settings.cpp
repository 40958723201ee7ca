// The DISPLAY section: the picture settings the host offers, in a rich
// layout for hosts with many video options and a compact one for the rest.
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

using namespace pages_detail;

namespace {

// Draws the picture settings row by row, from what the host offers and what the working settings
// hold. display_settings_draw picks one of two layouts, and each calls the row functions in screen
// order; an option the host does not offer leaves no row. Controls show a copy of a setting and
// hand a change back through the model's setters and toggles, or for the thread options straight
// into working_settings. As the rows run one after another in each frame, a later row already sees
// a change made by an earlier one.
const char *const kFrameBlendTip = "Average each frame with the previous one.\nSteadies alternate-frame flicker "
                                   "transparency\n(thrusters, explosions) as a CRT would; costs a\nlittle motion "
                                   "ghosting.";
// The escapes are the three UTF-8 bytes of a dash. A hex escape takes in all hex digits that
// follow, so the space after \x94 also ends it; a letter from a to f there would change the
// character.
const char *const kVsyncRichTip =
    "VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel \xE2\x80\x94 "
    "no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: vsync while the "
    "game keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still paces frames to the "
    "console's own rate either way, so Off does not run the game fast.";
// Leaves out VRR and Adaptive, as the compact layout has a checkbox and no list to choose them
// from.
const char *const kVsyncCompactTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
    "run the game fast.";
const char *const kRunAheadTip = "Emulate ahead and show a frame from the future, so\nthe game's own input lag is "
                                 "hidden. Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal "
                                 "only: the runtime turns it off during netplay,\nwhere a peer's input cannot be "
                                 "predicted.";

// Asked by both the drawing and display_section_grows, so that the rows and the column's height
// follow the same choice.
bool rich_layout(const launcher_model *m) { return display_layout_is_rich(m) != 0; }

void window_scale_row(launcher_model *m, const launcher_theme *t)
{
    // The combo needs a value from 1 up, so a stored 0 or less is shown as 1.
    int32_t shown = std::max(1, m->working_settings.WindowScale);
    // Handed back every frame, chosen or not: the setter clamps a stored 0.
    model_set_window_scale(m, settings_combo_row("Window scale", t, "##window_scale", settings_window_scale_choices,
                                                 6, shown));
}

// Lists at most 16 renderers. The array keeps pointers and not the text, so each name has to stay
// valid until the combo has been drawn.
void renderer_row(launcher_model *m, const launcher_theme *t)
{
    int count = model_renderer_count(m);
    const char *names[16];
    int n = std::min(count, 16);
    for (int i = 0; i < n; ++i)
        names[i] = model_renderer_name(m, i);
    // The width is worked out first because the label row needs it to leave room for the control.
    float w = settings_control_width("Renderer", t, widest_text(names, n), 1);
    settings_label_row("Renderer", t, w);
    char preview[128];
    copy_text(preview, model_renderer_label(m));
    int chosen = text_combo("##renderer", preview, names, n, m->working_settings.renderer_index, w);
    tip_delayed(preview);
    // Index 0 is a real choice, so only a negative result means that nothing was picked.
    if (chosen >= 0)
        model_set_renderer(m, chosen);
    const char *hint = model_renderer_hint(m);
    if (!empty(hint))
        wrapped_in(t->text_muted, hint);
}

void resolution_row(launcher_model *m, const launcher_theme *t)
{
    static const char *const kTip =
        "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
        "uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's "
        "resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other "
        "players are unaffected.";
    // A list of resolutions wins over supersampling. A host that offers resolutions but has no
    // list gets the supersampling button, and one with neither gets no row.
    if (model_has_resolutions(m)) {
        int n = std::min(model_resolution_count(m), 32);
        const char *names[32];
        for (int i = 0; i < n; ++i)
            names[i] = model_resolution_name(m, i);
        float w = settings_control_width("Internal resolution", t, widest_text(names, n), 1);
        settings_label_row("Internal resolution", t, w);
        char preview[128];
        copy_text(preview, model_resolution_label(m));
        int chosen = text_combo("##internal_resolution", preview, names, n, model_resolution_index(m), w);
        tip_delayed(kTip);
        if (chosen >= 0)
            model_set_resolution(m, chosen);
        const char *hint = model_resolution_hint(m);
        if (!empty(hint))
            wrapped_in(t->text_muted, hint);
    } else if (m->host.resolutions_offered) {
        cycle_button_row(m, t, "Supersampling", model_cycle_supersampling, model_supersampling_label,
                         "supersampling", true,
                         "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
                         "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
}

void screen_layout_row(launcher_model *m, const launcher_theme *t)
{
    if (m->host.screen_layout_list && m->host.screen_layout_count > 0)
        cycle_button_row(m, t, "Screen layout", model_cycle_screen_layout, model_screen_layout_label,
                         "screen_layout");
}

void filter_rows(launcher_model *m, const launcher_theme *t, bool rich)
{
    const launcher_host_config &h = m->host;
    // At most one filter row is drawn, the first that applies. Texture filtering counts only in
    // the rich layout, so a compact host that offers it gets the linear checkbox instead, unless
    // that is hidden or sharp scaling came first.
    if (h.sharp_scaling_offered)
        cycle_button_row(m, t, "Scaling filter", model_cycle_scaling_filter, model_scaling_filter_label);
    else if (rich && h.texture_filtering_offered)
        cycle_button_row(m, t, "Texture filtering", model_cycle_texture_filter, model_texture_filter_label);
    else if (!h.hide_linear_filtering)
        checkbox_row("Linear filtering", t, "##filter", m->working_settings.LinearFiltering != 0, m,
                     model_toggle_linear_filtering);
}

void frame_blend_row(launcher_model *m, const launcher_theme *t)
{
    if (!m->host.frame_blend_offered)
        return;
    checkbox_row("Frame blending", t, "##frame_blend", m->working_settings.FrameBlend != 0, m,
                 model_toggle_frame_blend);
    tip_delayed(kFrameBlendTip);
}

void affine_row(launcher_model *m, const launcher_theme *t)
{
    if (m->host.affine_smoothing_offered)
        checkbox_row("Affine background smoothing", t, "##affine_filter", m->working_settings.affine_smoothing != 0,
                     m, model_toggle_affine_smoothing);
}

void integer_scaling_row(launcher_model *m, const launcher_theme *t)
{
    if (m->host.integer_scaling_offered)
        checkbox_row("Integer scaling", t, "##intscale", m->working_settings.integer_scaling != 0, m,
                     model_toggle_integer_scaling);
}

void fmv_filter_row(launcher_model *m, const launcher_theme *t)
{
    const launcher_host_config &h = m->host;
    if (!h.fmv_filter_offered)
        return;
    // A host without the antialiasing option does not come in here, whatever value is stored for
    // it.
    if (h.antialiasing_offered && m->working_settings.antialiasing == 0) {
        // Hard pixels while antialiasing is off; the stored filter stays.
        float widest = 0.0f;
        // Measures the labels of the filters though the button reads Nearest, so that its width is
        // that of the widest label and not of this one.
        model_collect_cycle_labels(m, model_cycle_fmv_filter, model_fmv_filter_label, settings_measure_label,
                                   &widest);
        float w = settings_control_width("FMV filtering", t, widest, 0);
        settings_label_row("FMV filtering", t, w);
        ImGui::PushID("fmv_filter");
        button_enabled("Nearest##FMV filtering", ImVec2(w, 30.0f), false);
        tip_now("Antialiasing is off, so video is presented with hard pixels.", true);
        ImGui::PopID();
        return;
    }
    cycle_button_row(m, t, "FMV filtering", model_cycle_fmv_filter, model_fmv_filter_label, "fmv_filter");
}

void scanline_rows(launcher_model *m, const launcher_theme *t)
{
    if (!m->host.scanlines_offered)
        return;
    settings_label("Scanlines", t, 0.0f);
    bool on = m->working_settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on))
        model_toggle_scanlines(m);
    tip_delayed("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
    // Reads the model again and not the local copy, so the slider follows what the toggle left
    // there in this same frame.
    if (!m->working_settings.scanlines)
        return;
    settings_label("Scanline strength", t, 0.0f);
    ImGui::PushID("scanline_strength");
    int strength = model_scanline_strength(m);
    ImGui::SetNextItemWidth(150.0f);
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%"))
        model_set_scanline_strength(m, strength);
    ImGui::PopID();
}

void frame_interpolation_rows(launcher_model *m, const launcher_theme *t)
{
    // Renderer 0 gets neither row, even when the host offers the option and it is stored as on.
    if (!m->host.frame_interpolation_offered || m->working_settings.renderer_index == 0)
        return;
    checkbox_row("Frame interpolation", t, "##fi", m->working_settings.frame_interpolation != 0, m,
                 model_toggle_frame_interpolation);
    // Checked after the checkbox was handled, so the target row comes and goes with it at once.
    if (m->working_settings.frame_interpolation)
        cycle_button_row(m, t, "Presentation target", model_cycle_presentation_target,
                         model_presentation_target_label);
}

void vsync_combo_row(launcher_model *m, const launcher_theme *t)
{
    float w = display_vsync_combo_width(m, t);
    settings_label_row("VSync", t, w);
    // The fourth choice is listed only where the host offers VRR, so the order of
    // settings_vsync_choices matters: the three that do not depend on it have to come first.
    int count = m->host.vrr_offered ? 4 : 3;
    // Stays empty when the stored value is none of the listed ones, such as the fourth choice's
    // value on a host without VRR.
    const char *preview = "";
    for (int i = 0; i < count; ++i)
        if (settings_vsync_choices[i].value == m->working_settings.VSync)
            preview = settings_vsync_choices[i].label;
    ImGui::SetNextItemWidth(w);
    if (combo("##vsync_mode", preview)) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(settings_vsync_choices[i].label,
                                  settings_vsync_choices[i].value == m->working_settings.VSync))
                model_set_vsync(m, settings_vsync_choices[i].value);
        ImGui::EndCombo();
    }
    tip_delayed(kVsyncRichTip);
}

void rewind_rows(launcher_model *m, const launcher_theme *t)
{
    if (!m->host.rewind_offered)
        return;
    // working_settings.Enabled is the rewind switch, despite its general name.
    checkbox_row("Rewind", t, "##rewind_enabled", m->working_settings.Enabled != 0, m, model_toggle_rewind);
    tip_delayed("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
                "stored history.");
    // Read after the checkbox was handled, so the two rows below get the state the toggle left.
    // They are drawn either way and only receive that state.
    bool on = m->working_settings.Enabled != 0;
    cycle_button_row(m, t, "Rewind buffer", model_cycle_rewind_buffer, model_rewind_buffer_label, nullptr, on,
                     "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses "
                     "more memory.\nTakes effect on the next launch.");
    cycle_button_row(m, t, "Rewind interval", model_cycle_rewind_interval, model_rewind_interval_label, nullptr, on,
                     "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer "
                     "control when choosing a moment.\nTakes effect on the next launch.");
}

void hd_rich_row(launcher_model *m, const launcher_theme *t)
{
    bool on = m->working_settings.hd_textures != 0;
    if (ImGui::Checkbox("HD textures", &on))
        model_toggle_hd_textures(m);
    ImGui::SameLine(0.0f, 14.0f);
    // The row shows the pack's folder name alone, while the tooltip has the full path. With no
    // folder set there is a placeholder and no tooltip.
    char name[512];
    hd_pack_display_name(m->hd_pack_folder, name, sizeof name);
    char shown[192];
    fit_leading(m->hd_pack_folder[0] ? name : "(none selected)", ImGui::GetContentRegionAvail().x, shown,
                sizeof shown);
    ImGui::AlignTextToFramePadding();
    text_in(t->text_muted, shown);
    if (m->hd_pack_folder[0])
        tip_now(m->hd_pack_folder);
}

void hd_compact_row(launcher_model *m, const launcher_theme *t)
{
    bool on = m->working_settings.hd_textures != 0;
    if (ImGui::Checkbox("HD texture pack", &on))
        model_toggle_hd_textures(m);
    ImGui::SameLine(0.0f, 14.0f);
    char shown[192];
    // Keeps 78 units for the Browse button and one spacing: with 400 left and a spacing of 8, the
    // path gets 314. In a narrow column it still gets 50.
    float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - t->spacing_y);
    fit_leading(m->hd_pack_folder[0] ? m->hd_pack_folder : "(not set)", room, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    text_in(t->text_muted, shown);
    flush_right(78.0f);
    // The callback holds the model pointer, so the model has to live until the dialog has
    // answered.
    if (ImGui::Button("Browse##hd_pack", ImVec2(78.0f, 30.0f)))
        file_dialog_select_folder(m, "Select HD pack folder (contains hires.txt)",
                                  [m](const char *path) { hd_pack_folder_picked(m, path); });
}

void rich_rows(launcher_model *m, const launcher_theme *t)
{
    const launcher_host_config &h = m->host;
    // The window size button takes the place of the scale row, so just one of the two is drawn.
    if (h.window_size_offered)
        cycle_button_row(m, t, "Window size", [](launcher_model *x) { model_cycle_window_size(x); },
                         model_window_size_label);
    else
        window_scale_row(m, t);
    integer_scaling_row(m, t);
    if (model_has_renderer_choice(m))
        renderer_row(m, t);
    display_threads_draw(m, t);
    resolution_row(m, t);
    display_fullscreen_draw(m, t);
    screen_layout_row(m, t);
    display_aspect_draw(m, t);
    filter_rows(m, t, true);
    frame_blend_row(m, t);
    if (h.antialiasing_offered)
        cycle_button_row(m, t, "Antialiasing", model_cycle_antialiasing, model_antialiasing_label, "antialiasing");
    fmv_filter_row(m, t);
    affine_row(m, t);
    shader_section_draw(m, t, 0.0f);
    if (h.screen_model_offered)
        cycle_button_row(m, t, "Screen model", model_cycle_screen_model, model_screen_model_label);
    scanline_rows(m, t);
    frame_interpolation_rows(m, t);
    // The second test also draws: when a mod overrides VSync it puts the locked row on screen and
    // returns 1, and the normal control is left out. The order of the tests matters, since a host
    // that does not offer VSync must get neither row.
    if (h.vsync_offered && !display_vsync_override_draw(m, t))
        vsync_combo_row(m, t);
    if (h.skip_fmvs_offered)
        checkbox_row("Skip FMVs", t, "##skipfmv", m->working_settings.skip_fmvs != 0, m, model_toggle_skip_fmvs);
    rewind_rows(m, t);
    if (h.run_ahead_offered)
        display_run_ahead_draw(m, t);
    if (h.hd_textures_offered)
        hd_rich_row(m, t);
}

// Shows fewer options than rich_rows: renderer, resolution, scanlines and rewind, for instance,
// have no row here even if the host offers them.
void compact_rows(launcher_model *m, const launcher_theme *t)
{
    const launcher_host_config &h = m->host;
    window_scale_row(m, t);
    display_threads_draw(m, t);
    display_fullscreen_draw(m, t);
    screen_layout_row(m, t);
    display_aspect_draw(m, t);
    integer_scaling_row(m, t);
    filter_rows(m, t, false);
    affine_row(m, t);
    frame_blend_row(m, t);
    if (h.run_ahead_offered)
        display_run_ahead_draw(m, t);
    if (h.vsync_offered && !display_vsync_override_draw(m, t)) {
        settings_label_row("VSync", t, ImGui::GetFrameHeight());
        // Each value but 2 counts as on, so the box is ticked alike for modes it cannot tell
        // apart.
        bool on = m->working_settings.VSync != 2;
        if (ImGui::Checkbox("##vsync", &on))
            model_toggle_vsync(m);
        tip_delayed(kVsyncCompactTip);
    }
    shader_section_draw(m, t, 0.0f);
    if (h.hd_textures_offered)
        hd_compact_row(m, t);
}

} // namespace

extern "C" {

void display_settings_draw(launcher_model *model, const launcher_theme *theme)
{
    // Rows such as window_scale_row use the model untested, so a null pointer has to be stopped
    // here.
    if (!model || !theme)
        return;
    section_heading_draw("DISPLAY");
    if (rich_layout(model))
        rich_rows(model, theme);
    else
        compact_rows(model, theme);
}

int display_section_grows(const launcher_model *m)
{
    if (!m)
        return 0;
    const launcher_host_config &h = m->host;
    // A compact layout without extras has window scale, fullscreen, a filter and VSync, which
    // makes four rows. An option that adds a row to compact_rows has to be named in the list below
    // as well, or a fixed column could not hold it.
    if (rich_layout(m))
        return 1;
    // Options beyond the four rows a fixed-height column holds.
    return h.integer_scaling_offered || (h.screen_layout_list && h.screen_layout_count > 0) ||
           (h.aspect_list && h.aspect_count > 0) || h.display_aspect_mode || h.sharp_scaling_offered ||
           h.affine_smoothing_offered || h.frame_blend_offered || h.run_ahead_offered || h.shader_offered ||
           h.hd_textures_offered || model_present_thread_available(m);
}

void display_threads_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !model_present_thread_available(m))
        return;
    launcher_settings &s = m->working_settings;
    settings_label_row("Render thread", t, ImGui::GetFrameHeight());
    bool render = s.render_thread != 0;
    if (ImGui::Checkbox("##render_thread", &render))
        s.render_thread = render ? 1 : 0;
    tip_delayed("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
                "stutter or glitches. Applies at next launch.");
    // Asked only now, after the render thread box has stored its value, so that a change there can
    // lock or free the rows below in the same frame.
    bool enabled = model_present_thread_enabled(m) != 0;
    // Disabling leaves the stored values as they are, so they show again when the rows are freed.
    // EndDisabled has to match this call on every path, which is why it stands outside the test
    // for smooth motion.
    ImGui::BeginDisabled(!enabled);
    settings_label_row("Present thread", t, ImGui::GetFrameHeight());
    bool present = s.present_thread != 0;
    if (ImGui::Checkbox("##present_thread", &present) && enabled)
        s.present_thread = present ? 1 : 0;
    tip_delayed("Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
                "Render thread. Applies at next launch.",
                true);
    if (!m->host.hide_frame_generation) {
        settings_label_row("Smooth motion", t, ImGui::GetFrameHeight());
        bool smooth = s.smooth_motion != 0;
        if (ImGui::Checkbox("##frame_generation", &smooth) && enabled)
            s.smooth_motion = smooth ? 1 : 0;
        tip_delayed("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up "
                    "to one frame of delay. Needs Render thread. Applies at next launch.",
                    true);
    }
    ImGui::EndDisabled();
}

void display_fullscreen_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m)
        return;
    float widest = 0.0f;
    // Every choice is measured, not just the current one, so the control keeps its width when the
    // selection changes.
    for (const settings_choice &c : settings_fullscreen_choices)
        widest = std::max(widest, ImGui::CalcTextSize(c.label).x);
    float w = settings_control_width("Fullscreen", t, widest, 1);
    settings_label_row("Fullscreen", t, w);
    char preview[32];
    copy_text(preview, model_fullscreen_label(m));
    ImGui::SetNextItemWidth(w);
    if (combo("##fullscreen", preview)) {
        for (const settings_choice &c : settings_fullscreen_choices)
            if (ImGui::Selectable(c.label, c.value == m->working_settings.Fullscreen))
                model_set_fullscreen(m, c.value);
        ImGui::EndCombo();
    }
}

void display_aspect_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m)
        return;
    const launcher_host_config &h = m->host;
    if (!(h.aspect_list && h.aspect_count > 0) && !h.display_aspect_mode)
        return;
    const char *label = empty(h.aspect_label) ? "Aspect ratio" : h.aspect_label;
    float widest = 0.0f;
    model_collect_cycle_labels(m, model_cycle_display_aspect, model_display_aspect_label, settings_measure_label,
                               &widest);
    float w = settings_control_width(label, t, widest, 0);
    // The tag sits to the right of the button, so its width and the gap of 8 are added to what the
    // label must leave free: a tag 90 wide makes that 98 more.
    float tag = h.aspect_experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8.0f : 0.0f;
    settings_label_row(label, t, w + tag);
    ImGui::PushID("aspect_ratio");
    char caption[160];
    std::snprintf(caption, sizeof caption, "%s##aspect", model_display_aspect_label(m));
    bool pressed = ImGui::Button(caption, ImVec2(w, 30.0f));
    ImGui::PopID();
    if (h.aspect_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        text_in(t->warning, "EXPERIMENTAL");
    }
    if (!empty(h.aspect_hint))
        tip_delayed(h.aspect_hint);
    // Runs after the row is complete, so the caption, tag and tip of this frame all belong to the
    // same ratio.
    if (pressed)
        model_cycle_display_aspect(m);
}

void display_run_ahead_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m)
        return;
    // The combo returns the current value when nothing is picked, so the setter is called every
    // frame, as for the window scale.
    model_set_run_ahead(m, settings_combo_row("Run-ahead", t, "##run_ahead", settings_run_ahead_choices, 5,
                                              m->working_settings.RunAhead));
    tip_delayed(kRunAheadTip);
}

int display_vsync_override_draw(launcher_model *m, const launcher_theme *t)
{
    // A null model counts as no override and returns 0.
    const char *feature = m ? model_overriding_feature_name(m, "VSync") : nullptr;
    if (!feature)
        return 0;
    char name[128];
    copy_text(name, feature);
    float w = display_vsync_combo_width(m, t);
    settings_label_row("VSync", t, w);
    // The locked combo reads Off whatever is stored. working_settings.VSync is not touched here,
    // so the player's own choice shows again once the override ends.
    ImGui::BeginDisabled(true);
    ImGui::SetNextItemWidth(w);
    if (combo("##vsync_overridden", "Off"))
        ImGui::EndCombo();
    ImGui::EndDisabled();
    char note[192];
    // The fixed words take 26 characters and the name at most 127, so with the final zero no more
    // than 154 of the 192 bytes are used.
    std::snprintf(note, sizeof note, "Off while this mod is on: %s", name);
    wrapped_in(t->text_muted, note);
    return 1;
}

// Used by both the normal and the overridden row, so the VSync control keeps its width when a mod
// takes it over. A null model is measured with three choices.
float display_vsync_combo_width(launcher_model *m, const launcher_theme *t)
{
    int count = m && m->host.vrr_offered ? 4 : 3;
    float widest = 0.0f;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, ImGui::CalcTextSize(settings_vsync_choices[i].label).x);
    return settings_control_width("VSync", t, widest, 1);
}

void hd_pack_folder_picked(launcher_model *model, const char *path)
{
    // A null path leaves the stored folder as it was.
    if (path)
        model_set_hd_pack_folder(model, path);
}

// Writes the text after the last separator that counts: "/packs/forest" gives "forest". A
// separator at the very end has nothing after it and is passed over, so "/packs/forest/" gives
// "forest/". A null path gives an empty text, and a name too long for the buffer is cut.
void hd_pack_display_name(const char *path, char *out, size_t size)
{
    if (!out || !size)
        return;
    const char *p = path ? path : "";
    // The last separator that more text follows.
    const char *start = p;
    for (const char *c = p; *c; ++c)
        if ((*c == '/' || *c == '\\') && c[1])
            start = c + 1;
    std::snprintf(out, size, "%s", start);
}

} // extern "C"
