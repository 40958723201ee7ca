// The two card drafts as the launcher last saw them, every request made of
// the card service, and the deferred requests behind the unsaved-changes
// prompt.
#include "launcher/cards/card_drafts.h"

#include "launcher/dialogs/dialogs.h"
#include "launcher/model/model.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

// Holds the launcher's state for two memory card drafts and carries user actions to the card
// service. Actions end in memcard_request, which calls the service, throws on refusal and on
// success copies both drafts back, so the launcher shows the service's result instead of editing
// drafts itself. Actions that need a file first queue a dialog and continue in its completion;
// those that would lose unsaved changes wait in the single pending request until
// memcard_resolve_pending can finish them. Save indexes travel with the draft revision they were
// chosen against, because an index alone may name another save after a change.
// memcard_manager_open must run first, as it creates the service context.
memcard_state g_memcard;

namespace {

// Building a std::string from a null pointer is undefined, so null becomes "" here.
std::string text_or_empty(const char *text) { return text ? text : ""; }

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

// Every entry point ends its exceptions here, in the status line.
template <typename F> void guarded(F &&f)
{
    // Guards nest, and the innermost one catches. The outer code then carries on as if the call
    // had succeeded, so a caller that must know the outcome needs a return value, as
    // memcard_open_card gives.
    try {
        f();
    } catch (const std::exception &e) {
        g_memcard.status_text = e.what();
    }
}

// The service's records belong to it: everything is copied, and whatever
// would not fit the launcher's reading of them is made to.
void copy_view(card_draft &d, const card_view &v)
{
    d.path = fs::path(text_or_empty(v.path));
    d.read_only = v.writable == 0;
    d.writable = v.writable != 0;
    d.unavailable_reason = text_or_empty(v.unavailable_reason);
    d.messages.clear();
    std::string message = text_or_empty(v.message);
    if (!message.empty())
        d.messages.push_back(message);
    // Bit i goes to entry i, so a mask of 5 (binary 101) marks entries 0 and 2, which are blocks 1
    // and 3.
    for (int i = 0; i < 15; ++i)
        d.used_blocks[(size_t)i] = (v.used_blocks >> i) & 1;
    d.free_blocks = std::clamp<int32_t>(v.free_blocks, 0, 15);
    d.valid = v.valid != 0;
    d.structure_ok = v.structure_ok != 0;
    d.revision = v.revision;
    d.loaded = v.loaded != 0;
    d.dirty = v.dirty != 0;
    d.saves.clear();
    // A null list counts as empty whatever save_count says, so the loop never indexes a null
    // pointer.
    uint64_t count = v.saves ? v.save_count : 0;
    for (uint64_t i = 0; i < count; ++i) {
        const card_save_info &s = v.saves[i];
        card_save_entry e;
        e.file_name = text_or_empty(s.file_name);
        e.title = text_or_empty(s.title);
        e.region = text_or_empty(s.region);
        e.game_id = text_or_empty(s.game_id);
        e.raw_title = text_or_empty(s.raw_title);
        e.size = s.size;
        e.block_count = s.block_count;
        // The record has room for three frames; a count of 5 is read as 3 so the copy stays inside
        // icon_frames.
        uint32_t frames = std::min<uint32_t>(s.icon_frame_count, MEMCARD_ICON_FRAMES_MAX);
        for (uint32_t f = 0; f < frames; ++f) {
            std::array<uint32_t, MEMCARD_ICON_PIXELS> frame;
            std::memcpy(frame.data(), s.icon_frames[f], sizeof frame);
            e.icon_frames.push_back(frame);
        }
        d.saves.push_back(std::move(e));
    }
    // The selection is a position, not an identity. It survives a refresh while in range: with
    // index 2 selected, a list shrinking from 5 saves to 4 keeps 2, and one shrinking to 2 saves
    // resets it to -1.
    if (d.selected_save >= (int64_t)d.saves.size())
        d.selected_save = -1;
}

int other(int slot) { return slot == 0 ? 1 : 0; }


} // namespace

