/*
 * The update check: once per start, before any window, the latest release
 * document is fetched with curl, its version compared with the installed
 * one, and the player is offered the update (or may skip that version).
 * "Update now" starts the updater program and ends the game.
 *
 * update.ini beside the executable, section [Update]: CheckOnStart (1),
 * SkipVersion (empty) and ReleaseUrl, the release document's address
 * (empty: no release service, so no check).
 */
#ifndef VENDREL_HOST_UPDATE_UPDATE_H
#define VENDREL_HOST_UPDATE_UPDATE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the whole check; returns only when the game is to go on. */
void update_check(const char *installed_version);
int update_check_on_start_get(void);
void update_check_on_start_set(int on);

/* 1 when the document was fetched and the tag, the archive URL and its
 * published digest were all found; the decoded notes are kept. On 0,
 * update_fetch_refusal() says why, as the line the check prints. */
int update_fetch_release(char version[64], char url[1024]);
const char *update_fetch_refusal(void);
/* The notes and digest of the last fetched document. */
const char *update_release_notes(void);
const char *update_release_digest(void);

int update_json_string(const char *text, const char *member, char *out, size_t size);
int update_json_text(const char *text, const char *member, char *out, size_t size);
/* update_json_text that also says what it could not keep: a \u0000 or a
 * lone surrogate (the text is not valid), or more than out holds. */
enum { UPDATE_TEXT_OK = 0, UPDATE_TEXT_INVALID = 1, UPDATE_TEXT_TOO_LONG = 2 };
int update_json_text_checked(const char *text, const char *member, char *out, size_t size, int *problem);
void update_clean_notes(const char *notes, char *out, size_t size);
void update_wrap_notes(const char *text, char *out, size_t size, int width);
/* major * 1,000,000 + minor * 1,000 + patch; 0 unless the text is an
 * optional "v" and two or three numbers of 1-4 digits. */
long update_parse_version(const char *text);
/* The SHA-256 (64 hex digits, lower case) that the notes publish for the
 * archive: the "SHA-256" line naming it, or the only such line. */
int update_notes_digest(const char *notes, const char *archive_name, char out[65]);
/* https, or http on 127.0.0.1 only; no blanks or control bytes. */
int update_url_allowed(const char *url);

/* One address fetched into a file with curl. curl follows no redirect: each
 * one is followed here, at most 5, and every address on the way must pass
 * update_url_allowed, as the first one must. curl_args (null-terminated)
 * come first: time limits, headers. deadline_ms bounds the whole fetch (0:
 * no bound of its own); max_bytes bounds the answer while it comes (0: no
 * bound), so nothing longer is ever written; stop, when given, is asked
 * every 20 ms and a nonzero answer ends the fetch. curl is ended with
 * everything it started whenever the fetch ends early, and by the system
 * when the calling thread ends (killed too). 1 when the answer was written
 * to out_path. */
enum {
    UPDATE_GET_OK = 0,
    UPDATE_GET_NO_CURL = 1,            /* curl could not be started */
    UPDATE_GET_CURL_FAILED = 2,        /* no answer: offline, a time-out (curl_exit) */
    UPDATE_GET_HTTP_ERROR = 3,         /* an error status (http_status) */
    UPDATE_GET_REFUSED_ADDRESS = 4,    /* an address on the way is not allowed (address) */
    UPDATE_GET_TOO_MANY_REDIRECTS = 5, /* address: the one not followed */
    UPDATE_GET_TIMED_OUT = 6,          /* past deadline_ms */
    UPDATE_GET_STOPPED = 7,
    UPDATE_GET_TOO_LARGE = 8,          /* the answer is longer than max_bytes */
    UPDATE_GET_WRITE_FAILED = 9,       /* out_path cannot take it (write_errno) */
};
typedef struct update_get_result {
    int outcome;
    int curl_exit;
    int http_status;
    int write_errno;
    char address[1024];
} update_get_result;
int update_get(const char *url, const char *out_path, const char *const *curl_args, int deadline_ms,
               unsigned long long max_bytes, int (*stop)(void), update_get_result *result);

/* The record an install keeps in the project folder while it puts the new
 * files in (update_install_tree, update_recover_install). */
#define UPDATE_RECORD_NAME ".update-swap"

/* The project folder, the one the updater installs into: the first of the
 * executable's folder, its parent and its grandparent that holds
 * rom_identity.txt and an entry named vendrel (either one may be, beside an
 * install's record, under its ".update-old" or ".update-new" name while the
 * install swaps it). 0 when none does. */
int update_project_folder(char *out, size_t size);

/* Why no update may be installed into the folder: null when it and every
 * folder inside it that an install could write into or through (all but
 * the player's saves, save-backups and screenshots, never through a link)
 * are the running user's and no other user may write them, as the recovery
 * of an install cut short requires (update_recover_install), and so are
 * the folders the updater itself reads and writes: build/saves with every
 * folder in it, and save-backups. Else the reason for the first that is
 * not, nearest the top first, such as "other users may write the folder"
 * or "the folder vendrel/base belongs to another user"; a link among them
 * (but for one under a name of the player's files elsewhere), which an
 * install neither goes through nor replaces, is named too. The look reads
 * at most UPDATE_MAX_PROJECT_ENTRIES entries: a project holding more is
 * refused, as too large to judge. */
