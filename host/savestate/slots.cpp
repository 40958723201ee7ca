// State slots: their file names, the folders they live in, and the slot
// command the hotkeys, the browser and the game run use.
#include "host/savestate/savestate.h"
#include "host/savestate/savestate_internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/services.h"
#include "base/text/text.h"

using namespace vendrel::savestate;

namespace {

// Turns a slot number into a file path and runs the save or load on it. savestate_slot_command
// first creates the folders, then formats the path from the folder texts held here and the title's
// prefix or id, and hands it to the state writer or loader. A path that does not fit its buffer
// stops the command, so no shortened name reaches the disk. A refused slot file can be moved aside
// through rename_to_free_name, which tries numbered names until one is free.
char g_saves[SAVESTATE_PATH_SIZE] = "saves";
char g_quick[SAVESTATE_PATH_SIZE] = "";

// Formats into out; a text that does not fit is refused, never cut.
bool format(char *out, size_t size, const char *fmt, ...) VENDREL_PRINTF(3, 4);
bool format(char *out, size_t size, const char *fmt, ...)
{
    if (!out || size == 0)
        return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out, size, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs without its terminator, so n equal to size
    // is already one too many: in a 128-byte buffer 127 characters fit and 128 are refused.
    if (n < 0 || (size_t)n >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool set_text(char *slot, const char *text)
{
    // A refused text leaves the previous folder in force. An empty text passes, which is how the
    // quick folder is turned off.
    if (!text || std::strlen(text) >= SAVESTATE_PATH_SIZE)
        return false;
    std::memcpy(slot, text, std::strlen(text) + 1);
    return true;
}

// "saves" first when the folder sits inside it, then the folder itself.
void ensure(const char *folder)
{
    // mkdir creates one level only, so the parent has to exist first. The results are not looked
    // at, because a folder that already exists also makes mkdir fail.
    if (std::strncmp(folder, "saves/", 6) == 0 || std::strncmp(folder, "saves\\", 6) == 0)
        ::mkdir("saves", 0777);
    ::mkdir(folder, 0777);
}

// rename that never replaces: 0 moved, else the errno (EEXIST: taken).
int rename_new(const char *from, const char *to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes mean the kernel or file system lacks the flag. Another errno, EEXIST
    // included, is the real answer and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: the name is checked first.
    if (!file_is_absent(to))
        return EEXIST;
    return std::rename(from, to) == 0 ? 0 : errno;
}

} // namespace

namespace vendrel::savestate {

bool rename_to_free_name(const char *from, const char *path, const char *suffix, char *out, size_t size)
{
    for (int n = 1; n <= 999; n++) {
        // The 16 spare bytes hold the longest ending in use: ".refused-999" is 12 characters, so a
        // 127-character path still fits with its terminator.
        char name[SAVESTATE_PATH_SIZE + 16];
        const bool fits = n == 1 ? format(name, sizeof name, "%s%s", path, suffix)
                                 : format(name, sizeof name, "%s%s-%d", path, suffix, n);
        // The name must also fit the caller's buffer. This is tested before the move, so a file
        // that was moved can have its new name reported.
        if (!fits || std::strlen(name) >= size) {
            format(out, size, "%s", "the new name does not fit");
            return false;
        }
        const int err = rename_new(from, name);
        if (err == 0) {
            format(out, size, "%s", name);
            return true;
        }
        // Only a taken name is worth another try; an error such as a missing source does not
        // depend on the number.
        if (err != EEXIST) {
            format(out, size, "%s", std::strerror(err));
            return false;
        }
    }
    format(out, size, "%s", "every name for it is taken");
    return false;
}

} // namespace vendrel::savestate

extern "C" {

const char *saves_folder(void) { return g_saves; }
const char *saves_quick_folder(void) { return g_quick; }
int saves_set_folder(const char *folder) { return set_text(g_saves, folder) ? 1 : 0; }
int saves_set_quick_folder(const char *folder) { return set_text(g_quick, folder) ? 1 : 0; }

void saves_ensure_dirs(void)
{
    ensure(g_saves);
    if (g_quick[0] && std::strcmp(g_quick, g_saves) != 0)
        ensure(g_quick);
}

int savestate_slot_path(int slot, char *buffer, size_t size)
{
    const game_info *g = title();
    const char *prefix = g && g->save_prefix ? g->save_prefix : nullptr;
    // An empty id counts as none, while an empty prefix is used as it stands and still wins over
    // the id.
    const char *id = g && g->id && g->id[0] ? g->id : nullptr;
    bool ok;
    if (slot == SAVESTATE_QUICK_SLOT) {
        const char *folder = g_quick[0] ? g_quick : g_saves;
        if (prefix)
            ok = format(buffer, size, "%s/%squick.sav", folder, prefix);
        else if (id)
            ok = format(buffer, size, "%s/%s_quick.sav", folder, id);
        else
            ok = format(buffer, size, "%s/quick.sav", folder);
    } else if (prefix) {
        // For slot 3 in "saves", prefix "abc_" gives "saves/abc_3.sav", id "abc" gives
        // "saves/abc_save3.sav", and neither gives "saves/save3.sav".
        ok = format(buffer, size, "%s/%s%d.sav", g_saves, prefix, slot);
    } else if (id) {
        ok = format(buffer, size, "%s/%s_save%d.sav", g_saves, id, slot);
    } else {
        ok = format(buffer, size, "%s/save%d.sav", g_saves, slot);
    }
    return ok ? 1 : 0;
}

int savestate_slot_command(int op, int slot)
{
    saves_ensure_dirs();
    char path[SAVESTATE_PATH_SIZE];
    const bool save = op == 1;
    if (!savestate_slot_path(slot, path, sizeof path)) {
        host_log("savestate: the path of slot %d does not fit; nothing done", slot);
        if (save)
            return 0;
        // A load falls through to the shared refusal report below, which prints this reason; path
        // is then the empty text that the failed format left.
        set_load_error("save state refused: the slot's file name is too long");
    } else {
        std::printf("*** %s slot %d: %s\n", save ? "Saving" : "Loading", slot, path);
        std::fflush(stdout);
        host_log("savestate %s: %s", save ? "save" : "load", path);
        if (save)
            return savestate_write_file(path) ? 1 : 0;
        // An empty slot is told apart here, before the loader runs, so that it returns -1 and is
        // not reported as a refusal.
        if (file_is_absent(path))
            return -1;
        // The load itself asks the title whether it may happen now.
        if (savestate_load_file(path))
            return 1;
    }
    // A refusal is no load: the player sees why, and so does the log.
    std::printf("*** Slot %d not loaded (%s)\n", slot, savestate_last_error());
    std::fflush(stdout);
    host_log("savestate load refused: %s: %s", path, savestate_last_error());
    return 0;
}

int savestate_keep_refused(const char *path, char *kept, size_t size)
{
    if (!kept || size == 0)
        return 0;
    if (!path || !*path) {
        format(kept, size, "%s", "no file name");
        return 0;
    }
    return rename_to_free_name(path, path, ".refused", kept, size) ? 1 : 0;
}

} // extern "C"
