// The first-run setup wizard of a setup build: the build-tools screen, the
// content screen with its generate step, and the "Setup progress" modal that
// takes over while a launcher job runs.
#include "launcher/pages/pages.h"
#include "launcher/dialogs/dialogs.h"
#include "launcher/pages/pages_internal.h"

#include "base/services.h"
#include "codegen/codegen.h"
#include "launcher/jobs/jobs.h"
#include "launcher/window/window_internal.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace pages_detail;

namespace {

// Draws the setup screens anew each frame from the launcher model, with setup_wizard_draw as the
// way in. While a job runs, the progress modal takes the wizard's place; otherwise one popup shows
// the file browser, the build-tools screen or the content screen. Buttons write to the model or
// start a job, and the next frame picks its screen from the result, so the screens hold no
// progress of their own. File dialogs answer later through callbacks that also write to the model.
// Helpers for file patterns and web links are kept here too.
const char kWizardPopup[] = "First-run setup";
// Dear ImGui uses this text both as the window title and as the popup's id, so opening, querying
// and beginning the popup must all use the same string.
const char kWorkingPopup[] = "Setup progress";
// One character in UTF-8, put after a status text that status_fit_lines had to cut.
const char kEllipsis[] = "\xE2\x80\xA6";
// Used when the setting is absent or empty.
const char kDiscToolDefault[] = "https://github.com/superg/redumper";

// Tries each start position in turn and compares until the needle ends or a character differs; the
// check on p[i] stops it at the end of the text. The casts matter because tolower is undefined for
// negative values, which bytes of UTF-8 can be where char is signed. An empty text contains
// nothing.
bool contains_nocase(const char *hay, const char *needle)
{
    size_t n = std::strlen(needle);
    for (const char *p = hay; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && std::tolower((unsigned char)p[i]) == std::tolower((unsigned char)needle[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// The addresses and names behind the wizard's links, and whether a
// toolchain download is set up: settings, read when the wizard opens rather
// than at every frame it is drawn.
struct wizard_settings {
    std::string repo_name, repo_short_name, repo_page_url, repo_releases_url;
    std::string disc_tool_url; // VENDREL_DISC_TOOL_URL
    bool download_offered = false;
};
wizard_settings g_settings;

void wizard_settings_read()
{
    // Zeroed first, so a field the call leaves alone is null and becomes an empty string below. A
    // std::string must not be built from null, and the screens leave out a link whose address is
    // empty.
    codegen_repository r{};
    codegen_toolchain_repository(&r);
    g_settings.repo_name = r.name ? r.name : "";
    g_settings.repo_short_name = r.short_name ? r.short_name : "";
    g_settings.repo_page_url = r.page_url ? r.page_url : "";
    g_settings.repo_releases_url = r.releases_url ? r.releases_url : "";
    const char *v = host_getenv("DISC_TOOL_URL");
    g_settings.disc_tool_url = v && *v ? v : kDiscToolDefault;
    g_settings.download_offered = codegen_toolchain_download_offered() != 0;
}

// The pointer goes stale when wizard_settings_read runs again, so use it at once and do not store
// it.
const char *disc_tool_url() { return g_settings.disc_tool_url.c_str(); }

// The measure that status_fit_lines falls back on: the height of the text once wrapped at the
// given width, using the current font. It therefore needs a running Dear ImGui frame.
float wrapped_height(const char *text, float width, void *)
{
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

void heading(const launcher_theme *t, const char *text) { text_in(t->accent, text); }

// ---- build-tools screen ----

void build_tools_screen(launcher_model *m, const launcher_theme *t)
{
    // Chooses between the two wordings of this screen. It is an update only when tools are
    // installed, a newer pack is known and the user has not skipped it; otherwise the screen asks
    // for a first install.
    const bool update = m->tools_present && m->toolchain_update_available && !m->toolchain_update_skipped;
    const char *name = display_name(m);
    const wizard_settings &repo = g_settings;
    char line[768];

    heading(t, update ? "Toolchain update" : "Build tools");
    std::snprintf(line, sizeof line,
                  update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                           "install for this session, or install from an offline zip."
                         : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                           "(cmake-clang-v1), or provide a matching zip for offline setup.",
                  name);
    wrapped(t->text_muted, line);
    gap(6);
    heading(t, "1. Portable toolchain");
    // Without a download address there is nothing to download from: only a
    // zip or the system's own tools serve.
    const bool offered = repo.download_offered;
    // Clearing the flag also brings up the zip section further down, which is then the way to go
    // on from this screen.
    if (!offered)
        m->auto_download_toolchain = 0;
    wrapped(t->text_muted,
            offered ? "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                      "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                      "machines, grab a release asset from the repo below)."
                    : "No toolchain download is set up (VENDREL_TOOLCHAIN_URL). Install cmake, python3 and a C "
                      "compiler from your system's packages and start again, or browse a cmake-clang-v1 zip.");
    // A version that is not known is shown as a dash. The line is left out when there is no update
    // and neither version is known.
    if (update || m->installed_toolchain_version[0] || m->latest_toolchain_version[0]) {
        std::snprintf(line, sizeof line, "Installed: %s   Latest: %s",
                      m->installed_toolchain_version[0] ? m->installed_toolchain_version : "\xE2\x80\x94",
                      m->latest_toolchain_version[0] ? m->latest_toolchain_version : "\xE2\x80\x94");
        text_in(update ? t->warning : t->success, line);
    }
    if (!repo.repo_page_url.empty()) {
        text_in(t->text_muted, "Source / manual download:");
        ImGui::SameLine();
        launcher_text_link(repo.repo_name.c_str(), repo.repo_page_url.c_str(), t);
    }

    // The checkbox needs a bool while the model stores an int, so the value is copied in and
    // written back on a change.
    bool download = m->auto_download_toolchain != 0;
    if (offered && ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                                   &download)) {
        m->auto_download_toolchain = download ? 1 : 0;
        // Switching the download on drops the last job's message, which would otherwise stay on
        // the screen.
        if (download)
            m->job_message[0] = '\0';
    }
    // Reads the model again rather than the earlier copy, so unticking the box shows the zip
    // section in the same frame.
    if (!m->auto_download_toolchain) {
        gap(4);
        heading(t, "Toolchain zip");
        std::snprintf(line, sizeof line, "Select a cmake-clang-v1-*.zip from %s releases.", repo.repo_name.c_str());
        wrapped(t->text_muted, line);
        if (!repo.repo_releases_url.empty()) {
            std::string open = "Open " + repo.repo_short_name + " releases";
            launcher_text_link(open.c_str(), repo.repo_releases_url.c_str(), t);
        }
        const char *zip = m->toolchain_zip_path[0] ? m->toolchain_zip_path : "(none selected)";
        text_in(m->toolchain_zip_path[0] ? t->text : t->text_muted, fit_path(zip, 320).c_str());
        ImGui::SameLine();
        if (m->toolchain_zip_path[0])
            text_in(t->success, "OK");
        else
            text_in(t->warning, "Needed");
        ImGui::SameLine();
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc")) {
            // Static storage keeps the pattern list valid after this function returns, however
            // long the dialog stays open.
            static const char *const kZip[] = {"*.zip"};
            file_request r = file_request_build(m, "Select cmake-clang-v1 toolchain zip", kZip, 1,
                                                "Toolchain zip archives", true);
            r.default_path = m->toolchain_zip_path;
            // The answer may come in a later frame, so the callback captures the model pointer and
            // no local variable. The model must outlive the dialog.
            r.completion = [m](const char *path) { toolchain_zip_picked(m, path); };
            file_dialog_dispatch(m, std::move(r));
        }
    }
    if (m->job_status[0])
        wrapped(t->success, m->job_status);
    if (m->job_message[0])
        wrapped(t->warning, m->job_message);
    gap(8);
    if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(120, 32), model_toolchain_ready(m) != 0,
               offered ? "Enable automatic download or select a toolchain zip" : "Select a toolchain zip")) {
        model_start_toolchain_job(m);
        // The popup closes only if the job really started, because the progress modal then takes
        // over. Otherwise the screen stays and can show the job's message.
        if (m->job_running)
            ImGui::CloseCurrentPopup();
    }
    // Skipping is offered only for an update, where installed tools exist to fall back on.
    if (update) {
        ImGui::SameLine();
        if (button("Skip for now##tc_skip", ImVec2(140, 32), true, nullptr,
                   "Keep the installed toolchain for this session."))
            model_keep_current_toolchain(m);
    }
    ImGui::SameLine();
    // Only records the request in the model; the popup is left open here.
    if (ImGui::Button("Quit", ImVec2(100, 32)))
        m->action = MODEL_ACTION_QUIT;
}

// ---- content screen ----

void content_heading(launcher_model *m, const launcher_theme *t, bool can_generate, bool bios_rebuild)
{
    // The kinds are the numbers console_kind_from_name returns: 1 for PlayStation, 2 for Game Boy
    // Advance, 3 for Super Nintendo and 0 for anything else.
    const int k = kind(m);
    const bool bios = m->host.uses_bios != 0;
    const char *d = display_name(m), *n = noun(m);
    char head[160], line[768];
    // A BIOS that needs a rebuild outranks the other cases, since neither confirming nor picking
    // files would let the user go on with it.
    if (bios_rebuild) {
        if (model_can_prepare_bios(m)) {
            heading(t, model_prepare_bios_button(m));
            wrapped(t->text_muted, model_prepare_bios_hint(m));
        } else {
            heading(t, "Rebuild required for this BIOS");
            std::snprintf(line, sizeof line,
                          "%s was built against a different BIOS. Keep your selection below and choose Generate & "
                          "rebuild to compile this one in (you need a disc image for that), or switch back to "
                          "OpenBIOS to play now.",
                          d);
            wrapped(t->text_muted, line);
        }
        return;
    }
    if (can_generate) {
        // The format depends on whether the host uses a BIOS: with the noun "disc" the heading is
        // "Confirm BIOS and disc" or "Confirm disc".
        std::snprintf(head, sizeof head, bios ? "Confirm BIOS and %s" : "Confirm %s", n);
        heading(t, head);
        if (k == 1 && bios)
            std::snprintf(line, sizeof line,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                          "were cleared from settings.",
                          d);
        else if (bios)
            std::snprintf(line, sizeof line,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                          "previous picks were cleared from settings.",
                          n);
        else
            std::snprintf(line, sizeof line,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          n);
        wrapped(t->text_muted, line);
        return;
    }
    heading(t, "Setup required");
    // The order of the tests matters: kind 3 is matched whether or not a BIOS is used, and the
    // general BIOS wording must come after the ones for kinds 1 and 2 or it would hide them.
    if (k == 3)
        std::snprintf(line, sizeof line,
                      "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                      "legally own this dump).",
                      d, n);
    else if (k == 2 && bios)
        std::snprintf(line, sizeof line,
                      "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                      "(you must legally own these dumps).",
                      d, n);
    else if (k == 1 && bios)
        std::snprintf(line, sizeof line, "%s needs a %s to launch. You must legally own the dumps.", d, n);
    else if (bios)
        std::snprintf(line, sizeof line,
                      "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                      "legally own these dumps).",
                      d, n);
    else
        std::snprintf(line, sizeof line,
                      "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                      "this dump).",
                      d, n);
    wrapped(t->text_muted, line);
}

