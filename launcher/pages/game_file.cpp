// The dashboard's game card: cover, verdict, details, the file's region and
// name, the browse buttons, the BIOS notice, the MSU-1 patch offer and the
// battery panel's place; and for disc consoles the disc check and the list of
// a multi-disc set.
#include "launcher/pages/pages.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/cover_gallery.h"
#include "launcher/pages/pages_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

using namespace pages_detail;

// Drawn by the battery save section.
extern "C" void battery_save_draw(launcher_model *model, const launcher_theme *theme);

namespace {

// Draws the dashboard's game card from the cover down to the saves, and derives the disc checks it
// shows. game_file_draw measures the variable texts, asks game_file_cover_height what height is
// left for the cover, then draws the sections in order. That estimate repeats the conditions under
// which sections are drawn, so a section added to one needs an allowance in the other. Disc
// consoles get a checklist built from the probe results and a neighbouring SBI file; others get a
// single verdict line. Requests built here carry completions that hand the picked path to the
// model, and a null path changes nothing.
const char kDash[] = "\xE2\x80\x94";

// Only a regular file counts: a folder with the right name is refused, while a link to a file is
// followed. An empty path is false without touching the disk.
bool file_exists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Read both when the extra button is drawn and when the cover is sized, so the 84 pixels are
// reserved exactly when the button shows.
bool builtin_browse_shown() { return native_picker_failed || !platform_native_picker_available(); }

bool bios_notice_shown(const launcher_model *m) { return model_bios_name(m) && model_needs_bios(m); }

bool names_saves(const launcher_model *m) { return !empty(m->host.battery_save_path); }

bool names_passwords(const launcher_model *m)
{
    return !empty(m->host.password_text_path) || !empty(m->host.password_save_path);
}

// The verdict icon of a state: 0 ok, 1 warn, 2 bad, 3 none.
void verdict_icon(int icon, bool have_disc, int verdict, const launcher_theme *t)
{
    const float h = 1.35f * ImGui::GetFontSize();
    launcher_texture tex = g_launcher_textures.verdicts[icon];
    if (tex.id && tex.width > 0 && tex.height > 0) {
        // The height is fixed at 1.35 font sizes and the width follows the picture: at font size
        // 20 a 64 by 32 texture is drawn 54 by 27.
        ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)tex.id), ImVec2(h * (float)tex.width / (float)tex.height, h));
    } else if (have_disc) {
        // Without a texture only verdict 1 gets the good mark, so a disc that passed with warnings
        // shows the other one.
        verdict_mark_draw(verdict == 1, t);
    } else {
        // With no disc and no texture an empty square still takes the icon's place, so the label
        // beside it does not shift.
        ImGui::Dummy(ImVec2(h, h));
    }
}

// Measures with the first verdict texture whatever the state, so the centring in disc_check_draw
// relies on the icons sharing its proportions. Without that texture the width equals the height,
// as for the empty square.
float icon_width()
{
    const float h = 1.35f * ImGui::GetFontSize();
    launcher_texture tex = g_launcher_textures.verdicts[0];
    return tex.id && tex.height > 0 ? h * (float)tex.width / (float)tex.height : h;
}

void browse_block(launcher_model *m, const launcher_theme *t)
{
    const char *n = noun(m);
    const bool sbi = m->host.sbi_callback != nullptr;
    const int discs = model_disc_count(m);
    const int current = model_current_disc(m);
    // With no current disc the number stays 0, which makes multi false and leaves the number out
    // of the button and the title.
    const int number = current >= 0 ? model_disc_number(m, current) : 0;
    const bool multi = discs >= 2 && number >= 1;
    pattern_list p = content_patterns(m);
    if (disc_console(m) && m->content_locked) {
        ImGui::TextDisabled("%s", "This disc was chosen before the game started. To change it, quit and start again.");
    } else {
        char label[48];
        // With the noun "Disc", number 2 and an SBI callback this reads "Browse For Disc 2 / SBI".
        // The dialog title for a numbered disc leaves the SBI part out.
        if (multi)
            std::snprintf(label, sizeof label, "%s %s %d%s", "Browse For", n, number, sbi ? " / SBI" : "");
        else
            std::snprintf(label, sizeof label, "%s %s%s", "Browse For", n, sbi ? " / SBI" : "");
        if (ImGui::Button(label, ImVec2(-FLT_MIN, 34))) {
            char title[64];
            if (multi)
                std::snprintf(title, sizeof title, "Select %s %d", n, number);
            else
                std::snprintf(title, sizeof title, "Select %s%s", n, sbi ? " / SBI" : "");
            file_dialog_open_content(m, title, p.data(), p.count(), p.desc(), false);
        }
    }
    if (builtin_browse_shown()) {
        gap(4);
        wrapped(t->text_muted, native_picker_failed ? "The desktop file picker could not run."
                                                        : "No desktop file picker (zenity/kdialog) found.");
        char label[64];
        std::snprintf(label, sizeof label, "%s %s (built-in)", "Browse For", n);
        if (ImGui::Button(label, ImVec2(-FLT_MIN, 28))) {
            char title[64];
            std::snprintf(title, sizeof title, "Select %s", n);
            file_request r = file_request_build(m, title, p.data(), p.count(), p.desc(), false);
            // The completion keeps the bare model pointer and is stored in the request, so the
            // model has to outlive that request.
            r.completion = [m](const char *path) { game_file_picked(m, path); };
            file_browser_open(m, std::move(r));
        }
    }
}

