// Battery saves: the cartridge's SRAM in "<saves>/save.srm". A write never
// leaves the file half-written or absent: the new contents go to ".tmp"
// (flushed and synced), the old file is copied to ".bak" (through a
// temporary of its own, replacing whatever stands under that name, never
// writing through a link), and only then is ".tmp" renamed over the target.
// A backup that cannot be made costs the backup, never the new save.
// A save.srm that is there but cannot be read is never written over: the
// run did not start from it, and it may be the player's only copy.
#include "base/text/text.h"
#include "host/savestate/savestate.h"
#include "host/savestate/savestate_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace vendrel::savestate;

namespace {

int g_inject_step;
int g_inject_mode;

bool injected_failure(int step) { return g_inject_step == step && g_inject_mode == 1; }
bool injected_stop(int step) { return g_inject_step == step && g_inject_mode == 2; }

bool sram_present() { return g_sram && g_sram_size > 0; }

// Set by the load when save.srm was there but could not be read.
bool g_unread;

bool readable(const char *path)
{
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// The first cap bytes of path (all of it when shorter); whole is the file's
// own size. False when it cannot be opened or read.
bool read_start(const char *path, uint64_t cap, std::vector<uint8_t> &out, uint64_t &whole)
{
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return false;
    struct stat st;
    bool ok = ::fstat(::fileno(f), &st) == 0;
    whole = ok ? (uint64_t)st.st_size : 0;
    out.resize((size_t)std::min(whole, cap));
    ok = ok && std::fread(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Writes the temporary for target (exclusive, never through a link),
// flushed, synced and closed; its name goes to tmp. False on any failure,
// with nothing left behind and the system's error code in err.
bool write_synced(const char *target, const void *data, size_t size, std::string &tmp, int &err)
{
    char name[4096];
    errno = 0;
    int fd = file_create_temp(target, name, sizeof name);
    if (fd < 0) {
        err = errno;
        return false;
    }
    tmp = name;
    FILE *f = ::fdopen(fd, "wb");
    if (!f) {
        err = errno;
        ::close(fd);
        std::remove(name);
        return false;
    }
    // The first failing step's code: a full disk shows at the write, the
    // flush or the sync, depending on the buffering.
    err = 0;
    const auto step = [&err](bool done) {
        if (!done && !err)
            err = errno ? errno : EIO;
        return done;
    };
    bool ok = step(size == 0 || std::fwrite(data, 1, size, f) == size);
    ok = step(std::fflush(f) == 0) && ok;
    ok = step(::fsync(::fileno(f)) == 0) && ok;
    ok = step(std::fclose(f) == 0) && ok;
    if (!ok)
        std::remove(name);
    return ok;
}

bool current_name(char *out, size_t size)
{
    const int n = std::snprintf(out, size, "%s/save.srm", saves_folder());
    return n >= 0 && (size_t)n < size;
}

// Publishes data at path; the previous generation kept in ".bak" is at most
// keep bytes of the old file, so a planted huge file is never read whole.
// 0 when the new contents could not be put in place (the old file stays),
// with why holding the reason.
int publish(const char *path, const void *data, size_t size, uint64_t keep, std::string &why)
{
    why.clear();
    if (!path || !*path || (!data && size > 0))
        return 0;
    const std::string bak = std::string(path) + ".bak";
    std::string tmp = std::string(path) + ".tmp";

    int err = 0;
    if (injected_failure(1) || !write_synced(path, data, size, tmp, err)) {
        std::fprintf(stderr, "Unable to write %s\n", tmp.c_str());
        why = err ? std::strerror(err) : "it cannot be written";
        return 0;
    }
    if (injected_stop(1))
        return 0;

    // The previous generation is copied, not moved, so the target is there
    // at every moment. Without it the new contents still go in place: the
    // player keeps what was just saved, and is told the backup is not kept.
    std::string backup_lost;
    if (readable(path)) {
        std::vector<uint8_t> old;
        uint64_t whole = 0;
        if (injected_failure(2))
            backup_lost = "it cannot be written";
        else if (!read_start(path, keep, old, whole))
            backup_lost = "the previous save cannot be read";
        // A link under the ".bak" name is replaced, never written through.
        else if (!file_write_own(bak.c_str(), old.data(), old.size()))
            backup_lost = file_last_problem();
        if (!backup_lost.empty())
            std::fprintf(stderr, "Unable to rotate %s to %s\n", path, bak.c_str());
        else if (whole > old.size())
            std::fprintf(stderr, "[saves] %s is %llu bytes; only its first %llu are kept in %s\n", path,
                         (unsigned long long)whole, (unsigned long long)old.size(), bak.c_str());
    }
    if (injected_stop(2))
        return 0;

    errno = 0;
    if (injected_failure(3) || std::rename(tmp.c_str(), path) != 0) {
        err = errno;
        std::fprintf(stderr, "Unable to publish %s\n", path);
        std::remove(tmp.c_str());
        why = err ? std::strerror(err) : "it cannot be put in place";
        return 0;
    }
    if (!backup_lost.empty())
        std::fprintf(stderr, "[saves] %s holds the new save, but the one before it could not be kept as %s: %s\n",
                     path, bak.c_str(), backup_lost.c_str());
    if (injected_stop(3))
        return 0;
    return 1;
}

// The run goes on without the file, and says so once, at the start.
void hold_unreadable(const char *path, const char *why)
{
    g_unread = true;
    std::fprintf(stderr,
                 "[saves] %s cannot be read: %s; the game starts without it and the file is kept as it is "
                 "(this run's save goes beside it)\n",
                 path, why && *why ? why : "it cannot be read");
}

// This run's SRAM under a name of its own beside the held file ("<path>.new",
// "<path>.new-2", ...), never over another file. 1 when it is there.
int write_beside(const char *path)
{
    std::string tmp, why;
    int err = 0;
    char kept[SAVESTATE_PATH_SIZE + 32] = "";
    if (!write_synced(path, g_sram, (size_t)g_sram_size, tmp, err))
        why = err ? std::strerror(err) : "it cannot be written";
    else if (!rename_to_free_name(tmp.c_str(), path, ".new", kept, sizeof kept)) {
        why = kept;
        std::remove(tmp.c_str());
    }
    if (why.empty()) {
        std::fprintf(stderr, "[saves] this run's save is %s; %s, which this run could not read, is left as it was\n",
                     kept, path);
        return 1;
    }
    std::fprintf(stderr, "[saves] this run's save was not kept (%s); %s, which this run could not read, is left as "
                         "it was\n",
                 why.c_str(), path);
    return 0;
}

} // namespace

extern "C" {

void saves_publish_inject(int step, int mode)
{
    g_inject_step = step;
    g_inject_mode = step ? mode : 0;
}

int saves_publish_file(const char *path, const void *data, size_t size)
{
    std::string why;
    return publish(path, data, size, FILE_READ_MAX_SIZE, why);
}

void saves_load_sram(void)
{
    g_unread = false;
    if (!sram_present())
        return;
    char current[SAVESTATE_PATH_SIZE];
    if (!current_name(current, sizeof current)) {
        std::fprintf(stderr, "Error reading %s/save.srm\n", saves_folder());
        return;
    }

    // The older layout named the file after the title; it is copied once
    // through the same publish path and left where it was. Only into a
    // name nothing holds: a current file that cannot be read is still one.
    const game_info *g = title();
    if (g && g->id && g->id[0] && std::strcmp(saves_folder(), "saves") == 0 && file_is_absent(current)) {
        char legacy[64];
        const int n = std::snprintf(legacy, sizeof legacy, "saves/%s.srm", g->id);
        std::vector<uint8_t> bytes;
        uint64_t whole = 0;
        if (n >= 0 && (size_t)n < sizeof legacy && std::strcmp(legacy, current) != 0 &&
            read_start(legacy, UINT64_MAX, bytes, whole)) {
            saves_ensure_dirs();
            if (saves_publish_file(current, bytes.data(), bytes.size()))
                std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, current);
        }
    }

    // Without the file the SRAM keeps what it holds: the publish never
    // leaves it missing, so a missing one was deleted on purpose.
    FILE *f = file_open_read(current, nullptr);
    if (!f) {
        if (!file_is_absent(current))
            hold_unreadable(current, file_last_problem());
        return;
    }
    const size_t want = (size_t)g_sram_size;
    if (std::fread(g_sram, 1, want, f) != want) {
        if (std::ferror(f))
            hold_unreadable(current, std::strerror(errno ? errno : EIO));
        else
            std::fprintf(stderr, "Error reading %s\n", current);
    }
    std::fclose(f);
}

int saves_write_sram(void)
{
    if (!sram_present())
        return 1;
    saves_ensure_dirs();
    char current[SAVESTATE_PATH_SIZE];
    if (!current_name(current, sizeof current))
        return 0;
    // Also a file that became unreadable during the run: replacing it
    // would keep no copy of it.
    if (g_unread || (!file_is_absent(current) && !readable(current)))
        return write_beside(current);
    // The old file's bytes past the SRAM's size are none of the game's.
    std::string why;
    if (publish(current, g_sram, (size_t)g_sram_size, (uint64_t)g_sram_size, why))
        return 1;
    if (why.empty()) // stopped by the test hook, as if the process had ended
        return 0;
    // The player's progress of this run is lost: said in words, with where
    // the save they still have is.
    if (readable(current))
        std::fprintf(stderr, "[saves] this run's save was not kept (%s); the last one is still %s\n", why.c_str(),
                     current);
    else
        std::fprintf(stderr, "[saves] this run's save was not kept (%s); there is no earlier save in %s\n",
                     why.c_str(), saves_folder());
    return 0;
}

} // extern "C"