void bios_block(launcher_model *m, const launcher_theme *t)
{
    const int k = kind(m);
    const char *sub = k == 2 ? "1. GBA BIOS (required)" : k == 1 ? "1. PlayStation BIOS (optional)" : "1. BIOS";
    const char *text = k == 2 ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 "
                                "dumped from a Game Boy Advance). Setup packages do not ship a redistributable GBA "
                                "BIOS."
                       : k == 1 ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump "
                                  "(exactly 512 KB)."
                                : "Browse for a BIOS image required by this console.";
    const char *title = k == 2   ? "Select GBA BIOS (gba_bios.bin)"
                        : k == 1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                 : "Select BIOS file";
    gap(6);
    heading(t, sub);
    wrapped(t->text_muted, text);
    const char *path = m->working_settings.bios_path;
    // Shows the model's verdict on the BIOS, not whether a path is set: a chosen file that was not
    // verified still reads "Needed".
    if (m->bios_verified)
        text_in(t->success, "OK");
    else
        text_in(t->warning, "Needed");
    ImGui::SameLine();
    // On kind 1 having no path is a valid choice and is shown as OpenBIOS; on the other kinds it
    // means that a file is still to be picked.
    const char *shown = path[0] ? path : (k == 1 ? "OpenBIOS" : "(none selected)");
    text_in(path[0] ? t->text : t->text_muted, fit_path(shown, 300).c_str());
    ImGui::SameLine();
    if (ImGui::Button("Browse BIOS##setup"))
        bios_picker_draw(m, title, 1);
    if (k == 1) {
        ImGui::SameLine();
        // Enabled only while a path is set. The first text explains the disabled button, the
        // second describes what it does.
        if (button("Use OpenBIOS##setup", ImVec2(0, 0), path[0] != 0, "OpenBIOS is already selected.",
                   "Switch to bundled OpenBIOS (no rebuild)."))
            model_select_bios(m, "");
    }
    // Either sign of a pending rebuild, the model's own check or the stored flag, turns the status
    // into a warning.
    if (m->bios_status[0])
        wrapped(model_bios_needs_rebuild(m) || m->bios_needs_rebuild ? t->warning : t->text_muted, m->bios_status);
}