void msu1_block(launcher_model *m, const launcher_theme *t)
{
    gap(10);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t->panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, v4(t->warning));
    // A height of 0 with AutoResizeY lets the box grow with its text; the two colours must be
    // pushed before this call because the child's background and border are drawn with them.
    ImGui::BeginChild("msu1_patch_block", ImVec2(-FLT_MIN, 0),
                      ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysUseWindowPadding);
    text_in(t->warning, "MSU-1 patch available");
    wrapped(t->text_muted, !empty(m->host.msu1_patch_prompt)
                               ? m->host.msu1_patch_prompt
                               : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                                 "never modified)?");
    if (ImGui::Button("Patch ROM", ImVec2(-FLT_MIN, 32)))
        model_write_msu1_patched_rom(m);
    gap(t->gap_small);
    if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-FLT_MIN, 32)))
        model_dismiss_msu1_patch_offer(m);
    ImGui::EndChild();
    // Must match the number of colours pushed above, or the warning border would leak into later
    // widgets.
    ImGui::PopStyleColor(2);
}

void verdict_line(launcher_model *m, const launcher_theme *t)
{
    char status[64];
    model_verify_status_text(m, status, sizeof status);
    const bool good = model_content_verified(m) != 0;
    const float fs = ImGui::GetFontSize();
    // The mark is counted as one font size wide, followed by the same 6-pixel gap that SameLine
    // uses below.
    const float w = fs + 6.0f + ImGui::CalcTextSize(status).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Centres the line: with 300 available and a width of 200 it moves 50 to the right. The lower
    // limit of 0 keeps a line that is too wide from starting left of the card.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) * 0.5f));
    verdict_mark_draw(good, t);
    ImGui::SameLine(0.0f, 6.0f);
    text_in(good ? t->success : t->warning, status);
    if (m->content_detail[0]) {
        gap(4);
        wrapped(t->text_muted, m->content_detail);
        if (ImGui::SmallButton("Copy details")) {
            char report[2048];
            model_file_details_text(m, report, sizeof report);
            SDL_SetClipboardText(report);
        }
        if (ImGui::IsItemHovered())
            tooltip_text("Copy this file's checksums and the required ROM");
    }
}

void meta_table(launcher_model *m, const launcher_theme *t)
{
    // EndTable may be called only when BeginTable returned true, so a table that is clipped away
    // returns here.
    if (!ImGui::BeginTable("meta", 2))
        return;
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    auto row = [&](const char *label, const char *value) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        text_in(t->text_muted, label);
        ImGui::TableSetColumnIndex(1);
        text_in(t->text, value);
    };
    // Disc consoles show their region in the checklist instead, taken from the disc and not from
    // the host.
    if (!disc_console(m) && !empty(m->host.region_label))
        row("Region", m->host.region_label);
    row("File", m->content_selected && m->content_name[0] ? m->content_name : kDash);
    ImGui::EndTable();
}

} // namespace

