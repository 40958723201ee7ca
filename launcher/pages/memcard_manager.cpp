// The Memory Card Manager: a modal over the two card drafts, their saves and
// the prompts that guard every change to the disk files.
#include "launcher/pages/memcard_manager.h"

#include "base/os/dialogs.h"
#include "base/os/os.h"
#include "launcher/cards/card_drafts.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/window/window.h"
#include "launcher/window/window_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The block strip paints straight into a draw list, which takes packed ImU32 colours. The two card
// states below go through the text helpers, which take float vectors.
const ImU32 kUsedBlock = IM_COL32(60, 160, 130, 255);
const ImVec4 kValidCard(0.35f, 0.85f, 0.55f, 1.0f);
const ImVec4 kDamagedCard(1.0f, 0.40f, 0.35f, 1.0f);

launcher_color colour_of(const ImVec4 &v) { return launcher_color{v.x, v.y, v.z, v.w}; }

void text_plain(const std::string &text) { launcher_text(text.c_str()); }

void text_vec(const ImVec4 &colour, const std::string &text) { launcher_text_colored(colour_of(colour), text.c_str()); }

void text_disabled(const std::string &text) { text_vec(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text); }

// Wraps at the right edge of the content region, which is what a wrap position of 0 means to
// ImGui. The position is pushed and popped around this one text, so text drawn afterwards keeps
// its own wrapping.
void wrapped(const std::string &text)
{
    ImGui::PushTextWrapPos(0.0f);
    launcher_text(text.c_str());
    ImGui::PopTextWrapPos();
}

// Works on whatever item was submitted last, so the call has to follow that item directly, with no
// other widget in between.
void tooltip_for_last(const std::string &text)
{
    // Without AllowWhenDisabled, ImGui reports a disabled item as not hovered and its tooltip
    // would stay away.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    launcher_text(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A one-line text cut to the available width; hovering shows all of it.
void elided_line(const std::string &text, bool disabled = false)
{
    // The width is read before drawing, while the cursor still stands at the start of the line.
    // Afterwards it would describe the next line instead.
    std::string shown = text_elide_end(text, ImGui::GetContentRegionAvail().x);
    if (disabled)
        text_disabled(shown);
    else
        text_plain(shown);
    if (shown != text)
        tooltip_for_last(text);
}

// The attribute makes the compiler check the arguments against the format string, so a std::string
// passed for %s is caught at build time.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    // Longer results are cut to 2047 characters plus the terminator by vsnprintf. Text of
    // unbounded length, such as a path, is better joined as std::string, as the details window
    // does.
    char buffer[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The condition for copying, exporting, importing, deleting and accepting a drop. A card that
// loaded but whose structure is damaged can still be looked at, yet no save moves into or out of
// it through these controls.
bool can_move(const card_draft &d) { return d.loaded && d.structure_ok; }

const char *copy_label(int slot) { return slot == 0 ? "Copy to Card 2" : "Copy to Card 1"; }

// Raises a flag instead of opening the popup here. ImGui derives a popup's identity from the ID
// stack, and this is called deep inside a pane or table row, so memcard_details_draw opens it at
// the level where it also begins it.
void open_details(int slot)
{
    g_memcard.details_slot = slot;
    g_memcard.details_open = true;
}

// The circular arrow over the three leading blanks of the Refresh button.
void refresh_arrow(ImVec2 button_min, ImVec2 button_max)
{
    ImDrawList *list = ImGui::GetWindowDrawList();
    float fs = ImGui::GetFontSize();
    float r = 0.27f * fs;
    // Measures the same three blanks the button label starts with. If the label's leading spaces
    // change, this string must change too, or the arrow will no longer sit centred in front of the
    // word.
    float blanks = ImGui::CalcTextSize("   ").x;
    ImVec2 c(button_min.x + ImGui::GetStyle().FramePadding.x + 0.5f * blanks, (button_min.y + button_max.y) * 0.5f);
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // The arc runs from -108 to 207 degrees, a sweep of 315, which leaves a 45-degree opening. The
    // arrowhead sits at the start angle, beside that opening.
    const float start = -0.6f * IM_PI, end = 1.15f * IM_PI;
    list->PathArcTo(c, r, start, end, 16);
    list->PathStroke(colour, 0, std::max(1.0f, 0.09f * fs));
    ImVec2 tip(c.x + r * std::cos(start), c.y + r * std::sin(start));
    float h = 0.22f * fs;
    list->AddTriangleFilled(ImVec2(tip.x + h, tip.y), ImVec2(tip.x - 0.2f * h, tip.y - h * 0.8f),
                            ImVec2(tip.x - 0.2f * h, tip.y + h * 0.8f), colour);
}

void block_strip(const card_draft &d)
{
    float avail = ImGui::GetContentRegionAvail().x;
    // Fifteen squares have fourteen gaps of 3 pixels, hence the 42. With 192 pixels available a
    // square is (192 - 42) / 15 = 10 wide; from 372 upwards it stays at 22, and a very narrow pane
    // still gets squares of 2.
    float side = std::clamp((avail - 42.0f) / 15.0f, 2.0f, 22.0f);
    ImDrawList *list = ImGui::GetWindowDrawList();
    ImU32 free_colour = ImGui::GetColorU32(ImGuiCol_FrameBg);
    for (int i = 0; i < 15; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, 3.0f);
        char id[24]; // sized for any int: at -O1 GCC does not see the bound
        std::snprintf(id, sizeof id, "##block%d", i + 1);
        // The invisible button reserves the square in the layout and provides the hover test; the
        // visible colour is painted over its rectangle. Each square needs its own ID, which is why
        // the number is part of it.
        ImGui::InvisibleButton(id, ImVec2(side, side));
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        // The array counts from 0 while the ID and the tooltip count from 1, so used_blocks[0] is
        // shown as Block 1.
        bool used = d.used_blocks[(size_t)i];
        list->AddRectFilled(a, b, used ? kUsedBlock : free_colour, 3.0f);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Block %d: %s", i + 1, used ? "Used" : "Free / deleted");
    }
}

void icon_draw(const card_save_entry &save)
{
    ImVec2 p = ImGui::GetCursorScreenPos();
    // Space is reserved before the early return for a save without frames, so such a row keeps the
    // same layout and shows an empty tile.
    ImGui::Dummy(ImVec2(32.0f, 32.0f));
    item_dump_item(("icon " + save.file_name).c_str(), p.x, p.y, p.x + 32.0f, p.y + 32.0f);
    ImDrawList *list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p, ImVec2(p.x + 32.0f, p.y + 32.0f), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
    if (save.icon_frames.empty())
        return;
    // The frame follows from ImGui's global clock and not from a stored counter, so icons with the
    // same number of frames animate in step and no state has to be kept per save.
    int frame = memcard_icon_frame(ImGui::GetTime(), (int)save.icon_frames.size());
    const auto &pixels = save.icon_frames[(size_t)frame];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Pixels are stored row by row, 16 to a row: x = 3, y = 2 is index 35. Each becomes a
            // 2 by 2 square, filling the 32-pixel tile, and fully transparent ones are skipped so
            // that the background shows through.
            uint32_t c = pixels[(size_t)(y * 16 + x)];
            if ((c >> 24) == 0)
                continue;
            // Red in the lowest byte, alpha in the highest: ImGui's own order.
            ImVec2 a(p.x + 2.0f * (float)x, p.y + 2.0f * (float)y);
            list->AddRectFilled(a, ImVec2(a.x + 2.0f, a.y + 2.0f), (ImU32)c);
        }
}

