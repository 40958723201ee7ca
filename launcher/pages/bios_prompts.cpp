// The two BIOS prompts ("Switch BIOS?" when a chosen retail BIOS is not in
// the build, "BIOS not ready to Play" from PLAY), the BIOS row of the system
// section, and the BIOS file picker the row, the section and the wizard open.
#include "launcher/pages/pages.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace pages_detail;

namespace {

// Each text is both the window title and the popup id, so opening and drawing must use the same
// one.
const char kSwitchPopup[] = "Switch BIOS?";
const char kPlayPopup[] = "BIOS not ready to Play";

// Either the host's generate or its prepare_callback is enough.
bool has_generate(const launcher_model *m) { return m->host.generate || m->host.prepare_callback; }

// What differs between the two prompts. The hint is a fallback, used when the model cannot prepare
// the BIOS itself; wrap is the width at which texts break.
struct prompt_texts {
    const char *popup;
    float wrap;
    const char *fallback_hint;
    const char *selected_label;
    const char *selected_empty;
    const char *selected_path;
};

// Returns which button was pressed: 0 none, 1 first, 2 Use OpenBIOS, 3 Cancel.
int prompt_body(launcher_model *m, const launcher_theme *t, const prompt_texts &p, int which)
{
    const bool prepare = model_can_prepare_bios(m) != 0;
    wrapped(t->text, prepare ? model_prepare_bios_hint(m) : p.fallback_hint, p.wrap);
    gap(8);
    // An empty path has its own complete line, so no label is left standing without a value.
    if (!empty(p.selected_path)) {
        text_in(t->text_muted, p.selected_label);
        ImGui::SameLine();
        wrapped(t->text, p.selected_path, p.wrap);
    } else {
        text_in(t->text_muted, p.selected_empty);
    }
    gap(6);
    // A message from an earlier attempt appears here while the prompt stays open.
    if (m->bios_status[0])
        wrapped(t->warning, m->bios_status, p.wrap);
    gap(12);
    bios_prompt_button first = bios_prompt_first_button(m, which);
    int pressed = 0;
    if (button(first.label, ImVec2(200, 32), first.enabled != 0, first.disabled_tooltip))
        pressed = 1;
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32)))
        pressed = 2;
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 32)))
        pressed = 3;
    return pressed;
}

