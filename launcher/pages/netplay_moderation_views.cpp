// The player menu (ignore, block, report a line, open the list) and the
// "Ignored & Blocked" review dialog over the local moderation list.
#include "launcher/pages/netplay_dialogs.h"
#include "launcher/pages/netplay_dialogs_internal.h"

#include "launcher/emoji/emoji.h"
#include "launcher/netplay/moderation.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pages_internal.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

using namespace pages_detail;
using namespace netplay_dialogs_detail;

// Runs right after a name is drawn, because the popup attaches to the last item. The popup id is
// the same for each name, so a caller that draws several must push its own id first, as
// chat_log_draw does. Ignore and Block write to the moderation list at once; reporting and the
// list dialog are only requested here, through flags and fields in the model.
void player_menu_draw(launcher_model *m, const launcher_theme *t, const char *account_id, const char *name,
                      const char *message_id)
{
    if (!m || !t || m->play_mode != 2)
        return;
    // True only while the menu is open. From here on each return has to pass EndPopup, which is
    // why the signed-out branch has its own.
    if (!ImGui::BeginPopupContextItem("##player_menu"))
        return;
    // The fallback serves the title and the report. The moderation list is given the raw name or
    // an empty one, so the word "Player" is not handed over as a label.
    const char *shown = empty(name) ? "Player" : name;
    char title[96];
    emoji_text_substitute(shown, title, sizeof title);
    launcher_text_colored(t->text_muted, title);
    ImGui::Separator();
    if (empty(account_id)) {
        launcher_text_colored(t->text_muted, "Signed-out players cannot be ignored:");
        launcher_text_colored(t->text_muted, "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    // Ids from the menu are cut to what the list keeps.
    char id[40];
    std::snprintf(id, sizeof id, "%s", account_id);
    // Read once, before either item, so both items and their tips work from the same state in this
    // frame.
    int kind = moderation_kind_of(id);
    // Ticked for ignored and blocked alike, but greyed out when blocked, so a click here can only
    // switch between none and ignored.
    if (ImGui::MenuItem("Ignore Player", nullptr, kind != MODERATION_NONE, kind != MODERATION_BLOCKED))
        moderation_set(id, name ? name : "", kind == MODERATION_NONE ? MODERATION_IGNORED : MODERATION_NONE);
    tip_now(kind == MODERATION_BLOCKED ? "Already blocked, which includes this"
                                       : "Hide their chat. They can still be in your lobby.",
            true);
    // An ignored player can be blocked directly. Unblocking goes to none, not back to ignored.
    if (ImGui::MenuItem("Block Player", nullptr, kind == MODERATION_BLOCKED))
        moderation_set(id, name ? name : "", kind == MODERATION_BLOCKED ? MODERATION_NONE : MODERATION_BLOCKED);
    tip_now("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const netplay_host_ops *o = ops(m);
    if (!empty(message_id) && o && o->message_report) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message...")) {
            // Copied into the model because the caller's strings may be short-lived: chat_log_draw
            // passes fields of a local record. Reason, note and error are reset so that nothing
            // from an earlier report shows up in this one.
            cut_copy(m->report_message_id, message_id);
            cut_copy(m->report_name, shown);
            m->report_reason = 0;
            m->report_note[0] = '\0';
            m->report_error[0] = '\0';
            m->report_open = 1;
        }
        tip_now("Send this line to the server's moderation queue. The server records what IT relayed, not text from "
                "here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list..."))
        m->moderation_open = 1;
    ImGui::EndPopup();
}

void ignored_blocked_dialog_draw(launcher_model *m, const launcher_theme *t)
{
    // A false result means there is no popup to end; past this point EndPopup must run.
    if (!m || !t || !modal_begin("Ignored & Blocked", m->moderation_open != 0, 520.0f))
        return;
    int count = moderation_count();
    if (count > 0) {
        launcher_text_colored(t->text_muted,
                              "Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            for (int i = 0; i < count; ++i) {
                char id[40], label[64];
                int kind = 0;
                // A failed read ends the loop, not the function, so EndTable still runs.
                if (!moderation_entry_at(i, id, sizeof id, label, sizeof label, &kind))
                    break;
                // Each row has a button labelled "Remove"; the row index keeps their ids apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                emoji_text(label[0] ? label : "(unknown)", 96);
                ImGui::TableSetColumnIndex(1);
                if (kind == MODERATION_BLOCKED)
                    launcher_text_colored(t->warning, "Blocked");
                else
                    launcher_text_colored(t->text_muted, "Ignored");
                ImGui::TableSetColumnIndex(2);
                // The click is remembered and acted on after PopID, so leaving the loop early
                // keeps the id stack balanced.
                bool removed = ImGui::Button("Remove", ImVec2(84.0f, 0.0f));
                ImGui::PopID();
                if (removed) {
                    // The entries moved: the rest of the table waits for the next frame.
                    moderation_set(id, "", MODERATION_NONE);
                    break;
                }
            }
            ImGui::EndTable();
        }
    } else {
        launcher_text_colored(t->text_muted, "Nobody is ignored or blocked.");
        launcher_text_colored(t->text_muted, "Right-click a player's name to add one.");
    }
    ImGui::Spacing();
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
        // The flag is handed to modal_begin on each draw, so it is cleared together with closing
        // the popup.
        m->moderation_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
