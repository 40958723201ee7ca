/*
 * The launcher's copy of the two card drafts the card service keeps, the
 * requests made of the service, and the deferred requests (open, re-read,
 * close, close and quit) that wait behind the unsaved-changes prompt. One set
 * of state for the process, main thread only.
 */
#ifndef VENDREL_LAUNCHER_CARDS_CARD_DRAFTS_H
#define VENDREL_LAUNCHER_CARDS_CARD_DRAFTS_H

#include "launcher/cards/memcard.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

typedef struct launcher_model launcher_model;

struct card_save_entry {
    std::string file_name, title, region, game_id, raw_title;
    uint64_t size = 0;
    uint32_t block_count = 0;
    std::vector<std::array<uint32_t, MEMCARD_ICON_PIXELS>> icon_frames; // 0..3
};

struct card_draft {
    std::filesystem::path path;
    bool read_only = false;
    std::vector<card_save_entry> saves;
    std::vector<std::string> messages;
    std::array<bool, 15> used_blocks{};
    int32_t free_blocks = 0;
    bool valid = false;
    bool structure_ok = false;
    std::string unavailable_reason;
    int32_t selected_save = -1;
    uint64_t revision = 0;
    bool loaded = false;
    bool dirty = false;
    bool writable = false;
};

enum {
    CARD_PENDING_NONE = 0,
    CARD_PENDING_OPEN = 1,
    CARD_PENDING_REREAD = 2,
    CARD_PENDING_CLOSE = 3,
    CARD_PENDING_CLOSE_AND_QUIT = 4
};

struct pending_card_request {
    int kind = CARD_PENDING_NONE;
    int slot = 0;
    std::filesystem::path path;
    std::function<void()> follow_up; // runs once the open succeeded
    bool prompt_shown = false;
};

struct card_save_confirmation {
    bool open = false, prompt_shown = false;
    int slot = 0;
    uint64_t revision = 0;
    std::filesystem::path target; // empty: in place
};

struct card_delete_confirmation {
    bool open = false, prompt_shown = false;
    int slot = 0;
    int64_t save_index = -1;
    uint64_t revision = 0;
    std::string file_name, title;
};

struct memcard_state {
    card_draft drafts[2];
    std::string status_text;
    bool manager_open = false;
    bool details_open = false;
    int details_slot = 0;
    bool quit_after_close = false;
    const card_service *service = nullptr;
    void *context = nullptr;
    pending_card_request pending;
    card_save_confirmation save_confirm;
    card_delete_confirmation delete_confirm;
};

extern memcard_state g_memcard;

// "Use the slot's current draft revision."
constexpr uint64_t kCardCurrentRevision = ~uint64_t(0);

/* The host's table when it is one this launcher speaks (version 1), else null. */
const card_service *memcard_service_of(const launcher_model *model);

/* Request layer. memcard_request throws std::runtime_error with "No card
 * service" or the service's own text; the others catch and report in the
 * status line. */
void memcard_request(int kind, int slot, int64_t save_index, int target_slot, const std::filesystem::path &path,
                     bool confirmed, uint64_t expected_revision);
void memcard_refresh_drafts();
bool memcard_open_card(int slot, const std::filesystem::path &path);
void memcard_set_backup_folder(int which, const std::filesystem::path &folder);
void memcard_copy_save(int source_slot, int64_t save_index, uint64_t revision, int target_slot);
void memcard_copy_to_other(int slot);
void memcard_delete_request(int slot);
void memcard_delete_confirmed();
void memcard_export_request(int slot);
void memcard_import_request(int slot, const std::filesystem::path &path);
bool memcard_save_card(int slot, const std::filesystem::path &target);
void memcard_save_request(int slot, bool as_new_file);
/* The service's backup folder text, "" when none. */
std::string memcard_backup_folder(int which);

/* Queues one of the manager's deferred dialogs; a refusal ("A file selection
 * is already pending") goes to the status line. */
void memcard_queue_dialog(int kind, const std::filesystem::path &initial,
                          std::function<void(const std::filesystem::path &)> completion);
/* The Import button: the Import PS1 save dialog in the card's folder. */
void memcard_import_dialog(int slot);

/* Deferred requests. */
void memcard_open_card_request(int slot, std::function<void()> follow_up);
void memcard_replace_draft_request(int slot, int kind, const std::filesystem::path &path,
                                   std::function<void()> follow_up);
void memcard_manager_close_request();
void memcard_resolve_pending();
void memcard_discard_draft();
void memcard_reset_slots();

/* The save section's button: a fresh service context and both cards opened
 * from the settings' paths; false (status "Cannot create card service") when
 * no context could be made. */
bool memcard_manager_open(launcher_model *model);

/* A valid selected save of the slot, or null. */
const card_save_entry *memcard_selected_save(int slot);
bool memcard_any_dirty();

/* The frame loop's part. A close of the launcher window while a draft is
 * dirty: the close is withheld (quit cleared) and the manager asks first;
 * true when it withheld it. */
bool memcard_withhold_quit();
/* True once, when the manager's close-and-quit request completed. */
bool memcard_take_quit_request();

/* Runs one of the manager's deferred dialogs (0 Open Card, 1 Save Card As,
 * 2 Export, 3 Import) with the desktop dialogs, or the built-in browser when
 * none can be shown. A failure gives "The file dialog failed (%s). No card
 * was changed." in error. */
void memcard_file_dialog(int kind, const std::filesystem::path &initial, std::filesystem::path &chosen,
                         std::string &error);
/* The completion of the deferred dialog last queued by the manager, taken
 * out (the built-in browser finishes through it when it serves the dialog). */
std::function<void(const std::filesystem::path &)> memcard_take_dialog_completion();
/* Installs memcard_file_dialog as the deferred dialogs' runner, failures to
 * the status line. */
void memcard_install_dialog_runner(launcher_model *model);

#endif