// Paints through the draw list, so no ImGui item is created and the layout cursor stays where it
// is. The text and its measured rectangle are therefore passed to item_dump_text explicitly.
void draw_cell_text(ImVec2 at, const std::string &text, ImGuiCol colour)
{
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(colour), text.c_str());
    ImVec2 size = ImGui::CalcTextSize(text.c_str());
    item_dump_text(text.c_str(), at.x, at.y, at.x + size.x, at.y + size.y);
}

// Attaches to the last submitted item, so saves_table calls it right after the row's selectable.
// The fixed popup name is told apart between rows by the row index pushed on the ID stack.
void save_context_menu(int slot, int j)
{
    if (!ImGui::BeginPopupContextItem("save_actions"))
        return;
    card_draft &d = g_memcard.drafts[slot];
    // A right click opens the menu without selecting the row, so the selection is moved once, on
    // the menu's first frame, to highlight the save it belongs to.
    if (ImGui::IsWindowAppearing())
        d.selected_save = j;
    bool movable = can_move(d);
    if (ImGui::MenuItem(copy_label(slot), nullptr, false, movable)) {
        // The request functions receive a slot and no index, so selected_save is how they learn
        // which save is meant. It is set again just before each request to make sure it is this
        // row.
        d.selected_save = j;
        memcard_copy_to_other(slot);
    }
    if (ImGui::MenuItem("Export", nullptr, false, movable)) {
        d.selected_save = j;
        memcard_export_request(slot);
    }
    if (ImGui::MenuItem("Delete from draft", nullptr, false, movable)) {
        d.selected_save = j;
        memcard_delete_request(slot);
    }
    // Not tied to can_move: reading the details changes nothing, so it stays available on a
    // damaged card.
    if (ImGui::MenuItem("Details")) {
        d.selected_save = j;
        open_details(slot);
    }
    ImGui::EndPopup();
}