extern "C" {

// Takes the padding and an allowance for each visible section from the window height and caps the
// rest at 368. For a cartridge console with window 720 and padding 8, a bare card leaves 720 - 16
// - 198 = 506, capped to 368; with a save path and a patch offer it leaves 720 - 16 - 492 = 212.
// The result can be negative in a small window, so callers must test it before drawing.
float game_file_cover_height(const launcher_model *m, float window_height, float padding, float message_height,
                             float details_height, float spacing)
{
    if (!m)
        return 0.0f;
    const bool disc = disc_console(m);
    float below = disc ? 372.0f : 198.0f;
    if (model_disc_count(m) >= 2)
        below += 62.0f;
    if (names_saves(m))
        below += 96.0f;
    if (names_passwords(m))
        below += 96.0f;
    if (bios_notice_shown(m))
        below += 110.0f;
    if (m->msu1_patch_offer)
        below += 198.0f;
    if (builtin_browse_shown())
        below += 84.0f;
    if (m->job_message[0])
        below += message_height + spacing;
    // Disc consoles are left out because only verdict_line prints this text, and they draw the
    // checklist instead.
    if (!disc && m->content_detail[0])
        below += details_height + 40.0f;
    return std::min(368.0f, window_height - 2.0f * padding - below);
}

void game_file_draw(launcher_model *m, const launcher_theme *t, int fill)
{
    if (!m || !t)
        return;
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGuiChildFlags flags = ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding;
    // Without fill the card is as tall as its contents; with fill it takes the height that
    // remains.
    if (!fill)
        flags |= ImGuiChildFlags_AutoResizeY;
    ImGui::BeginChild("game_file_card", ImVec2(fill ? 0.0f : -FLT_MIN, 0.0f), flags);
    // Read after BeginChild so that it is the card's inner width. The text heights below depend on
    // it, because a narrower card wraps into more lines.
    const float width = ImGui::GetContentRegionAvail().x;
    const float message_h = m->job_message[0] ? ImGui::CalcTextSize(m->job_message, nullptr, false, width).y : 0.0f;
    const float details_h = m->content_detail[0] ? ImGui::CalcTextSize(m->content_detail, nullptr, false, width).y : 0.0f;
    const float cover = game_file_cover_height(m, ImGui::GetMainViewport()->Size.y, style.WindowPadding.y, message_h,
                                               details_h, style.ItemSpacing.y);
    // Below 96 pixels, negative results included, both the cover and its gap are dropped to leave
    // the room to the controls.
    if (cover >= 96.0f) {
        if (disc_console(m))
            cover_gallery_draw(m, t, cover);
        else
            cover_image_draw(g_launcher_textures.cover, cover, width);
        gap(6);
    }
    if (disc_console(m))
        disc_check_draw(m, t);
    else
        verdict_line(m, t);
    meta_table(m, t);
    browse_block(m, t);
    if (bios_notice_shown(m)) {
        gap(10);
        char line[192];
        std::snprintf(line, sizeof line, "%s %s", model_bios_name(m), "required");
        text_in(t->warning, line);
        if (m->bios_status[0])
            wrapped(t->text_muted, m->bios_status);
        text_in(t->text_muted, "Select it in Settings > System.");
    }
    if (m->job_message[0])
        wrapped(t->warning, m->job_message);
    if (m->msu1_patch_offer)
        msu1_block(m, t);
    // These are the two tests that each reserve 96 pixels in game_file_cover_height.
    if (names_saves(m) || names_passwords(m)) {
        gap(8);
        ImGui::PushStyleColor(ImGuiCol_Separator, v4(t->border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        gap(6);
        battery_save_draw(m, t);
    }
    ImGui::EndChild();
}

// With nothing selected this gives 0 whatever disc_info still holds, so an earlier disc's result
// is not shown.
int model_disc_verdict(const launcher_model *m)
{
    if (!m || !m->content_selected)
        return 0;
    return m->disc_info.acceptance_state;
}

// Returns 0 when SBI files do not apply or nothing is selected, 1 when the file is missing and 2
// when it is there. It reads the disk on each call, and the checklist calls it whenever it is
// drawn.
int model_disc_sbi_state(const launcher_model *m)
{
    if (!m || !m->host.sbi_callback || !m->content_selected)
        return 0;
    std::string path = m->content_path;
    // The extension is cut only if the last dot comes after the last slash of either kind:
    // "/games/a.cue" becomes "/games/a", while "/games/v1.0/disc" keeps its whole path.
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    // Both spellings are tried because file names can be case-sensitive; a mixed one such as
    // ".Sbi" is not found on such a system.
    return file_exists(path + ".sbi") || file_exists(path + ".SBI") ? 2 : 1;
}

// Fills the caller's array and returns how many rows are in use: four always, and a fifth for
// tracks when the probe reported some. The add helper does not check the bound, so a sixth row
// needs a larger array here and in disc_check_draw.
int disc_checklist_rows(const launcher_model *m, checklist_row rows[5])
{
    if (!m || !rows)
        return 0;
    const bool disc = m->content_selected != 0;
    const launcher_disc_info &d = m->disc_info;
    const int verdict = model_disc_verdict(m);
    int n = 0;
    auto add = [&](const char *label, const char *value, bool show, bool ok) {
        checklist_row &r = rows[n++];
        r.label = label;
        std::snprintf(r.value, sizeof r.value, "%s", value);
        r.show_mark = show ? 1 : 0;
        r.ok = ok ? 1 : 0;
    };
    // With a disc but no serial, the row shows a dash and a failed mark; with no disc, the dash
    // stands without a mark.
    add("Serial", disc && d.serial[0] ? d.serial : kDash, disc, d.serial[0] != 0);
    add("Region", disc && d.region[0] ? d.region : kDash, disc, d.region[0] != 0);
    // The probe's own header result; a probe that reports none leaves it to
    // the verdict.
    const bool header = d.iso_header != 0 ? d.iso_header == 1 : verdict == 1 || verdict == 2;
    // An iso_header of 0 with verdict 2 gives "OK", while an iso_header of 2 gives "Mismatch" even
    // if the verdict is 1.
    add("ISO header", !disc ? kDash : header ? "OK" : "Mismatch", disc, header);
    const int sbi = model_disc_sbi_state(m);
    // "N/A" gets no mark, since a file that is not needed neither passes nor fails.
    add("SBI File", !disc ? kDash : sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A", disc && sbi != 0, sbi == 2);
    // The row also appears when the probe gave only a longer text. The value is then a dash, and
    // disc_check_draw prints the text below the table if the disc was not accepted.
    if (m->host.disc_probe_callback && disc && (d.toc_label[0] || d.toc_text[0]))
        add("Tracks", d.toc_label[0] ? d.toc_label : kDash, true, d.accepted != 0);
    return n;
}

// Must be called between BeginTable and EndTable of a table with at least three columns, as it
// fills columns 0 to 2.
void checklist_row_draw(const char *label, const char *value, const launcher_theme *t, int show_mark, int ok)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_in(t->text_muted, label);
    ImGui::TableSetColumnIndex(1);
    text_in(t->text, value);
    ImGui::TableSetColumnIndex(2);
    if (show_mark)
        verdict_mark_draw(ok, t);
}

void disc_check_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const bool have = m->content_selected != 0;
    const int v = model_disc_verdict(m);
    const char *label;
    launcher_color colour;
    int icon;
    // The missing selection has to be tested first, because verdict 0 stands both for no disc and
    // for one without a result.
    if (!have) {
        label = "No disc selected", colour = t->text_muted, icon = 3;
    } else if (v == 1) {
        label = "Disc verified", colour = t->success, icon = 0;
    } else if (v == 2) {
        label = "Disc verified (warnings)", colour = t->warning, icon = 1;
    } else if (v == 3) {
        label = "Disc verification failed", colour = launcher_color{0.945f, 0.322f, 0.322f, 1.0f}, icon = 2;
    } else {
        label = "Disc not recognized", colour = t->warning, icon = 3;
    }
    const float w = icon_width() + 6.0f + ImGui::CalcTextSize(label).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) * 0.5f));
    verdict_icon(icon, have, v, t);
    ImGui::SameLine(0.0f, 6.0f);
    text_in(colour, label);
    gap(8);
    const int discs = model_disc_count(m);
    // A locked disc cannot be switched, and a single disc leaves nothing to choose, so both hide
    // the list.
    if (!m->content_locked && discs >= 2) {
        text_in(t->text_muted, "Disc Selection");
        const int current = model_current_disc(m);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // Without a current disc the closed list shows an empty text, as the label must not be
        // asked for with a negative index.
        if (ImGui::BeginCombo("##disc_selection", current >= 0 ? model_disc_label(m, current) : "")) {
            for (int i = 0; i < discs; ++i) {
                // The index goes into the id, so discs with equal labels remain separate entries.
                ImGui::PushID(i);
                if (ImGui::Selectable(model_disc_label(m, i), i == current))
                    model_select_disc(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        gap(10);
    }
    // At least 96 pixels, or more when the font makes "ISO header" wider: a text width of 90 gives
    // 108.
    const float label_w = std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18.0f);
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_w);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("mark", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        checklist_row rows[5];
        int n = disc_checklist_rows(m, rows);
        for (int i = 0; i < n; ++i)
            checklist_row_draw(rows[i].label, rows[i].value, t, rows[i].show_mark, rows[i].ok);
        ImGui::EndTable();
    }
    const launcher_disc_info &d = m->disc_info;
    if (m->host.disc_probe_callback && have && d.toc_text[0] && !d.accepted) {
        gap(4);
        wrapped(t->warning, d.toc_text);
    }
}