namespace {

// The completion of the deferred dialog last queued: the built-in browser,
// when it serves the dialog, finishes through it later.
native_dialog_completion g_memcard_dialog_completion;

void queue_dialog(int kind, const fs::path &initial, native_dialog_completion completion)
{
    // The original is moved into the queue, so a copy is made first. It is stored only once the
    // queue accepts, which leaves the completion of an earlier dialog in place after a refusal.
    native_dialog_completion copy = completion;
    std::string error;
    if (!file_dialog_queue_native(kind, initial, std::move(completion), &error)) {
        g_memcard.status_text = error;
        return;
    }
    g_memcard_dialog_completion = std::move(copy);
}

fs::path folder_of(const fs::path &path) { return path.empty() ? fs::path() : path.parent_path(); }

} // namespace

void memcard_queue_dialog(int kind, const fs::path &initial, native_dialog_completion completion)
{
    queue_dialog(kind, initial, std::move(completion));
}

void memcard_import_dialog(int slot)
{
    if (!valid_slot(slot))
        return;
    queue_dialog(3, folder_of(g_memcard.drafts[slot].path),
                 [slot](const fs::path &chosen) { memcard_import_request(slot, chosen); });
}

native_dialog_completion memcard_take_dialog_completion()
{
    native_dialog_completion c = std::move(g_memcard_dialog_completion);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; a second
    // take then returns an empty function.
    g_memcard_dialog_completion = nullptr;
    return c;
}

const card_service *memcard_service_of(const launcher_model *model)
{
    if (!model || !model->host.card_service)
        return nullptr;
    const card_service *s = static_cast<const card_service *>(model->host.card_service);
    // The version is checked before any of the table's function pointers is used, since another
    // version may lay them out differently.
    return s->version == CARD_SERVICE_VERSION ? s : nullptr;
}

// Returns normally only if the service accepted the request. On failure it throws before the
// refresh, so the drafts keep their last copied state.
void memcard_request(int kind, int slot, int64_t save_index, int target_slot, const fs::path &path, bool confirmed,
                     uint64_t expected_revision)
{
    if (!g_memcard.service || !g_memcard.context || !g_memcard.service->perform)
        throw std::runtime_error("No card service");
    // The request carries a bare pointer into this string, so the string must outlive the perform
    // call.
    std::string utf8 = path.string();
    card_request r{};
    r.kind = kind;
    r.slot = slot;
    r.target_slot = target_slot;
    r.confirmed = confirmed ? 1u : 0u;
    r.save_index = save_index;
    // The marker is replaced by the slot's revision as last copied: with a draft at revision 7, 7
    // is sent. A caller's explicit revision goes through unchanged, even if the draft has moved
    // on.
    r.expected_revision =
        expected_revision == kCardCurrentRevision && valid_slot(slot) ? g_memcard.drafts[slot].revision
                                                                       : expected_revision;
    r.path = utf8.c_str();
    char error[CARD_ERROR_SIZE] = "";
    if (!g_memcard.service->perform(g_memcard.context, &r, error, sizeof error)) {
        // Termination is forced in case the service filled the whole buffer; at most 1023
        // characters of the reason survive.
        error[sizeof error - 1] = '\0';
        throw std::runtime_error(error);
    }
    memcard_refresh_drafts();
}

void memcard_refresh_drafts()
{
    if (!g_memcard.service || !g_memcard.context || !g_memcard.service->get_view)
        return;
    for (int slot = 0; slot < 2; ++slot) {
        const card_view *v = g_memcard.service->get_view(g_memcard.context, slot);
        // A slot for which the service returns no view keeps its previous draft.
        if (v)
            copy_view(g_memcard.drafts[slot], *v);
    }
}