void saves_table(int slot)
{
    card_draft &d = g_memcard.drafts[slot];
    // Leaves one text line below the table for the hint the editor shows when a valid card has no
    // saves. The floor of 90 pixels keeps the table usable in a low window.
    float height = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0.0f, height)))
        return;
    // Freezes the header row so that it stays in view while the saves scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38.0f);
    ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
    ImGui::TableHeadersRow();
    // Two text lines for title and file name, but at least 36 pixels so that the 32-pixel icon
    // fits with a small font.
    float row_height = std::max(2.0f * ImGui::GetTextLineHeightWithSpacing(), 36.0f);
    const bool movable = can_move(d);
    for (size_t j = 0; j < d.saves.size(); ++j) {
        const card_save_entry &save = d.saves[j];
        ImGui::PushID((int)j);
        ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
        ImGui::TableSetColumnIndex(0);
        icon_draw(save);
        ImGui::TableSetColumnIndex(1);
        // Position and width are taken before the selectable is submitted, because it moves the
        // cursor. The two text lines are later painted from these values.
        ImVec2 cell = ImGui::GetCursorScreenPos();
        float width = ImGui::GetContentRegionAvail().x;
        if (ImGui::Selectable("##save", d.selected_save == (int)j,
                              ImGuiSelectableFlags_SpanAllColumns,
                              ImVec2(0.0f, row_height)))
            d.selected_save = (int)j;
        if (movable && ImGui::BeginDragDropSource()) {
            // The payload names the save by slot and index and adds the draft's revision. A drag
            // lasts many frames, and if the draft changes meanwhile the index may mean another
            // save; the revision lets the copy notice that. ImGui copies the bytes, so a local
            // variable is enough.
            card_drag_payload payload{slot, 0, (int64_t)j, d.revision};
            ImGui::SetDragDropPayload(CARD_DRAG_PAYLOAD, &payload, sizeof payload);
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 20.0f);
            ImGui::TextUnformatted(save.title.c_str());
            ImGui::PopTextWrapPos();
            ImGui::Text("Copy %zu block(s)", (size_t)save.block_count);
            ImGui::EndDragDropSource();
        }
        save_context_menu(slot, (int)j);
        // Title and file name drawn over the row's selectable, not as items
        // of their own, so that a click on them still selects the row.
        draw_cell_text(cell, text_elide_end(save.title, width), ImGuiCol_Text);
        draw_cell_text(ImVec2(cell.x, cell.y + ImGui::GetTextLineHeightWithSpacing()),
                       text_elide_end(save.file_name, width), ImGuiCol_TextDisabled);
        ImGui::TableSetColumnIndex(2);
        text_plain(format("%d", (int)save.block_count));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// The rows the pane's five action buttons take at that width.
int action_rows(int slot, float width)
{
    // Must list the same labels in the same order as the flow_button calls at the end of
    // memcard_editor_draw. The count decides how much height is kept free for them.
    const char *labels[] = {"Export", "Import", copy_label(slot), "Delete", "Details"};
    float pad = 2.0f * ImGui::GetStyle().FramePadding.x, gap = ImGui::GetStyle().ItemSpacing.x;
    int rows = 1;
    float used = 0.0f;
    bool first = true;
    for (const char *label : labels) {
        float w = std::min(ImGui::CalcTextSize(label).x + pad, width);
        // Repeats flow_button's wrapping rule without drawing. With a width of 200, gaps of 8 and
        // buttons of 60, 60, 120, 60 and 60, the first two use 128, the third would need 256 and
        // starts row two, the fourth brings that to 188, and the fifth starts row three.
        if (!first && used + gap + w > width) {
            ++rows;
            used = w;
        } else {
            used += (first ? 0.0f : gap) + w;
        }
        first = false;
    }
    return rows;
}