// Draws one row per disc of the set with its own Browse button, then a search for the discs still
// missing. The patterns and the description are only passed on to the file requests, and the note
// is the tooltip of the question mark.
void multidisc_setup_draw(launcher_model *m, const launcher_theme *t, const char *const *patterns, int count,
                          const char *description, const char *note)
{
    if (!m || !t)
        return;
    const int discs = model_disc_count(m);
    const int found = model_discs_found(m);
    char line[96];
    std::snprintf(line, sizeof line, "%d of %d located", found, discs);
    text_in(found == discs ? t->success : t->warning, line);
    ImGui::SameLine();
    text_in(t->text_muted, "- all discs are required.");
    ImGui::SameLine();
    text_in(t->text_muted, "(?)");
    if (ImGui::IsItemHovered() && !empty(note)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
        ImGui::TextUnformatted(note);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // Sized to show every row at once, since the child has no scrollbar: three rows of 27 with a
    // padding of 8 take 97 pixels.
    const float height = (float)discs * ImGui::GetFrameHeightWithSpacing() + 2.0f * style.WindowPadding.y;
    ImGui::BeginChild("##setup_discs", ImVec2(-FLT_MIN, height), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < discs; ++i) {
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        text_in(t->text, model_disc_label(m, i));
        ImGui::SameLine(72.0f);
        // Leaves room for the 88-pixel button and one item gap: 400 available with a spacing of 8
        // gives the name 304. The minimum of 40 keeps the width positive in a narrow window.
        const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x - 88.0f - style.ItemSpacing.x);
        const char *expected = model_disc_file_name(m, i);
        // A located disc shows its path, a missing one with a known file name shows that name
        // muted as a hint, and the rest read "(not selected)". The tooltips carry the full text
        // that fit_path may have shortened.
        if (model_disc_present(m, i)) {
            const char *path = model_disc_path(m, i);
            text_in(t->text, fit_path(path, room).c_str());
            if (ImGui::IsItemHovered())
                tooltip_text(path);
        } else if (!empty(expected)) {
            text_in(t->text_muted, fit_path(expected, room).c_str());
            if (ImGui::IsItemHovered()) {
                char tip[640];
                std::snprintf(tip, sizeof tip, "Look for a file named:\n%s", expected);
                tooltip_text(tip);
            }
        } else {
            text_in(t->text_muted, "(not selected)");
        }
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88.0f);
        if (ImGui::Button("Browse", ImVec2(88, 0))) {
            char title[96];
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", model_disc_label(m, i));
            file_request r = file_request_build(m, title, patterns, count, description, true);
            // The row index is captured by value, so the picked path reaches this row's disc
            // although the loop has long moved on.
            r.completion = [m, i](const char *path) { multidisc_file_picked(m, i, path); };
            file_dialog_dispatch(m, std::move(r));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search starts from a disc already located and has nothing to do once all are, so with
    // three discs it is enabled at one or two found. Only the case of none found explains itself
    // in a tip.
    const bool enabled = found >= 1 && found < discs;
    if (button("Find other discs", ImVec2(150, 28), enabled,
               found < 1 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        // Either outcome is written to job_status, replacing whatever it held, so a search that
        // finds nothing is reported as well.
        int more = model_locate_other_discs(m);
        if (more > 0)
            std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", more);
        else
            std::snprintf(m->job_status, sizeof m->job_status, "%s",
                          "No sibling disc images found next to the one you picked -- browse for them.");
    }
}

// Serves as the completion of the built-in browser, which finishes with null when cancelled; the
// null test then keeps the current selection.
void game_file_picked(launcher_model *m, const char *path)
{
    if (m && path)
        model_select_content(m, path);
}

// Null is ignored here too, so a disc that was already located keeps its path. The index comes
// from the setup row and is passed on unchecked, so it must be a valid disc index.
void multidisc_file_picked(launcher_model *m, int index, const char *path)
{
    if (m && path)
        model_set_disc_path(m, index, path);
}

} // extern "C"