bool memcard_open_card(int slot, const fs::path &path)
{
    if (!valid_slot(slot))
        return false;
    try {
        memcard_request(CARD_REQUEST_OPEN, slot, -1, slot, path, false, kCardCurrentRevision);
        // The refresh keeps an index that is still in range, which here would select an unrelated
        // save on the newly opened card.
        g_memcard.drafts[slot].selected_save = -1;
        return true;
    } catch (const std::exception &e) {
        g_memcard.status_text = e.what();
        card_draft &d = g_memcard.drafts[slot];
        // With a card already loaded, its path and state stay and only the status line tells of
        // the failure. An empty slot records the attempted path and the reason instead.
        if (!d.loaded) {
            d.unavailable_reason = e.what();
            d.path = path;
        }
        return false;
    }
}

void memcard_set_backup_folder(int which, const fs::path &folder)
{
    guarded([&] {
        memcard_request(which == 0 ? CARD_REQUEST_BACKUP_PRIMARY : CARD_REQUEST_BACKUP_SECONDARY, 0, -1, 0, folder,
                        false, kCardCurrentRevision);
    });
}

// The revision is the one the index was chosen against, not the current one, so the service can
// tell when the source has changed since.
void memcard_copy_save(int source_slot, int64_t save_index, uint64_t revision, int target_slot)
{
    guarded([&] {
        memcard_request(CARD_REQUEST_COPY, source_slot, save_index, target_slot, fs::path(), false, revision);
        g_memcard.status_text = "Save copied to the other card draft. Use Save Card to write it.";
    });
}

const card_save_entry *memcard_selected_save(int slot)
{
    if (!valid_slot(slot))
        return nullptr;
    const card_draft &d = g_memcard.drafts[slot];
    if (d.selected_save < 0 || d.selected_save >= (int64_t)d.saves.size())
        return nullptr;
    return &d.saves[(size_t)d.selected_save];
}

void memcard_copy_to_other(int slot)
{
    guarded([&] {
        if (!memcard_selected_save(slot))
            return;
        int target = other(slot);
        // Index and revision are captured by value because the copy may run much later, after a
        // dialog and possibly the unsaved-changes prompt for the target slot.
        int64_t index = g_memcard.drafts[slot].selected_save;
        uint64_t revision = g_memcard.drafts[slot].revision;
        if (g_memcard.drafts[target].loaded)
            memcard_copy_save(slot, index, revision, target);
        else
            memcard_open_card_request(target, [slot, index, revision, target] {
                memcard_copy_save(slot, index, revision, target);
            });
    });
}

void memcard_delete_request(int slot)
{
    const card_save_entry *save = memcard_selected_save(slot);
    if (!save)
        return;
    card_delete_confirmation &c = g_memcard.delete_confirm;
    c = card_delete_confirmation{};
    c.open = true;
    c.slot = slot;
    c.save_index = g_memcard.drafts[slot].selected_save;
    c.revision = g_memcard.drafts[slot].revision;
    // The names are copied because save points into the draft's vector, which the next refresh
    // clears while the prompt may still be open.
    c.file_name = save->file_name;
    c.title = save->title;
}

void memcard_delete_confirmed()
{
    // The confirmation is copied and cleared first, so the prompt is finished whether the delete
    // succeeds, is refused or is out of date.
    card_delete_confirmation c = g_memcard.delete_confirm;
    g_memcard.delete_confirm = card_delete_confirmation{};
    guarded([&] {
        // If the prompt opened at revision 7 and the draft is now at 8, the stored index may name
        // another save, so nothing is deleted. The slot test comes first because it guards the
        // array index.
        if (!valid_slot(c.slot) || g_memcard.drafts[c.slot].revision != c.revision) {
            g_memcard.status_text = "Save selection changed; select it again";
            return;
        }
        memcard_request(CARD_REQUEST_DELETE, c.slot, c.save_index, c.slot, fs::path(), true, c.revision);
        g_memcard.status_text = "Save removed from the draft. Use Save Card to write changes.";
    });
}

