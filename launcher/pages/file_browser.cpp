// The built-in file browser's body, drawn inside the browser's own modal or
// the setup wizard's. What its rows and buttons do is decided in
// launcher/dialogs/file_browser_state.cpp.
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/window/window.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

// Draws one frame of the browser from the shared g_file_browser state and turns clicks into calls
// on the functions that own that state. Control runs from top to bottom: the folder field and
// navigation buttons act first, the entries are listed next, a clicked row is handled once the
// list is closed, and the outcome goes out last through file_browser_finish. Nothing is drawn
// while the state is not open or no theme is given. own_popup says whether the enclosing popup is
// the browser's to close.
void file_browser_draw(launcher_model *, const launcher_theme *theme, bool own_popup)
{
    file_browser_state &s = g_file_browser;
    if (!s.open || !theme)
        return;

    launcher_text_colored(theme->accent, s.title);
    launcher_text_colored(theme->text_muted, "Built-in browser (no desktop file-picker service required)");
    if (!s.description.empty()) {
        std::string line = "Showing: " + s.description;
        launcher_text_colored(theme->text_muted, line.c_str());
    }
    ImGui::Dummy(ImVec2(0, 6));

    launcher_text("Folder");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", s.folder, sizeof s.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        file_browser_folder_entered();

    if (ImGui::Button("Up", ImVec2(82, 30)))
        file_browser_up();
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30)))
        file_browser_home();

    std::vector<file_browser_entry> entries = file_browser_list();
    // The clicked row is copied out and handled after EndChild, so every row is compared with the
    // same s.name and the child is closed before the state changes.
    std::optional<file_browser_entry> picked;
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
    for (const file_browser_entry &e : entries) {
        std::string full = e.path.string();
        std::string label = (e.folder ? "[Folder] " : "") + e.path.filename().string();
        // The full path makes the widget id, so two rows with the same label cannot clash.
        std::string id = "##" + full;
        bool selected = !e.folder && full == s.name;
        if (pages_detail::selectable_text(id.c_str(), label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick))
            picked = e;
    }
    ImGui::EndChild();
    if (picked)
        file_browser_pick_entry(*picked);

    if (s.kind != FILE_REQUEST_FOLDER) {
        launcher_text(s.kind == FILE_REQUEST_SAVE ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (s.focus_name) {
            // Focus goes to the next widget submitted, so this must come before the InputText; the
            // flag is cleared or the field would take focus again every frame.
            ImGui::SetKeyboardFocusHere();
            s.focus_name = false;
        }
        // Any edit withdraws the overwrite confirmation, so one given for an earlier name cannot
        // carry over to a new one.
        if (ImGui::InputText("##builtin_picker_selected", s.name, sizeof s.name))
            s.overwrite_armed = false;
    }

    if (s.message[0])
        launcher_text_colored(theme->warning, s.message);

    ImGui::Dummy(ImVec2(0, 6));
    const char *action = s.kind == FILE_REQUEST_FOLDER ? "Use this folder"
                         : s.kind == FILE_REQUEST_SAVE ? (s.overwrite_armed ? "Overwrite" : "Save here")
                                                       : "Use selected file";
    bool accept = false, cancel = false;
    std::string accepted;
    if (ImGui::Button(action, ImVec2(180, 34)))
        accept = file_browser_action(&accepted);
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(110, 34)))
        cancel = true;
    // In the wizard the popup must stay open, so only the browser's own one is closed. Cancelling
    // passes null to file_browser_finish.
    if (accept || cancel) {
        if (own_popup)
            ImGui::CloseCurrentPopup();
        file_browser_finish(accept ? accepted.c_str() : nullptr);
    }
}