// Shows the built-in file browser as a modal nested in the manager. It is hidden while a job runs;
// if the browser is still open afterwards, the popup is opened again.
void browser_inside_manager(launcher_model *m, const launcher_theme *t)
{
    const char *id = "##card_picker_modal";
    bool shown = g_file_browser.open && g_file_browser.in_setup_wizard && !m->job_running;
    if (shown && !ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoSavedSettings))
        return;
    // The popup has to be begun even when it should vanish, since CloseCurrentPopup acts on the
    // popup being drawn.
    if (shown)
        file_browser_draw(m, t, true);
    else
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// A modal opened once when its record becomes active.
bool prompt_begin(const char *id, bool active, bool *shown, float width)
{
    // The shown flag lives in the caller's record, so replacing the record with a fresh one also
    // arms the prompt for its next use. A true result obliges the caller to call EndPopup.
    if (active && !*shown) {
        ImGui::OpenPopup(id);
        *shown = true;
    }
    if (width > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

void save_confirmation_prompt()
{
    card_save_confirmation &c = g_memcard.save_confirm;
    float width = std::min(ImGui::GetIO().DisplaySize.x - 32.0f, 600.0f);
    if (!prompt_begin("Save Card confirmation", c.open, &c.prompt_shown, width))
        return;
    // The record can be cleared elsewhere while the popup is still up. Without this the prompt
    // would go on drawing with the values of an empty record.
    if (!c.open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const card_draft &d = g_memcard.drafts[c.slot];
    text_plain(format("Save Memory Card %d?", c.slot + 1));
    // An empty target stands for saving to the card's own path; a filled one is the file chosen
    // through Save As.
    wrapped((c.target.empty() ? d.path : c.target).string());
    wrapped("Write this complete card draft after validation and verified backups? Existing Save As targets are "
            "never overwritten.");
    bool close = false;
    if (ImGui::Button("Cancel"))
        close = true;
    ImGui::SameLine();
    if (ImGui::Button("Save")) {
        // Works from a copy, so slot, target and revision stay fixed whatever happens to the
        // shared record during the save.
        card_save_confirmation taken = c;
        // The player agreed to the draft as it was when the prompt opened. If its revision has
        // moved on since, say from 7 to 8, nothing is written and the status line asks for a new
        // save.
        if (g_memcard.drafts[taken.slot].revision == taken.revision)
            memcard_save_card(taken.slot, taken.target);
        else
            g_memcard.status_text = "Draft changed after confirmation was opened; review and save again.";
        close = true;
    }
    if (close) {
        g_memcard.save_confirm = card_save_confirmation{};
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void delete_confirmation_prompt()
{
    card_delete_confirmation &c = g_memcard.delete_confirm;
    if (!prompt_begin("Delete save from draft", c.open, &c.prompt_shown, 0.0f))
        return;
    if (!c.open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    text_plain(format("Delete from Memory Card %d draft?", c.slot + 1));
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    launcher_text((c.title + "\n" + c.file_name).c_str());
    launcher_text("The disk file stays unchanged until Save Card.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Cancel")) {
        g_memcard.delete_confirm = card_delete_confirmation{};
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete")) {
        memcard_delete_confirmed();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Guards requests that would replace or close a draft with unsaved edits. The request stays in
// g_memcard.pending until a button settles it: dropped, continued after discarding, or continued
// after a successful save.
void unsaved_changes_prompt()
{
    pending_card_request &p = g_memcard.pending;
    float width = std::min(ImGui::GetIO().DisplaySize.x - 32.0f, 650.0f);
    // Only a request that waits on a dirty draft asks.
    bool waiting = p.kind != CARD_PENDING_NONE;
    if (!prompt_begin("Unsaved card changes", waiting, &p.prompt_shown, width))
        return;
    if (p.kind == CARD_PENDING_NONE) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Copied out because Keep Editing resets the record that p refers to, while the rest of this
    // frame still needs the slot.
    int slot = p.slot;
    const card_draft &d = g_memcard.drafts[slot];
    text_plain(format("Memory Card %d has unsaved changes.", slot + 1));
    wrapped(d.path.string());
    wrapped("Save the draft before closing or opening another card?");
    if (ImGui::Button("Keep Editing")) {
        g_memcard.pending = pending_card_request{};
    }
    ImGui::SameLine();
    if (ImGui::Button("Discard Changes"))
        memcard_discard_draft();
    ImGui::SameLine();
    bool can_save = d.loaded && d.structure_ok && d.writable;
    ImGui::BeginDisabled(!can_save);
    bool save = ImGui::Button("Save and Continue");
    ImGui::EndDisabled();
    // The pending request goes on only if the save succeeded. After a failure it stays, and so
    // does this prompt, so the edits are not lost by continuing.
    if (save && can_save && memcard_save_card(slot, fs::path()))
        memcard_resolve_pending();
    ImGui::SameLine();
    // The choice may arrive in a later frame, when the built-in browser is used, so the callback
    // captures the slot by value and resolves the request itself.
    if (ImGui::Button("Save As and Continue"))
        memcard_queue_dialog(1, d.path, [slot](const fs::path &chosen) {
            if (memcard_save_card(slot, chosen))
                memcard_resolve_pending();
        });
    // Tests the record instead of the button pressed, so whichever path settled the request closes
    // the prompt.
    if (g_memcard.pending.kind == CARD_PENDING_NONE)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The dialog kinds of the manager.
struct card_dialog_kind {
    const char *title;
    bool save;
    dialog_filter filters[2];
    int filter_count;
    // Null selects the four memory card patterns in memcard_file_dialog.
    const char *browser_pattern;
    const char *description;
    // Added without its dot to a save name that was typed without an extension.
    const char *extension;
};

// Indexed by the dialog kind passed to memcard_file_dialog, so the order is part of the interface:
// 1 is Save Card As, which the unsaved-changes prompt requests by number.
const card_dialog_kind kCardDialogs[4] = {
    {"Open Card", false, {{"PS1 memory cards", "mcd;mcr;mc;srm"}, {}}, 1, nullptr, "PS1 memory cards", "mcd"},
    {"Save Card As", true, {{"PS1 memory cards", "mcd;mcr;mc;srm"}, {}}, 1, nullptr, "PS1 memory cards", "mcd"},
    {"Export PS1 save", true, {{"PS1 single saves", "mcs"}, {"All files", "*"}}, 2, "*.mcs", "PS1 single saves",
     "mcs"},
    {"Import PS1 save", false, {{"PS1 single saves", "mcs"}, {"All files", "*"}}, 2, "*.mcs", "PS1 single saves",
     "mcs"},
};

// Completes names for save dialogs only: "hero" becomes "hero.mcs" for an export, while "hero.bin"
// and a path ending in a folder separator stay as they are. Names from open dialogs must match a
// file on disk and are left alone.
fs::path with_default_extension(fs::path chosen, const card_dialog_kind &k)
{
    if (k.save && !chosen.filename().empty() && !chosen.has_extension())
        chosen += std::string(".") + k.extension;
    return chosen;
}

// Kept because the dialog runner's signature has no model, yet the built-in browser needs one.
// Borrowed, not owned; memcard_manager_draw installs it again when it is handed a different model.
launcher_model *g_dialog_model;

// A save dialog's choice of an existing file: replaced only when the player
// says so (no box that can be shown counts as no).
bool overwrite_confirmed(const char *title, const fs::path &path)
{
    std::string text = path.filename().string() + " already exists.\nReplace it?";
    const os_choice_button buttons[] = {{1, "Replace", OS_CHOICE_RETURN}, {0, "Cancel", OS_CHOICE_ESCAPE}};
    return os_choice_box(title, text.c_str(), buttons, 2) == 1;
}

} // namespace

// Turns a time into a frame index from 0 to frame_count - 1, for times that are not negative. Two
// frames last 0.32 seconds each, longer animations 0.22. At t = 1.0 with three frames, floor(1.0 /
// 0.22) = 4 and 4 mod 3 gives frame 1.
int memcard_icon_frame(double t, int frame_count)
{
    if (frame_count <= 1)
        return 0;
    double period = frame_count == 2 ? 0.32 : 0.22;
    return (int)std::fmod(std::floor(t / period), (double)frame_count);
}

// Checks the payload's size and both slots before they are used as indices into the drafts. The
// true result means the drop was passed on to memcard_copy_save, whose own outcome is not reported
// here.
bool memcard_drop(const void *data, int size, int target_slot)
{
    if (!data || size != (int)sizeof(card_drag_payload) || (target_slot != 0 && target_slot != 1))
        return false;
    card_drag_payload p;
    // Copied out because the payload arrives as raw bytes with no promise of suitable alignment.
    std::memcpy(&p, data, sizeof p);
    if (p.source_slot != 0 && p.source_slot != 1)
        return false;
    if (!can_move(g_memcard.drafts[target_slot]))
        return false;
    memcard_copy_save(p.source_slot, p.save_index, p.revision, target_slot);
    return true;
}

// Lays buttons out like words in a paragraph. The caller starts each group with *first_in_row true
// and passes the same row width throughout; a label wider than the row is held to the row's width.
bool flow_button(const char *label, bool enabled, bool *first_in_row, float row_width)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    const char *end = ImGui::FindRenderedTextEnd(label);
    float width = std::min(ImGui::CalcTextSize(label, end).x + 2.0f * style.FramePadding.x, row_width);
    if (!*first_in_row) {
        // SameLine comes first so that the remaining width can be measured after the previous
        // button. If the new one does not fit, NewLine takes that back and moves to the next row.
        ImGui::SameLine();
        if (width > ImGui::GetContentRegionAvail().x)
            ImGui::NewLine();
    }
    *first_in_row = false;
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label, ImVec2(width, 0.0f));
    ImGui::EndDisabled();
    return clicked && enabled;
}

// Drops characters from the end until the text and its dots fit, measuring after each one. When
// not even the dots fit, the result is still "...", so text that was not empty does not vanish.
std::string text_elide_end(const std::string &text, float width)
{
    if (ImGui::CalcTextSize(text.c_str()).x <= width)
        return text;
    std::string cut = text;
    while (!cut.empty()) {
        // One UTF-8 character off the end.
        size_t i = cut.size() - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop steps back to its
        // first byte. For a final "é", stored as C3 A9, it moves from A9 to C3 and both go
        // together.
        while (i > 0 && ((unsigned char)cut[i] & 0xC0) == 0x80)
            --i;
        cut.erase(i);
        if (ImGui::CalcTextSize((cut + "...").c_str()).x <= width)
            break;
    }
    return cut + "...";
}

// Has two ways to answer. A native dialog fills chosen or error before returning; both empty means
// cancelled. The built-in browser returns at once with both empty and delivers its choice later
// through the completion.
void memcard_file_dialog(int kind, const fs::path &initial, fs::path &chosen, std::string &error)
{
    chosen.clear();
    error.clear();
    // Taken before the checks, so that each call collects the completion meant for it and an early
    // return leaves none behind for the next dialog.
    native_dialog_completion completion = memcard_take_dialog_completion();
    if (kind < 0 || kind > 3)
        return;
    const card_dialog_kind &k = kCardDialogs[kind];
    if (!dialog_available()) {
        // The built-in browser, drawn inside the manager, finishes later.
        file_request r;
        r.kind = k.save ? FILE_REQUEST_SAVE : FILE_REQUEST_OPEN;
        r.title = k.title;
        if (k.browser_pattern)
            r.filters.push_back(k.browser_pattern);
        else
            r.filters = {"*.mcd", "*.mcr", "*.mc", "*.srm"};
        r.description = k.description;
        r.default_path = initial.string();
        // This flag is what browser_inside_manager looks for. Without it the browser would not be
        // drawn within the manager's modal.
        r.in_setup_wizard = true;
        r.completion = [completion, kind](const char *path) {
            if (!path || !*path || !completion)
                return;
            // The callback runs from the browser's drawing, far from the code that asked for the
            // file, so an exception is turned into status text here instead of unwinding through
            // an unfinished ImGui frame.
            try {
                completion(with_default_extension(fs::path(path), kCardDialogs[kind]));
            } catch (const std::exception &e) {
                g_memcard.status_text = e.what();
            }
        };
        file_browser_open(g_dialog_model, std::move(r));
        return;
    }
    char out[4096] = "";
    // Clears older SDL errors so that a failure below is not explained by an unrelated message.
    SDL_ClearError();
    // Both start where the built-in browser does: at the card's own file
    // (its folder and its name), or in a folder given as such.
    std::string start = initial.string();
    int result = dialog_show(k.save ? DIALOG_SAVE : DIALOG_OPEN, k.title, k.filters, k.filter_count,
                             start.empty() ? nullptr : start.c_str(), out, sizeof out);
    if (result == DIALOG_CHOSEN && out[0]) {
        // The extension is added before the existence check, so the question about replacing
        // concerns the final name. Typing "hero" when "hero.mcs" exists does ask.
        chosen = with_default_extension(fs::path(out), k);
        std::error_code ec;
        if (k.save && fs::exists(chosen, ec) && !overwrite_confirmed(k.title, chosen))
            chosen.clear();
    } else if (result == DIALOG_TOO_LONG) {
        error = "The file dialog failed (the chosen path is too long). No card was changed.";
    } else if (result != DIALOG_CHOSEN && result != DIALOG_CANCELLED) {
        const char *why = SDL_GetError();
        error = format("The file dialog failed (%s). No card was changed.", why && *why ? why : "unknown error");
    }
}

void memcard_install_dialog_runner(launcher_model *model)
{
    g_dialog_model = model;
    file_dialog_set_native_runner(memcard_file_dialog, [](const char *text) { g_memcard.status_text = text; });
}

void memcard_card_toolbar_draw(launcher_model *, int slot)
{
    card_draft &d = g_memcard.drafts[slot];
    float width = ImGui::GetContentRegionAvail().x;
    bool first = true;
    if (flow_button("Open Card", true, &first, width))
        memcard_open_card_request(slot, nullptr);
    bool refresh = flow_button("   Refresh", true, &first, width);
    // Must follow the Refresh button directly, since both the rectangle and the hover test refer
    // to the last item. The click was stored first and is acted on once the drawing is done.
    refresh_arrow(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Read the card again. No backup is created.");
    if (refresh)
        memcard_replace_draft_request(slot, CARD_PENDING_REREAD, d.path, nullptr);
    // Saving in place needs changes to write and a writable file. Save Card As needs neither,
    // which makes it the way out for a card whose file is read-only.
    if (flow_button("Save Card", d.loaded && d.structure_ok && d.dirty && d.writable, &first, width))
        memcard_save_request(slot, false);
    if (flow_button("Save Card As", d.loaded && d.structure_ok, &first, width))
        memcard_save_request(slot, true);
}

// Draws one card's pane: a body with path, toolbar and saves, and below it the action buttons.
// Both panes use the same widget labels, so the slot pushed on the ID stack is what keeps them
// apart.
void memcard_editor_draw(launcher_model *model, int slot, ImVec2 size)
{
    card_draft &d = g_memcard.drafts[slot];
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::PushID(slot);
    ImGui::BeginChild("card_pane", size, ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar);
    float inner = ImGui::GetContentRegionAvail().x;
    int rows = action_rows(slot, inner);
    // The height left once the wrapped action buttons have their rows. It is held at 1 or more
    // because ImGui reads a child height of zero or less as relative to the remaining space.
    float body = std::max(1.0f, ImGui::GetContentRegionAvail().y - (float)rows * ImGui::GetFrameHeightWithSpacing() -
                                    2.0f * style.WindowPadding.y);
    ImGui::BeginChild("card_body", ImVec2(0.0f, body));
    text_plain(format("Memory Card %d%s", slot + 1, d.dirty ? "  * Unsaved changes" : ""));
    if (d.path.empty())
        text_disabled("No card selected");
    else
        elided_line(d.path.string());
    memcard_card_toolbar_draw(model, slot);
    // A reason for being unavailable takes precedence: the card's state, strip and table are then
    // left out even if a draft is loaded.
    if (!d.unavailable_reason.empty()) {
        wrapped("Unavailable: " + d.unavailable_reason);
    } else if (d.loaded) {
        text_vec(d.valid ? kValidCard : kDamagedCard,
                 format("%s | %d / 15 blocks free", d.valid ? "Valid card" : "Damaged card", (int)d.free_blocks));
        if (!d.writable)
            text_disabled("Disk file is read-only: use Save Card As.");
        for (const std::string &message : d.messages)
            wrapped(message);
        block_strip(d);
        saves_table(slot);
        if (d.saves.empty() && d.valid)
            text_disabled("No saves. Drop a save from the other card here.");
    }
    ImGui::EndChild();
    // After EndChild the whole body counts as the last item, so a save can be dropped anywhere on
    // it and not just on the table.
    if (d.loaded && d.structure_ok && ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(CARD_DRAG_PAYLOAD))
            memcard_drop(p->Data, p->DataSize, slot);
        ImGui::EndDragDropTarget();
    }
    bool has_selection = memcard_selected_save(slot) != nullptr;
    // Import needs no selected save and therefore tests can_move alone, while Details needs a
    // selection but no intact structure.
    bool movable = has_selection && can_move(d);
    bool first = true;
    if (flow_button("Export", movable, &first, inner))
        memcard_export_request(slot);
    if (flow_button("Import", can_move(d), &first, inner))
        memcard_import_dialog(slot);
    if (flow_button(copy_label(slot), movable, &first, inner))
        memcard_copy_to_other(slot);
    if (flow_button("Delete", movable, &first, inner))
        memcard_delete_request(slot);
    if (flow_button("Details", has_selection, &first, inner))
        open_details(slot);
    ImGui::EndChild();
    ImGui::PopID();
}

// Opens, draws and closes the details window according to details_open. It shows the selected save
// of the slot given to open_details, looked up anew each frame, so changing the selection changes
// the contents.
void memcard_details_draw()
{
    const char *id = "Save details";
    if (g_memcard.details_open && !ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 40.0f, 700.0f), std::min(display.y - 40.0f, 570.0f)),
                             ImGuiCond_Appearing);
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_NoSavedSettings)) {
        // When the title bar's close button is used, BeginPopupModal closes the popup itself and
        // returns false. The flag must follow, or the next frame would open the window again;
        // EndPopup must not be called on this path.
        if (!open)
            g_memcard.details_open = false;
        return;
    }
    int slot = g_memcard.details_slot == 1 ? 1 : 0;
    const card_draft &d = g_memcard.drafts[slot];
    // The selection may be gone by now. Then just the Close button remains, so the window can
    // still be dismissed.
    if (const card_save_entry *save = memcard_selected_save(slot)) {
        wrapped(save->title);
        ImGui::Separator();
        text_plain(format("Memory Card: %d", slot + 1));
        wrapped("Path: " + d.path.string());
        text_plain("PS1 file: " + save->file_name);
        text_plain("Game ID: " + save->game_id);
        text_plain("Region: " + save->region);
        text_plain(format("Size: %zu bytes | %zu blocks | %zu icon frames", (size_t)save->size,
                          (size_t)save->block_count, save->icon_frames.size()));
        text_plain(std::string("Structure: ") +
                   (d.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features"));
        text_disabled("PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)"))
            wrapped(save->raw_title);
    }
    if (ImGui::Button("Close") || !g_memcard.details_open) {
        g_memcard.details_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void memcard_save_prompt_draw(launcher_model *)
{
    save_confirmation_prompt();
    delete_confirmation_prompt();
    unsaved_changes_prompt();
}

extern "C" void memcard_manager_draw(launcher_model *model, const launcher_theme *theme)
{
    if (!model || !g_memcard.manager_open)
        return;
    // Done before anything is drawn, so the runner and its model are in place by the time a button
    // can ask for a file.
    if (g_dialog_model != model)
        memcard_install_dialog_runner(model);
    // Sizes below are given for a 16-pixel font. At 24 pixels the factor is 1.5 and the preferred
    // width 1920, still capped to the display less a 24-pixel margin.
    const float s = ImGui::GetFontSize() / 16.0f;
    const ImVec2 D = ImGui::GetIO().DisplaySize;
    const ImGuiStyle &style = ImGui::GetStyle();
    const char *id = "Memory Card Manager";
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(D.x - 24.0f, 620.0f * s), std::min(D.y - 24.0f, 330.0f * s)),
                                        ImVec2(D.x - 24.0f, D.y - 24.0f));
    ImGui::SetNextWindowSize(ImVec2(std::min(D.x - 24.0f, 1280.0f * s), std::min(D.y - 24.0f, 840.0f * s)),
                             ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool keep = true;
    if (ImGui::BeginPopupModal(id, &keep, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar)) {
        wrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
        if (ImGui::CollapsingHeader("Backup locations (required before Save)")) {
            wrapped("Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing "
                    "backup versions are verified and reused.");
            for (int which = 0; which < 2; ++which) {
                std::string folder = memcard_backup_folder(which);
                wrapped(format("%s: %s", which == 0 ? "Primary" : "Secondary",
                               folder.empty() ? "Not configured" : folder.c_str()));
                ImGui::PushID(which);
                if (ImGui::Button("Choose backup folder")) {
                    file_request r;
                    r.kind = FILE_REQUEST_FOLDER;
                    r.title = "Memory card backup folder";
                    r.in_setup_wizard = true; // the browser, if it serves, is drawn inside this window
                    // The index is captured by value because the callback can run long after this
                    // loop has ended. An empty or null path leaves the configured folder as it
                    // was.
                    r.completion = [which](const char *path) {
                        if (path && *path)
                            memcard_set_backup_folder(which, fs::path(path));
                    };
                    file_dialog_dispatch(model, std::move(r));
                }
                ImGui::PopID();
            }
        }
        // Height kept free under the canvas for the status line. It is reserved even when there is
        // no message, so the panes do not jump when one appears.
        float line = ImGui::GetTextLineHeightWithSpacing() + style.ItemSpacing.y;
        float canvas_h = std::max(70.0f, ImGui::GetContentRegionAvail().y - line);
        float avail = ImGui::GetContentRegionAvail().x;
        // Keeps each pane at least 280 scaled pixels wide. With a factor of 1, spacing of 8 and
        // 400 pixels available, the canvas is 568 wide, each pane gets 280, and the canvas scrolls
        // sideways; the half pixel below absorbs rounding.
        float W = std::max(avail, 560.0f * s + style.ItemSpacing.x);
        bool scrolls = W > avail + 0.5f;
        ImGui::SetNextWindowContentSize(ImVec2(W, 0.0f));
        ImGui::BeginChild("cards_canvas", ImVec2(avail, canvas_h), ImGuiChildFlags_None,
                          ImGuiWindowFlags_HorizontalScrollbar);
        float pane_w = (W - style.ItemSpacing.x) / 2.0f;
        // Takes off the horizontal scrollbar's height when there is one, so that it does not cover
        // the panes' lower edge or force vertical scrolling as well.
        float pane_h = std::max(60.0f, canvas_h - (scrolls ? style.ScrollbarSize : 0.0f));
        memcard_editor_draw(model, 0, ImVec2(pane_w, pane_h));
        ImGui::SameLine();
        memcard_editor_draw(model, 1, ImVec2(pane_w, pane_h));
        ImGui::EndChild();
        if (!g_memcard.status_text.empty())
            elided_line(g_memcard.status_text);
        // The details, prompts and browser are drawn between the manager's begin and end, so ImGui
        // stacks them on top of it. Opened from outside, they would replace the manager's popup
        // instead.
        memcard_details_draw();
        memcard_save_prompt_draw(model);
        browser_inside_manager(model, theme);
        // The flag may have been cleared by anything drawn above, such as a prompt that completed
        // a pending close, so it is tested last.
        if (!g_memcard.manager_open)
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // The title bar's close button merely asks. If the request leaves manager_open set, for
    // instance to wait for an answer about unsaved changes, the next frame opens the window again.
    if (!keep)
        memcard_manager_close_request();
}