void memcard_export_request(int slot)
{
    guarded([&] {
        const card_save_entry *save = memcard_selected_save(slot);
        if (!save)
            return;
        const card_draft &d = g_memcard.drafts[slot];
        int64_t index = d.selected_save;
        uint64_t revision = d.revision;
        // A card at cards/a.mcr and a save named X suggest cards/X.mcs; a draft without a path
        // suggests just X.mcs.
        fs::path initial = folder_of(d.path) / (save->file_name + ".mcs");
        queue_dialog(2, initial, [slot, index, revision](const fs::path &chosen) {
            // The completion can run after the outer guard has returned, so it needs its own.
            guarded([&] {
                memcard_request(CARD_REQUEST_EXPORT, slot, index, slot, chosen, false, revision);
                g_memcard.status_text = "MCS exported. No card changed and no backup created.";
            });
        });
    });
}

void memcard_import_request(int slot, const fs::path &path)
{
    guarded([&] {
        memcard_request(CARD_REQUEST_IMPORT, slot, -1, slot, path, false, kCardCurrentRevision);
        g_memcard.status_text = "Save imported into the draft. Use Save Card to write changes.";
    });
}

bool memcard_save_card(int slot, const fs::path &target)
{
    try {
        // An empty target saves in place and any other path saves as a new file. Both are sent as
        // confirmed, so the user must have been asked before this call.
        memcard_request(target.empty() ? CARD_REQUEST_SAVE : CARD_REQUEST_SAVE_AS, slot, -1, slot, target, true,
                        kCardCurrentRevision);
        g_memcard.status_text = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
        return true;
    } catch (const std::exception &e) {
        g_memcard.status_text = e.what();
        return false;
    }
}

void memcard_save_request(int slot, bool as_new_file)
{
    if (!valid_slot(slot))
        return;
    // Saving is not done here, only the confirmation is opened. The slot is captured by value
    // since the dialog may call this later, and the revision is read when it runs, not when the
    // dialog was queued.
    auto confirm = [slot](const fs::path &target) {
        card_save_confirmation &c = g_memcard.save_confirm;
        c = card_save_confirmation{};
        c.open = true;
        c.slot = slot;
        c.revision = g_memcard.drafts[slot].revision;
        c.target = target;
    };
    if (as_new_file)
        queue_dialog(1, g_memcard.drafts[slot].path, confirm);
    else
        confirm(fs::path());
}

std::string memcard_backup_folder(int which)
{
    if (!g_memcard.service || !g_memcard.context || !g_memcard.service->backup_folder)
        return "";
    try {
        // A failure gives "" and leaves the status line alone, unlike the request functions.
        return text_or_empty(g_memcard.service->backup_folder(g_memcard.context, which));
    } catch (const std::exception &) {
        return "";
    }
}

void memcard_open_card_request(int slot, std::function<void()> follow_up)
{
    if (!valid_slot(slot))
        return;
    queue_dialog(0, g_memcard.drafts[slot].path, [slot, follow_up](const fs::path &chosen) {
        memcard_replace_draft_request(slot, CARD_PENDING_OPEN, chosen, follow_up);
    });
}

void memcard_replace_draft_request(int slot, int kind, const fs::path &path, std::function<void()> follow_up)
{
    if (!valid_slot(slot))
        return;
    // There is one pending request, so a new one replaces an earlier one along with its follow-up.
    // A clean draft is resolved at once; a dirty one leaves the request waiting.
    pending_card_request &p = g_memcard.pending;
    p = pending_card_request{};
    p.kind = kind;
    p.slot = slot;
    p.path = path;
    p.follow_up = std::move(follow_up);
    if (!g_memcard.drafts[slot].dirty)
        memcard_resolve_pending();
}

void memcard_manager_close_request()
{
    pending_card_request &p = g_memcard.pending;
    p = pending_card_request{};
    p.kind = CARD_PENDING_CLOSE;
    memcard_resolve_pending();
}

bool memcard_any_dirty() { return g_memcard.drafts[0].dirty || g_memcard.drafts[1].dirty; }