// The model's flag decides whether the prompt shows, and the ImGui popup follows it. After a true
// result the caller must call EndPopup; after false it must not.
bool begin_prompt(const char *popup, bool flag)
{
    // Opening is requested only while the popup is closed, not again in each frame that the flag
    // stays set.
    if (flag && !ImGui::IsPopupOpen(popup))
        ImGui::OpenPopup(popup);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(popup, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return false;
    // The flag may have been cleared elsewhere while the popup was up. BeginPopupModal has
    // succeeded by now, so EndPopup is still due before returning false.
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

} // namespace

extern "C" {

const char *model_bios_name(const launcher_model *m)
{
    // An empty name becomes null, which leaves callers a single case to test.
    return m && !empty(m->host.bios_name) ? m->host.bios_name : nullptr;
}

bios_prompt_button bios_prompt_first_button(const launcher_model *m, int which)
{
    // Zeroed first: without a model the button comes back disabled, with no label and no tooltip.
    bios_prompt_button b{};
    if (!m)
        return b;
    const bool prepare = model_can_prepare_bios(m) != 0;
    (void)which;
    b.label = prepare ? model_prepare_bios_title(m) : "Generate & rebuild\xE2\x80\xA6";
    const bool content = m->content_selected && m->content_path[0];
    // Preparing needs no disc. Generating needs both a selected disc with a path and a way to
    // generate.
    b.enabled = prepare || (content && has_generate(m));
    if (!b.enabled) {
        // A missing generator is reported before a missing disc, because choosing a disc would not
        // help without one.
        if (!has_generate(m))
            b.disabled_tooltip = "Generate is unavailable (project/SDK not found).\nLaunch from Tarvolin, or run the "
                                 "game from its source tree (src/current).";
        else if (!content)
            b.disabled_tooltip = "Select a disc image first";
        else
            b.disabled_tooltip = "Generate is unavailable.";
    }
    return b;
}

void bios_rebuild_prompt_draw(launcher_model *m, const launcher_theme *t)
{
    // The order of the tests matters: the model is read for the last one, so null must be ruled
    // out first.
    if (!m || !t || !begin_prompt(kSwitchPopup, m->bios_pending != 0))
        return;
    prompt_texts p{kSwitchPopup, 420.0f,
                   "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                   "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never "
                   "need this \xE2\x80\x94 use Use OpenBIOS instead.",
                   "Selected:", "Selected: OpenBIOS", m->bios_pending_path};
    switch (prompt_body(m, t, p, 0)) {
    case 1:
        model_apply_pending_bios(m);
        break;
    case 2:
        // The cancel comes before the new selection, so it acts on the pending change and not on
        // what the selection leaves behind.
        model_cancel_bios_change(m);
        model_select_bios(m, "");
        break;
    case 3:
        model_cancel_bios_change(m);
        break;
    default:
        break;
    }
    // The model decides, not the click: if the action leaves bios_pending set, the prompt stays
    // open and can show the status.
    if (!m->bios_pending)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void bios_selection_prompt_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t || !begin_prompt(kPlayPopup, m->bios_prompt_shown != 0))
        return;
    prompt_texts p{kPlayPopup, 440.0f,
                   "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                   "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                   "selection.",
                   "Current selection:", "Current selection: OpenBIOS", m->working_settings.bios_path};
    // The same body as the switch prompt, but the first button starts a preparation instead of
    // applying a pending path.
    switch (prompt_body(m, t, p, 1)) {
    case 1:
        model_start_bios_prepare(m);
        break;
    case 2:
        model_use_open_bios(m);
        break;
    case 3:
        model_hide_bios_prompt(m);
        break;
    default:
        break;
    }
    // As in the switch prompt, an action that leaves the flag set keeps the popup open.
    if (!m->bios_prompt_shown)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void bios_row_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const char *name = model_bios_name(m);
    const char *path = m->working_settings.bios_path;
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::AlignTextToFramePadding();
    text_in(t->text, "BIOS");
    ImGui::SameLine(ImGui::GetContentRegionAvail().x * 0.38f);
    // Room for the path once the 120 wide button and a gap are taken off, at least 50. With 400
    // left and a gap of 8 that is 272.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - style.ItemSpacing.x);
    const char *shown = path[0] ? path : m->bios_verified ? "Found automatically" : "Not selected";
    // The shortened path is a temporary that lives until the end of this statement, so its c_str()
    // must not be stored.
    text_in(path[0] ? t->text : t->text_muted, fit_path(shown, room).c_str());
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120.0f);
    if (ImGui::Button("Select BIOS...", ImVec2(120, 34))) {
        // Without a BIOS name the title stays empty and the picker uses its own.
        char title[160] = "";
        if (name)
            std::snprintf(title, sizeof title, "Select %s", name);
        bios_picker_draw(m, title, 0);
    }
    char line[320];
    // Colour and text are chosen apart: a verified BIOS that needs a rebuild still gets the
    // warning colour.
    const bool good = m->bios_verified && !m->bios_needs_rebuild;
    if (m->bios_status[0])
        std::snprintf(line, sizeof line, "%s", m->bios_status);
    else
        std::snprintf(line, sizeof line, "%s %s", text_or_empty(name), m->bios_verified ? "OK" : "required");
    wrapped(good ? t->success : t->warning, line);
    // With no chosen file there is nothing to forget, so the button is left out.
    if (path[0]) {
        char tip[320];
        std::snprintf(tip, sizeof tip,
                      "Forget this file and look for %s automatically (beside the game, then in bios/).",
                      text_or_empty(name));
        if (button("Clear", ImVec2(0, 34), true, nullptr, tip))
            model_select_bios(m, "");
    }
}

void bios_picker_draw(launcher_model *m, const char *title, int in_setup_wizard)
{
    if (!m)
        return;
    // Static, so the pattern pointers stay valid after this function returns, when the dialog may
    // still be open.
    static const char *const kDefault[] = {"*.bin", "*.rom"};
    const launcher_host_config &h = m->host;
    // The host's patterns replace the default pair as a whole; a list without entries counts as
    // none.
    const bool own = h.bios_patterns && h.bios_pattern_count >= 1;
    file_request r = own ? file_request_build(m, empty(title) ? "Select BIOS file" : title, h.bios_patterns,
                                              h.bios_pattern_count,
                                              empty(h.bios_pattern_description) ? "BIOS image"
                                                                                : h.bios_pattern_description,
                                              in_setup_wizard != 0)
                         : file_request_build(m, empty(title) ? "Select BIOS file" : title, kDefault, 2,
                                              "BIOS image (.bin .rom)", in_setup_wizard != 0);
    if (m->working_settings.bios_path[0])
        r.default_path = m->working_settings.bios_path;
    // The callback keeps the bare model pointer, so the model must outlive the dialog. The title
    // is not captured.
    r.completion = [m](const char *path) { bios_file_picked(m, path); };
    file_dialog_dispatch(m, std::move(r));
}

void bios_file_picked(launcher_model *m, const char *path)
{
    // A null path leaves the selection as it is.
    if (m && path)
        model_select_bios(m, path);
}

} // extern "C"