// The number of entries is passed by hand as 6 in game_file_block, so change both together.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

void game_file_block(launcher_model *m, const launcher_theme *t)
{
    const int k = kind(m);
    const char *n = noun(m);
    // The BIOS block takes number 1 when the host uses a BIOS, and this step then becomes 2.
    // generate_step counts on from here in the same way.
    const char *step = m->host.uses_bios ? "2" : "1";
    char line[1024];
    gap(6);
    // Games with two or more discs leave the picking to multidisc_setup_draw and skip the rest of
    // this function, which handles a single file.
    if (model_disc_count(m) >= 2) {
        std::snprintf(line, sizeof line, "%s. Disc images (%d)", step, model_disc_count(m));
        heading(t, line);
        // The buffer can be reused because the heading has already been drawn from it.
        std::snprintf(line, sizeof line,
                      "Orlimar games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                      "re-release image (.car, e.g. from the Steam Special Edition).\n\nA single-track .bin or .iso "
                      "cannot be converted to multitrack. Redump-style dumps are the usual source; you can make your "
                      "own from the original disc with redumper (%s).\n\nAlways point Generate at the .cue when one "
                      "exists.",
                      disc_tool_url());
        multidisc_setup_draw(m, t, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", line);
        return;
    }
    std::snprintf(line, sizeof line, "%s. %s image", step, n);
    heading(t, line);
    if (k == 1) {
        std::snprintf(line, sizeof line,
                      "NOTE: Orlimar games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                      "official re-release image (.car, e.g. from the Steam Special Edition). Note the number of "
                      "tracks required by this project; multitrack discs are often Redump-formatted dumps. You can "
                      "generate your own from the original disc with redumper (%s). You cannot convert a "
                      "single-track .bin or .iso to multitrack.",
                      disc_tool_url());
        wrapped(t->text_muted, line);
        launcher_text_link("Open redumper", disc_tool_url(), t);
    } else {
        wrapped(t->text_muted, k == 3   ? "Select your Super Nintendo ROM (.sfc / .smc)."
                               : k == 2 ? "Select your verified Game Boy Advance ROM (.gba)."
                                        : "Select your game ROM file.");
    }
    // Asks for more than a selection: the size must be known, and on disc consoles the disc must
    // have a passing verdict. A file can therefore be shown below and still read "Needed".
    if (setup_game_file_ready(m))
        text_in(t->success, "OK");
    else
        text_in(t->warning, "Needed");
    ImGui::SameLine();
    // The path counts only together with the selected flag, so a path left in the model without a
    // selection is not shown.
    const char *path = m->content_selected && m->content_path[0] ? m->content_path : "(none selected)";
    text_in(m->content_selected ? t->text : t->text_muted, fit_path(path, 360).c_str());
    ImGui::SameLine();
    char label[48];
    std::snprintf(label, sizeof label, "Browse %s##setup", n);
    if (ImGui::Button(label)) {
        char title[96];
        std::snprintf(title, sizeof title, k == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", n);
        pattern_list p = content_patterns(m);
        file_dialog_open_content(m, title, p.data(), p.count(), p.desc(), true);
    }
    if (disc_console(m))
        disc_check_draw(m, t);
    if (k == 1 && m->content_selected) {
        const char *name = std::strrchr(m->content_path, '/');
        name = name ? name + 1 : m->content_path;
        // The extension is looked for after the last slash, so that a dot in a folder name is not
        // mistaken for one: "/dumps.old/track" has none and gives no warning. The comparison
        // ignores case, so "GAME.BIN" is caught as well.
        const char *dot = std::strrchr(name, '.');
        if (dot && (SDL_strcasecmp(dot, ".bin") == 0 || SDL_strcasecmp(dot, ".img") == 0)) {
            std::snprintf(line, sizeof line,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          dot);
            wrapped(t->warning, line);
        }
    }
}

// Either callback is enough for the generate step to be offered.
bool has_generate(const launcher_model *m) { return m->host.generate || m->host.prepare_callback; }

void generate_step(launcher_model *m, const launcher_theme *t)
{
    const int k = kind(m);
    const launcher_host_config &h = m->host;
    const char *step = h.uses_bios ? "3" : "2";
    char head[128];
    // Texts supplied by the host win over the built-in ones, here and for the hint and the button
    // label below.
    if (!empty(h.generate_title))
        std::snprintf(head, sizeof head, "%s. %s", step, h.generate_title);
    else
        std::snprintf(head, sizeof head, k == 1 ? "%s. Generate from disc" : "%s. Convert raw dump (optional)", step);
    gap(6);
    heading(t, head);
    wrapped(t->text_muted,
            !empty(h.generate_hint) ? h.generate_hint
            : k == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                       "local SDK, then verifies digests against the game identity. Always point Generate at the "
                       ".cue when one exists."
                     : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                       "Output is written next to the game.");
    const char *label = !empty(h.generate_label)                     ? h.generate_label
                        : (h.build_after_generate && h.rebuild) ? "Generate & rebuild\xE2\x80\xA6"
                        : k == 1                                           ? "Prepare disc\xE2\x80\xA6"
                                                                           : "Convert raw dump\xE2\x80\xA6";
    // Two ways to get the input: reuse the file already picked in the step above, or ask for one
    // with a dialog of its own.
    if (h.generate_uses_selection) {
        // A size text of "--" marks a file whose size is not known; setup_game_file_ready turns it
        // down by the same test.
        bool ready = m->content_selected && m->content_path[0] && std::strcmp(m->content_size_text, "--") != 0;
        char tip[96];
        std::snprintf(tip, sizeof tip, "Select a verified %s first", noun(m));
        if (button(label, ImVec2(0, 34), ready, tip)) {
            // Copied out of the model, so the job is not handed a pointer into the same model it
            // is given to work on.
            char path[LAUNCHER_PATH_SIZE];
            std::snprintf(path, sizeof path, "%s", m->content_path);
            model_start_prepare_job(m, path);
        }
    } else if (ImGui::Button(label, ImVec2(0, 34))) {
        // Static for the same reason as the zip patterns: the arrays outlive the call. The counts
        // 3 and 7 below must match them.
        static const char *const kDisc[] = {"*.cue", "*.bin", "*.car"};
        static const char *const kRaw[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        file_request r = k == 1 ? file_request_build(m, "Select disc (.cue/.bin/.car)", kDisc, 3,
                                                     "PlayStation disc (.cue/.bin/.car)", true)
                                : file_request_build(m, "Select raw disc dump to convert", kRaw, 7, "Disc dump", true);
        r.completion = [m](const char *path) { setup_disc_picked(m, path); };
        file_dialog_dispatch(m, std::move(r));
    }
    // Covers a job started by the button above. Closing the popup here makes room for the progress
    // modal at the next frame.
    if (m->job_running)
        ImGui::CloseCurrentPopup();
}

// Explains why the Continue button is disabled, giving the first reason that applies, in the order
// in which the user would work through the screen. It does not decide the state of the button,
// which comes from model_can_continue_setup; null means that no reason was found here.
const char *continue_blocker(const launcher_model *m)
{
    // The buffer is shared by all calls, so the text holds only until the next one.
    static char text[96];
    if (!m->content_selected || !m->content_path[0]) {
        std::snprintf(text, sizeof text, "Select a %s first", noun(m));
        return text;
    }
    if (m->job_running)
        return "Wait for the current job to finish";
    if (m->host.uses_bios && m->bios_needs_rebuild)
        return model_can_prepare_bios(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                         : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (m->host.uses_bios && !m->bios_verified)
        return "BIOS check required";
    // A disc is judged only if the host supplied a probe; without one there is no result to wait
    // for.
    if (disc_console(m) && m->host.disc_probe_callback && !m->disc_info.accepted)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

void content_screen(launcher_model *m, const launcher_theme *t)
{
    const launcher_host_config &h = m->host;
    // Three conditions shape the screen. This one selects the "already ready" texts and rules out
    // the generate step.
    const bool A = model_can_generate(m) != 0;
    // The chosen BIOS needs a rebuild, which changes the heading and can replace the Continue
    // button.
    const bool B = model_bios_needs_rebuild(m) != 0;
    // The generate step appears only when the host can generate and the first condition does not
    // hold.
    const bool S = !A && has_generate(m);
    content_heading(m, t, A, B);
    if (h.uses_bios)
        bios_block(m, t);
    game_file_block(m, t);
    if (S)
        generate_step(m, t);
    if (m->job_status[0])
        wrapped(t->success, m->job_status);
    if (m->job_message[0])
        wrapped(t->warning, m->job_message);
    gap(8);
    bool first = true;
    // Puts each button on the line of the one before it. The first caller gets no SameLine, which
    // would otherwise pull it up beside the text above; which button comes first depends on the
    // host's settings.
    auto same_line = [&] {
        if (!first)
            ImGui::SameLine();
        first = false;
    };
    if (h.toolchain_managed) {
        same_line();
        if (ImGui::Button("Back", ImVec2(100, 32))) {
            // wizard_modal shows the build-tools screen as long as this is 0, so the switch
            // happens at the next frame. Clearing the skipped flag lets a pending update be
            // offered again, and the messages are cleared because both screens show them.
            m->toolchain_step_done = 0;
            m->toolchain_update_skipped = 0;
            m->job_status[0] = '\0';
            m->job_message[0] = '\0';
        }
    }
    if (B && !S) {
        same_line();
        // A null result enables the button; any text disables it and becomes the tip that says
        // why.
        const char *blocker = model_bios_rebuild_blocker(m);
        if (button(model_can_prepare_bios(m) ? model_prepare_bios_title(m) : "Generate & rebuild", ImVec2(0, 32),
                   blocker == nullptr, blocker))
            model_start_bios_prepare_checked(m);
        ImGui::SameLine();
        if (button("Use OpenBIOS", ImVec2(0, 32), true, nullptr, "Play now with the bundled OpenBIOS (no rebuild)."))
            model_select_bios(m, "");
    } else if (!h.generate_required) {
        // Here generating is optional, so the user leaves the setup by a button.
        same_line();
        char label[64];
        if (A)
            std::snprintf(label, sizeof label, h.uses_bios ? "Confirm BIOS and %s" : "Confirm %s", noun(m));
        else
            std::snprintf(label, sizeof label, "Continue to launcher");
        if (button(label, ImVec2(0, 32), model_can_continue_setup(m) != 0, continue_blocker(m))) {
            model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
    } else if (model_can_continue_setup(m) && m->action != MODEL_ACTION_RESTART) {
        // Reached when the host requires generating, which has no Continue button: the setup ends
        // by itself in the first frame in which the model allows it. It holds back while a restart
        // is pending.
        model_finish_setup(m);
        ImGui::CloseCurrentPopup();
    }
    same_line();
    if (ImGui::Button("Quit", ImVec2(100, 32)))
        m->action = MODEL_ACTION_QUIT;
}

void wizard_modal(launcher_model *m, const launcher_theme *t)
{
    // The file browser is drawn inside this same popup, so the wizard does not have to close while
    // a file is being picked.
    const bool browsing = g_file_browser.open && g_file_browser.in_setup_wizard;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    const float width = browsing ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal lower and upper widths fix the width, while the height follows the contents up to 92
    // percent of the viewport: 920 on one 1000 high.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(520.0f, width), 0.0f),
                                        ImVec2(std::max(520.0f, width), vp->Size.y * 0.92f));
    if (!ImGui::IsPopupOpen(kWizardPopup)) {
        // Runs when the popup is about to open, including when it reopens after a job closed it,
        // and so picks up changed settings then.
        wizard_settings_read();
        ImGui::OpenPopup(kWizardPopup);
    }
    // When this returns false nothing was begun, and EndPopup must not be called.
    if (!ImGui::BeginPopupModal(kWizardPopup, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    // A wrap position of 0 wraps at the right edge of the window. The matching pop has to come
    // before EndPopup.
    ImGui::PushTextWrapPos(0.0f);
    // The browser comes first, whichever screen opened it. The content screen follows once the
    // toolchain step is done, or at once if the host does not manage a toolchain.
    if (browsing)
        file_browser_draw(m, t, false);
    else if (m->host.toolchain_managed && m->toolchain_step_done == 0)
        build_tools_screen(m, t);
    else
        content_screen(m, t);
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
}

} // namespace

extern "C" {

// Searches the name for each known text, ignoring case, and returns the kind of the first row that
// matches: "PlayStation (Europe)" gives 1 and "Super Nintendo" gives 3. A null, empty or unknown
// name gives 0.
int console_kind_from_name(const char *name)
{
    if (!name || !*name)
        return 0;
    struct row {
        const char *text;
        int kind;
    };
    static const row kRows[] = {{"PLAYSTATION", 1}, {"PSX", 1},          {"PS1", 1},  {"GAME BOY ADVANCE", 2},
                                {"GBA", 2},         {"SUPER NINTENDO", 3}, {"SNES", 3}};
    for (const row &r : kRows)
        if (contains_nocase(name, r.text))
            return r.kind;
    return 0;
}

int setup_game_file_ready(const launcher_model *m)
{
    if (!m || !m->content_selected || !m->content_path[0] || std::strcmp(m->content_size_text, "--") == 0)
        return 0;
    if (disc_console(m)) {
        // Verdicts 0 and 3 keep a disc from counting as ready; any other verdict passes.
        int v = model_disc_verdict(m);
        if (v == 0 || v == 3)
            return 0;
    }
    return 1;
}

// Copies the text to out, cut and ended with an ellipsis if it would be taller than max_height.
// The longest fitting start is found by binary search over whole characters, which relies on the
// measured height not shrinking as text is added. The result is cut to size if the buffer is
// smaller.
void status_fit_lines(const char *text, float width, float max_height, char *out, size_t size,
                      float (*measure)(const char *, float, void *), void *user)
{
    if (!out || !size)
        return;
    if (!text)
        text = "";
    if (!measure)
        measure = wrapped_height;
    if (measure(text, width, user) <= max_height) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    // Character starts, so every candidate ends on a whole character.
    std::vector<size_t> starts;
    // In UTF-8 the later bytes of a character have the form 10xxxxxx, and other bytes start one. A
    // one-byte character, a two-byte one and another one-byte one start at 0, 1 and 3.
    for (size_t i = 0; text[i]; ++i)
        if (((unsigned char)text[i] & 0xC0) != 0x80)
            starts.push_back(i);
    // Builds the first count characters plus the ellipsis. In the example above, a count of 2 ends
    // at byte 3; a count equal to the number of characters takes the whole text.
    auto candidate = [&](size_t count) { return std::string(text, count < starts.size() ? starts[count] : std::strlen(text)) + kEllipsis; };
    size_t lo = 0, hi = starts.size();
    while (lo < hi) {
        // Rounds up so that the search always advances: with lo 4 and hi 5 it tries 5, whereas
        // rounding down would try 4, and on success leave lo where it was forever.
        size_t mid = lo + (hi - lo + 1) / 2;
        if (measure(candidate(mid).c_str(), width, user) <= max_height)
            lo = mid;
        else
            hi = mid - 1;
    }
    // lo is the largest count found to fit. If not even one character fits it is 0, and the
    // ellipsis stands alone.
    std::snprintf(out, size, "%s", candidate(lo).c_str());
}

void toolchain_zip_picked(launcher_model *m, const char *path)
{
    // A null path leaves the earlier choice as it was.
    if (!m || !path)
        return;
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
    // The message on screen belongs to the state before this choice, so it goes.
    m->job_message[0] = '\0';
}

// Where the generate dialog delivers its file: the job starts straight from the callback, without
// changing the selected content here. A null path starts nothing.
void setup_disc_picked(launcher_model *m, const char *path)
{
    if (m && path)
        model_start_prepare_job(m, path);
}

void setup_working_modal_draw(launcher_model *m, const launcher_theme *t)
{
    if (!m || !t)
        return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480.0f, 0.0f), ImVec2(480.0f, FLT_MAX));
    // Opened once per job; calling OpenPopup in every frame would keep reopening it.
    if (m->job_running && !ImGui::IsPopupOpen(kWorkingPopup))
        ImGui::OpenPopup(kWorkingPopup);
    if (!ImGui::BeginPopupModal(kWorkingPopup, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    // Closing acts on the popup being drawn, so it has to happen between the begin and end calls.
    if (!m->job_running) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const launcher_host_config &h = m->host;
    heading(t, m->job_title[0]              ? m->job_title
               : !empty(h.generate_label) ? h.generate_label
                                              : "Setup");
    char line[256];
    std::snprintf(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  display_name(m));
    wrapped(t->text_muted, line);

    const char *status = m->job_status[0] ? m->job_status : "Working\xE2\x80\xA6";
    const float width = ImGui::GetContentRegionAvail().x;
    // Two lines and one unit of slack. The height is fixed so that the modal does not jump as
    // status texts of different length come and go.
    const float box = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    char shown[512];
    // With no measure given, the wrapped height in the current font is used.
    status_fit_lines(status, width, box, shown, sizeof shown, nullptr, nullptr);
    // Tests the full status and not the shortened one, as the words may have been cut off. The
    // match is case-sensitive.
    const bool warn = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                      std::strstr(status, "DO NOT");
    ImGui::BeginChild("##setup_status", ImVec2(width, box), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoInputs |
                          ImGuiWindowFlags_NoBackground);
    wrapped(warn ? t->warning : t->accent, shown, width);
    ImGui::EndChild();

    // A negative progress means that the share done is not known, and the spinner value moves the
    // bar instead; 0 is a real value and shows an empty bar.
    float fraction = m->job_progress >= 0.0f ? m->job_progress : m->job_spinner;
    // The tiny negative width stretches the bar to the right edge, and the empty overlay text
    // suppresses the default percentage.
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 14.0f), "");
    if (m->job_message[0])
        wrapped(t->warning, m->job_message);
    ImGui::EndPopup();
}

void setup_wizard_draw(launcher_model *m, const launcher_theme *t, int, int)
{
    if (!m || !t)
        return;
    // A running job is enough by itself to go on. Without one, the setup must be open and the host
    // must have code generation available.
    if (!m->job_running && !(m->host.codegen_available && m->setup_open))
        return;
    // The frame loop polls the job once per frame; a second poll here would
    // move the job on twice.
    if (!m->setup_open || m->job_running) {
        if (m->job_running)
            setup_working_modal_draw(m, t);
        return;
    }
    wizard_modal(m, t);
}

} // extern "C"

namespace pages_detail {

// Takes the extensions from the bracketed part of a label: "Disc image (.cue/.bin)" gives "*.cue"
// and "*.bin". Words that do not start with a dot, and a lone dot, are dropped. A label without
// brackets gives a description and no patterns, and an empty one gives neither.
pattern_list patterns_from_label(const char *label)
{
    pattern_list p;
    if (empty(label))
        return p;
    p.description = label;
    const char *open = std::strchr(label, '(');
    const char *close = open ? std::strchr(open, ')') : nullptr;
    if (!open || !close)
        return p;
    std::string inside(open + 1, close);
    std::string word;
    auto flush = [&] {
        if (word.size() > 1 && word[0] == '.')
            p.owned.push_back("*" + word);
        word.clear();
    };
    for (char c : inside) {
        if (c == ' ' || c == '/' || c == ',')
            flush();
        else
            word += c;
    }
    // The last word has no separator after it, so it is flushed here.
    flush();
    // The pointers are taken only after the last string was added, because a growing container can
    // move its strings and leave earlier pointers dangling. content_patterns follows the same
    // order.
    for (const std::string &s : p.owned)
        p.items.push_back(s.c_str());
    return p;
}

pattern_list content_patterns(const launcher_model *m)
{
    const launcher_host_config &h = m->host;
    // Patterns from the host replace the ones derived from the console's label. Null entries are
    // skipped, and without a console the fallback gives an empty list.
    if (h.content_patterns && h.content_pattern_count >= 1) {
        pattern_list p;
        for (int i = 0; i < h.content_pattern_count; ++i)
            if (h.content_patterns[i])
                p.owned.push_back(h.content_patterns[i]);
        for (const std::string &s : p.owned)
            p.items.push_back(s.c_str());
        p.description = text_or_empty(h.content_pattern_description);
        return p;
    }
    return patterns_from_label(m->console ? m->console->file_type_label : nullptr);
}

} // namespace pages_detail

extern "C" {

// Passes on only addresses that begin with one of the two web schemes in lower case, so a file
// path or another scheme never reaches the system's opener. Returns 1 if SDL accepted the request
// and 0 otherwise, including for null.
int launcher_open_link(const char *address)
{
    if (!address || !(std::strncmp(address, "https://", 8) == 0 || std::strncmp(address, "http://", 7) == 0))
        return 0;
    return SDL_OpenURL(address) ? 1 : 0;
}

void launcher_text_link(const char *label, const char *address, const launcher_theme *t)
{
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t->link));
    ImGui::TextUnformatted(label ? label : "");
    ImGui::PopStyleColor();
    // The rectangle is that of the last item, so it is read right after the text and reused for
    // the text dump and the underline.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_dump_text(label ? label : "", a.x, a.y, b.x, b.y);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline runs along the lower edge of the text and is drawn while the pointer is
        // over it. The text colour was popped already, so the link colour is passed explicitly.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(v4(t->link)));
        tooltip_text(address);
    }
    // The result is ignored: an address that launcher_open_link refuses makes the click do
    // nothing.
    if (ImGui::IsItemClicked())
        launcher_open_link(address);
}

} // extern "C"