// Closing needs both drafts clean, and otherwise the request stays pending on a dirty slot. The
// open and re-read branch does not test for dirt, so callers must have settled that before
// calling.
void memcard_resolve_pending()
{
    guarded([] {
        pending_card_request &p = g_memcard.pending;
        if (p.kind == CARD_PENDING_CLOSE || p.kind == CARD_PENDING_CLOSE_AND_QUIT) {
            if (!memcard_any_dirty()) {
                g_memcard.manager_open = false;
                g_memcard.details_open = false;
                // The kind must be read before the next line resets the request, because p refers
                // to the shared state.
                g_memcard.quit_after_close = p.kind == CARD_PENDING_CLOSE_AND_QUIT;
                p = pending_card_request{};
            } else {
                // Slot 0 is asked about first. With both dirty, discarding slot 0 resolves again,
                // finds slot 1 still dirty and points the prompt at it.
                p.slot = g_memcard.drafts[0].dirty ? 0 : 1;
            }
        } else if (p.kind == CARD_PENDING_OPEN || p.kind == CARD_PENDING_REREAD) {
            // Everything needed is taken out before the reset below, which also leaves the pending
            // request free for the follow-up to use.
            std::function<void()> follow_up = std::move(p.follow_up);
            int slot = p.slot;
            fs::path path = p.path;
            // Either way the request is done: a failed open says why in the
            // status line instead of holding the prompt over a clean draft.
            p = pending_card_request{};
            if (memcard_open_card(slot, path) && follow_up)
                follow_up();
        }
    });
}

void memcard_discard_draft()
{
    guarded([] {
        int slot = g_memcard.pending.slot;
        // A refused discard throws here, so the selection and the pending request both remain.
        memcard_request(CARD_REQUEST_DISCARD, slot, -1, slot, fs::path(), true, kCardCurrentRevision);
        g_memcard.drafts[slot].selected_save = -1;
        // With the draft discarded, the request that was waiting for it can go on.
        memcard_resolve_pending();
    });
}

void memcard_reset_slots()
{
    // The context must be destroyed before the state is overwritten, as that drops the only
    // pointer to it kept here.
    if (g_memcard.service && g_memcard.context && g_memcard.service->destroy)
        g_memcard.service->destroy(g_memcard.context);
    g_memcard = memcard_state{};
    g_memcard_dialog_completion = nullptr;
    file_dialog_clear_native();
}

bool memcard_manager_open(launcher_model *model)
{
    const card_service *service = memcard_service_of(model);
    if (!service || g_memcard.manager_open)
        return false;
    g_memcard.status_text.clear();
    g_memcard.details_open = false;
    g_memcard.quit_after_close = false;
    // The reset replaces the whole state, so it has to come before the service and context are
    // stored.
    memcard_reset_slots();
    g_memcard.service = service;
    g_memcard.context = service->create ? service->create() : nullptr;
    if (!g_memcard.context) {
        g_memcard.service = nullptr;
        g_memcard.status_text = "Cannot create card service";
        return false;
    }
    // A card that fails to open does not stop the manager; the reason stays in the status line and
    // the other slot is still tried.
    for (int slot = 0; slot < 2; ++slot) {
        const char *path = model->working_settings.memory_card_paths[slot];
        // A slot without a card path shows "No card selected", not a failure.
        if (path[0])
            memcard_open_card(slot, fs::path(path));
    }
    g_memcard.manager_open = true;
    return true;
}

bool memcard_withhold_quit()
{
    if (!memcard_any_dirty())
        return false;
    // Any earlier pending request gives way to the quit. Since a draft is dirty, resolving only
    // picks the slot to ask about, and quit_after_close is set later, once both drafts are clean.
    g_memcard.pending = pending_card_request{};
    g_memcard.pending.kind = CARD_PENDING_CLOSE_AND_QUIT;
    g_memcard.manager_open = true;
    memcard_resolve_pending();
    return true;
}

bool memcard_take_quit_request()
{
    if (!g_memcard.quit_after_close)
        return false;
    // Clearing the flag makes the request count once, so a later poll does not quit again.
    g_memcard.quit_after_close = false;
    return true;
}
