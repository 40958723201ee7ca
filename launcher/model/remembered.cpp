// The remembered selections (rom.cfg, disc.cfg, bios.cfg) and the small file
// routines the model's file actions use.
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"

#include "base/os/os.h"
#include "base/text/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace launcher_detail;

namespace {

// Room for a folder of 511 characters, a slash, a name of 587 and the end mark. Longer results are
// refused, because a cut path would name another file.
constexpr size_t k_file_name_limit = 1100;

// A name that is a path of its own is used as it is, never put in a folder.
bool own_path(const char *name)
{
    // A drive prefix counts even without a separator: "c:x" is a path of its own, while "c:" alone
    // is not.
    return std::strchr(name, '/') || std::strchr(name, '\\') || (std::strlen(name) > 2 && name[1] == ':');
}

// The first line of a remembered file, accepted only when it names a file
// that opens.
bool read_accepted(const char *file, char *out, size_t size)
{
    FILE *f = file_open_read(file, nullptr);
    if (!f)
        return false;
    char line[1024] = "";
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got)
        return false;
    char *nl = std::strchr(line, '\n');
    if (nl)
        *nl = '\0';
    // Strips the carriage return too, so a remembered file with Windows line ends still yields a
    // usable path.
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = '\0';
    if (!n || !file_opens(line))
        return false;
    copy_cut(out, size, line);
    return true;
}

const char *content_file_name(const launcher_host_config &host)
{
    return empty(host.remembered_rom_file) ? "rom.cfg" : host.remembered_rom_file;
}

// The folder part of a path: the text before its last separator.
size_t folder_length(const char *path)
{
    // Returns 0 both without a separator and when the only one comes first. "/out/game.bin" gives
    // 4, the length of "/out".
    size_t cut = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\')
            cut = i;
    return cut;
}

} // namespace