const char *update_folder_refusal(const char *folder);

/* Copies the updater program into a private temporary folder and starts
 * it detached; 1 when it was started. */
int update_start_script(const char *project_folder, const char *url, const char *version);

/* The player's files, which an update never replaces and the record of
 * an install never names: config.ini, keybinds.ini, rom.cfg, update.ini,
 * *.srm, *.sav, *.thumb, *.bak, *.state, every other file the program
 * writes for the player (the settings beside config.ini such as
 * launcher-window.ini and disc.cfg, audio_interpolation.txt, the mod
 * choices in mods/preloaded/state.toml), config.local.ini, ROM images,
 * update.log, and the folders saves, save-backups and screenshots.
 * relative is a path inside the project; its last part decides, and for
 * state.toml the folders it is in. */
int update_kept_file(const char *relative, int directory);

/* 1 when the tree of from_folder holds no name the install uses for its
 * own files: "<name>.update-new" and "<name>.update-old" anywhere, and at
 * the top the names beginning ".update-swap" (its record, the record's
 * temporary, the record set aside). 0 otherwise, error saying which: "the
 * update package holds a name the install uses for itself: <name>".
 * update_install_tree refuses such a tree too. 0 as well when the tree
 * holds no file an install would put in (none, or only the player's
 * files): "the update package is empty". */
int update_package_check(const char *from_folder, char *error, size_t size);

/* The most an install holds, as many files as a release archive may have
 * entries and as many new folders, each path at most this long: a tree
 * with more is refused before anything changes, and so is a record of an
 * install cut short that names more. */
enum { UPDATE_MAX_FILES = 4096, UPDATE_MAX_FOLDERS = 4096, UPDATE_MAX_PATH = 1024 };
/* The most entries update_folder_refusal reads in a project: the largest
 * install eight times over, beside the build and the player's files. */
enum { UPDATE_MAX_PROJECT_ENTRIES = 8 * (UPDATE_MAX_FILES + UPDATE_MAX_FOLDERS) };

/* Puts the tree of from_folder over the project as one step, leaving out
 * the player's files: either every new file is in place or none is, and
 * an install cut short is taken up by update_recover_install. 1 installed;
 * 0 not, with the project as it was; -1 not, and some old file could not be
 * put back. error gets what failed. Nothing is installed into a project,
 * or through a folder of it, that the recovery would not take up. */
int update_install_tree(const char *from_folder, const char *project_folder, char *error, size_t size);

/* Takes up an install of the project that was cut short: undoes it while
 * old files were still kept, finishes it once every new file was in place.
 * Only a record the running user's own installs could have written is
 * acted on: the record and the project folder are that user's (root's when
 * root runs it) and no other user may write them; every file is reached
 * from the project without following a link, only the install's own files
 * are touched, and each of their ".update-new" and ".update-old" copies
 * only where the record's step explains it. Says on stderr what it did and
 * what it left as it was. */
enum {
    UPDATE_RECOVER_NOTHING = 0,  /* no install was cut short */
    UPDATE_RECOVER_UNDONE = 1,
    UPDATE_RECOVER_FINISHED = 2,
    UPDATE_RECOVER_BUSY = 3,     /* an updater is installing right now */
    UPDATE_RECOVER_FAILED = 4,   /* it cannot be read or not all of it could be done: the record is set aside as
                                    ".update-swap.failed", so it is reported once (the log says so when it cannot
                                    be) */
    UPDATE_RECOVER_LEFT = 5,     /* the record or its folder is not the running user's own: nothing is touched */
};
int update_recover_install(const char *project_folder);
/* The program's first step: an install cut short in the project folder
 * (update_project_folder) is taken up; a record in the executable's
 * folder, its parent or its grandparent that is not the project's is named
 * and left as it is. When the program file itself changed, the program
 * starts again as it now is (argv). */
void update_recover_at_start(char **argv);

/* The updater's work folder, "qs-update-<version>-XXXXXX" in the temporary
 * folder, private; its path in out. Returns the descriptor that holds its
 * lock, kept open while the updater runs: only once the updater is gone may
 * update_remove_dead_work_folders take the folder. -1 when it cannot be
 * made (errno). */
int update_make_work_folder(const char *version, char *out, size_t size);
/* Removes the work folders in the temporary folder that updaters of the
 * running user left when they did not finish: made by
 * update_make_work_folder and no longer held, by the rule of
 * file_remove_dead_temp_folder. Another user's, a live updater's, a link
 * and any other folder of such a name are left. Says on stderr what it
 * removed and what it could not remove whole. */
void update_remove_dead_work_folders(void);

/* update.ini's folder (the executable's); tests point it elsewhere. */
const char *update_ini_path(void);

#ifdef __cplusplus
}
#endif

#endif