extern "C" {

// Writes the folder of the running program, without a closing separator. On failure out is left
// untouched.
int exe_folder(char *out, size_t size)
{
    char exe[1024];
    if (!os_exe_path(exe, sizeof exe) || std::strlen(exe) > 259)
        return 0;
    // The last backslash is looked for first, and a slash only if there is none. A program
    // directly under the root leaves an empty folder yet still succeeds, which is why some callers
    // also test folder[0].
    char *cut = std::strrchr(exe, '\\');
    if (!cut)
        cut = std::strrchr(exe, '/');
    if (!cut)
        return 0;
    *cut = '\0';
    if (!out || std::strlen(exe) >= size)
        return 0;
    std::memcpy(out, exe, std::strlen(exe) + 1);
    return 1;
}

// Tries the name as given, then the same name beside the program. The second attempt is skipped
// for a name that is already a path.
int remembered_path_read(const char *name, char *out, size_t size)
{
    if (empty(name))
        return 0;
    if (read_accepted(name, out, size))
        return 1;
    char folder[512];
    if (!exe_folder(folder, sizeof folder) || !folder[0] || own_path(name))
        return 0;
    char file[k_file_name_limit];
    if (std::snprintf(file, sizeof file, "%s/%s", folder, name) >= static_cast<int>(sizeof file))
        return 0;
    return read_accepted(file, out, size) ? 1 : 0;
}

int remembered_content_load(const launcher_host_config *host, const char *current_path, char *out, size_t size)
{
    // Content that still opens needs no replacement, so 0 here means nothing was loaded and out is
    // unchanged.
    if (file_opens(current_path))
        return 0;
    // The host's own file name comes first, then "rom.cfg", then "disc.cfg". The comparisons use
    // the base name without regard to case, so a file already tried under one of these names is
    // not sought again.
    const char *name = host ? content_file_name(*host) : "rom.cfg";
    if (remembered_path_read(name, out, size))
        return 1;
    if (!equal_nocase(base_name(name), "rom.cfg") && remembered_path_read("rom.cfg", out, size))
        return 1;
    if (!equal_nocase(base_name(name), "disc.cfg"))
        return remembered_path_read("disc.cfg", out, size);
    return 0;
}

// With a null folder the name is used as it stands, relative or not. An empty path means there is
// no selection, and the remembered file is removed so that an old choice does not return at the
// next load.
void remembered_path_write(const char *folder, const char *name, const char *path)
{
    if (empty(name))
        return;
    char file[k_file_name_limit];
    int n;
    if (folder) {
        size_t len = std::strlen(folder);
        // Adds a slash only where one is missing: "saves" and "saves/" both give "saves/rom.cfg".
        bool slash = len && folder[len - 1] != '/' && folder[len - 1] != '\\';
        n = std::snprintf(file, sizeof file, "%s%s%s", folder, slash ? "/" : "", name);
    } else {
        n = std::snprintf(file, sizeof file, "%s", name);
    }
    if (n < 0 || n >= static_cast<int>(sizeof file))
        return;
    if (empty(path)) {
        std::remove(file);
        return;
    }
    // Through "<file>.tmp" and a rename, so a full disk never leaves half a path.
    char line[LAUNCHER_PATH_SIZE * 9 + 2];
    int len = std::snprintf(line, sizeof line, "%s\n", path);
    if (len > 0 && len < static_cast<int>(sizeof line))
        file_write_replace(file, line, static_cast<size_t>(len));
}

// Writes the content, disc and BIOS selections to the current folder, the program's folder and the
// output's folder, unless the host remembers selections itself. The host's callback is told in
// both cases.
void remembered_selections_save(launcher_model *model)
{
    if (!model)
        return;
    const launcher_host_config &host = model->host;
    const char *content = model->content_path[0] ? model->content_path : nullptr;
    // Null when the host uses no BIOS or none is chosen, which makes write_all remove bios.cfg.
    const char *bios = host.uses_bios && model->working_settings.bios_path[0] ? model->working_settings.bios_path
                                                                                : nullptr;
    int discs = model->disc_count;
    const char *disc_names[LAUNCHER_MAX_DISCS] = {};
    for (int i = 0; i < discs && i < LAUNCHER_MAX_DISCS; ++i)
        disc_names[i] = model_disc_path(model, i);

    char joined[4160] = "";
    // A single disc, or a list that cannot be used, leaves disc.cfg with just the content path.
    const char *disc_text = content;
    if (discs > 1) {
        bool fits = true;
        size_t len = 0;
        for (int i = 0; i < discs; ++i) {
            size_t add = std::strlen(disc_names[i]);
            // The 2 keeps room for the line break and the end mark. A list that does not fit is
            // dropped whole, so disc.cfg does not hold part of a set.
            if (add + len + 2 > 4159) {
                fits = false;
                break;
            }
            // One path per line with the first disc on top, because read_accepted looks at the
            // first line only.
            if (i)
                joined[len++] = '\n';
            std::memcpy(joined + len, disc_names[i], add + 1);
            len += add;
        }
        if (fits && model_discs_found(model) > 0)
            disc_text = joined;
    }

    if (!host.remembers_selections) {
        const char *name = content_file_name(host);
        auto write_all = [&](const char *folder) {
            remembered_path_write(folder, name, content);
            remembered_path_write(folder, "disc.cfg", disc_text);
            remembered_path_write(folder, "bios.cfg", bios);
        };
        write_all(nullptr);
        char folder[512];
        if (exe_folder(folder, sizeof folder))
            write_all(folder);
        if (model->output_path[0]) {
            size_t cut = folder_length(model->output_path);
            // A length of 0 means the output path has no folder to write to, and 1024 or more
            // would not fit out_folder with its end mark.
            if (cut > 0 && cut < 1024) {
                char out_folder[1024];
                std::memcpy(out_folder, model->output_path, cut);
                out_folder[cut] = '\0';
                write_all(out_folder);
            }
        }
    }

    // Only one callback runs: the one for disc sets when there are several discs, otherwise the
    // one for single content. Missing paths are passed as empty texts, not null.
    if (discs > 1 && host.remember_discs_callback) {
        host.remember_discs_callback(host.remember_context, disc_names, discs < 8 ? discs : 8, bios ? bios : "");
    } else if (host.remember_callback) {
        host.remember_callback(host.remember_context, content ? content : "", bios ? bios : "");
    }
}

// Remembers a single content file right away, without the wider save. Hosts with code generation,
// disc sets, disc consoles and files that do not open are left out.
void remembered_content_commit(launcher_model *model)
{
    if (!model)
        return;
    const launcher_host_config &host = model->host;
    if (host.codegen_available || model->disc_count > 1 || (model->console && model->console->disc_based) ||
        !file_opens(model->content_path))
        return;
    bool has_requirement = host.has_expected_crc32 || host.accepted_sha256_count > 0 ||
                           host.accepted_sha1_count > 0 || model_has_accepted_dump(model);
    // Where hashes are known, only verified content is remembered, so a wrong file does not come
    // back at the next start.
    if (has_requirement && !(model->content_selected && model->content_verdict == CONTENT_VERDICT_VERIFIED))
        return;
    char full[1024];
    // Stored as a full path so that it still opens when the launcher is started from another
    // folder.
    if (!os_full_path(model->content_path, full, sizeof full))
        return;
    const char *name = content_file_name(host);
    remembered_path_write(nullptr, name, full);
    char folder[512];
    // The second copy goes beside the program, where remembered_path_read looks next. A name that
    // is its own path was already written by the call above.
    if (exe_folder(folder, sizeof folder) && folder[0] && !own_path(name)) {
        char file[k_file_name_limit];
        if (std::snprintf(file, sizeof file, "%s/%s", folder, name) < static_cast<int>(sizeof file))
            remembered_path_write(nullptr, file, full);
    }
}

// Copies into a file that must not exist yet: a destination already present makes the call fail
// and is left as it was. Returns 1 only when the data was written, synced and closed without
// error.
int file_copy(const char *source, const char *destination)
{
    if (empty(source) || empty(destination))
        return 0;
    FILE *in = file_open_read(source, nullptr);
    if (!in)
        return 0;
    // A new file of its own: never written through a link or into a FIFO
    // left under the name (callers clear their temporary first).
    const int out_fd = ::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *out = out_fd >= 0 ? ::fdopen(out_fd, "wb") : nullptr;
    // When fdopen fails, no stream owns the descriptor, so it must be closed by hand.
    if (out_fd >= 0 && !out)
        ::close(out_fd);
    if (!out) {
        std::fclose(in);
        return 0;
    }
    char block[8192];
    int ok = 1;
    for (;;) {
        size_t got = std::fread(block, 1, sizeof block, in);
        if (got == 0) {
            // A read error is a failure, not the end of the file.
            if (std::ferror(in))
                ok = 0;
            break;
        }
        if (std::fwrite(block, 1, got, out) != got) {
            ok = 0;
            break;
        }
    }
    std::fclose(in);
    // On disk before the caller renames the copy into place.
    if (ok && (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0))
        ok = 0;
    // Closing can still report a write error, so its result counts as well.
    if (std::fclose(out) != 0)
        ok = 0;
    if (!ok)
        std::remove(destination); // a partial copy is worse than none
    return ok;
}

// Reads a whole file into memory. On success the caller owns the buffer and releases it with free;
// once the arguments pass, a failure leaves a null pointer and size 0.
int launcher_read_file(const char *path, uint8_t **out, size_t *out_size)
{
    if (!out || !out_size || empty(path))
        return 0;
    *out = nullptr;
    *out_size = 0;
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return 0;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return 0;
    }
    long long length = ftello(f);
    // The limit is checked before allocating, so an oversized file costs no memory. The seek back
    // to the start is needed before reading.
    if (length < 0 || static_cast<unsigned long long>(length) > LAUNCHER_READ_LIMIT || std::fseek(f, 0, SEEK_SET)) {
        std::fclose(f);
        return 0;
    }
    size_t n = static_cast<size_t>(length);
    // An empty file asks for one byte, since malloc(0) may return null and would look like a
    // failure. The reported size is still 0.
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    if (!buffer) {
        std::fclose(f);
        return 0;
    }
    size_t got = std::fread(buffer, 1, n, f);
    std::fclose(f);
    // A file that became shorter after it was measured counts as a failure, so the caller gets no
    // buffer with an unfilled end.
    if (got != n) {
        std::free(buffer);
        return 0;
    }
    *out = buffer;
    *out_size = n;
    return 1;
}

// Copies name to out and swaps the number after each match of word. Returns the number of swaps; 0
// means no match or too little room, so out should be used only after a positive result.
int file_name_renumber(const char *name, const char *word, int spaced, int number, int new_number, char *out,
                       size_t size)
{
    if (!name || !word || !out || !size)
        return 0;
    // A needle longer than its 23 characters would be a cut one, matching a
    // word without its number: it matches nothing.
    char needle[24];
    const int formed = std::snprintf(needle, sizeof needle, "%s%s%d", word, spaced ? " " : "", number);
    const bool whole = formed > 0 && (size_t)formed < sizeof needle;
    const size_t needle_len = whole ? (size_t)formed : 0;
    const size_t word_len = std::strlen(word);
    const size_t prefix_len = word_len + (spaced ? 1 : 0); // word and blank
    char replacement[16];
    std::snprintf(replacement, sizeof replacement, "%d", new_number);

    size_t o = 0;
    int count = 0;
    auto put = [&](const char *text, size_t n) {
        // Using >= keeps one byte free for the end mark written after the loop.
        if (o + n >= size)
            return false;
        std::memcpy(out + o, text, n);
        o += n;
        return true;
    };
    for (size_t i = 0; name[i];) {
        bool match = whole && std::strlen(name + i) >= needle_len;
        // The word is compared without regard to case; the blank and the digits must match
        // exactly.
        for (size_t k = 0; match && k < needle_len; ++k)
            match = k < word_len ? fold(name[i + k]) == fold(needle[k]) : name[i + k] == needle[k];
        // A digit right after the match means a longer number, so "disc1" is not found in
        // "disc12".
        if (match && !(name[i + needle_len] >= '0' && name[i + needle_len] <= '9')) {
            // The prefix is taken from name, not from word, which keeps its case: "DISC 1" becomes
            // "DISC 2".
            if (!put(name + i, prefix_len) || !put(replacement, std::strlen(replacement)))
                return 0;
            i += needle_len;
            ++count;
            continue;
        }
        if (!put(name + i, 1))
            return 0;
        ++i;
    }
    out[o] = '\0';
    return count;
}

} // extern "C"
