// The ROM files the model writes for the player: the patched copy kept in
// the cache and played in place of the ROM, and the MSU-1 copy beside it.
// Both are published whole: written to a temporary beside the final name,
// flushed, then renamed over it, so a failure never leaves half a ROM and
// never costs the previous file.
#include "launcher/hash/launcher_hash.h"
#include "launcher/model/model.h"
#include "launcher/model/model_internal.h"
#include "launcher/patch/launcher_patch.h"

#include "base/text/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace launcher_detail;

namespace {

// Outcomes of publish_file. None of the three failures replaces the file at the final name; each
// caller gives one failure its own message and handles the rest under default.
enum Publish { PUBLISHED, CANNOT_CREATE, SHORT_WRITE, CANNOT_RENAME };

// SHORT_WRITE also covers a failed fsync or close, not just missing bytes. A size of 0 skips the
// write loop and publishes an empty file.
Publish publish_file(const char *path, const uint8_t *data, size_t size)
{
    char tmp[LAUNCHER_PATH_SIZE + 96];
    int fd = file_create_temp(path, tmp, sizeof tmp);
    if (fd < 0)
        return CANNOT_CREATE;
    bool ok = true;
    // One write may take fewer bytes than asked. With size 10 and a first write of 6, the next
    // starts at data + 6 and asks for 4.
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        // A signal can interrupt a write before it moves any bytes. As done has not changed, the
        // same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since retrying without progress could loop forever.
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    if (ok)
        ok = ::fsync(fd) == 0;
    // This runs after a failed write as well, so the descriptor is not leaked, and a write error
    // reported only at close still stops the rename.
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tmp);
        return SHORT_WRITE;
    }
    // A rename replaces the old file in one step; deleting it first would
    // lose it whenever the rename then fails.
    if (std::rename(tmp, path) != 0) {
        ::unlink(tmp);
        return CANNOT_RENAME;
    }
    return PUBLISHED;
}

// Returns false so that model_apply_rom_patch can record the reason and return 0 in one statement.
bool fail(launcher_model *model, const char *message)
{
    copy_cut(model->rom_patch_status, message);
    return false;
}

// The extension of the file name's last '.', or "" when it has none.
const char *extension_of(const char *path)
{
    // Searching only the base name keeps a dot in a folder out of it: "/roms.v2/game" has no
    // extension.
    const char *dot = std::strrchr(base_name(path), '.');
    return dot ? dot : "";
}

// Owns the three buffers and frees them on every return path. They must come from malloc, and the
// struct must not be copied, or the same memory would be freed twice.
struct Buffers {
    uint8_t *rom = nullptr, *patch = nullptr, *patched = nullptr;
    ~Buffers()
    {
        std::free(rom);
        std::free(patch);
        std::free(patched);
    }
};

} // namespace

extern "C" {

// Returns 1 when the launch can go ahead, with or without a patch, and 0 on failure. For a
// non-null model, a failure leaves its reason in rom_patch_status.
int model_apply_rom_patch(launcher_model *model)
{
    if (!model)
        return 0;
    launcher_settings &s = model->working_settings;
    // Having no patch to apply is a success. The results of an earlier patch are cleared so that
    // launch_path no longer names a patched copy.
    if (!model->host.rom_patch_offered || !s.rom_patch_enabled) {
        model->launch_path[0] = '\0';
        model->rom_patch_sha1[0] = '\0';
        copy_cut(s.rom_patch_source_path, model->content_path);
        s.rom_patch_output_sha1[0] = '\0';
        s.rom_patch_output_crc32[0] = '\0';
        return 1;
    }
    // The SHA-1 text is required as well as the verdict because it becomes part of the cache
    // file's name.
    if (!model->content_selected || model->content_verdict != CONTENT_VERDICT_VERIFIED || !model->content_sha1_hex[0])
        return fail(model, "The source ROM must verify before applying a patch.");
    if (!s.rom_patch_path[0] || empty(model->host.rom_patch_cache_dir))
        return fail(model, "Patch file or cache directory is unavailable.");

    Buffers b;
    size_t rom_size = 0, patch_size = 0, patched_size = 0;
    if (!launcher_read_file(model->content_path, &b.rom, &rom_size) ||
        !launcher_read_file(s.rom_patch_path, &b.patch, &patch_size))
        return fail(model, "Could not read the source ROM or patch file.");
    if (!rom_patch_apply(b.rom, rom_size, b.patch, patch_size, &b.patched, &patched_size))
        return fail(model, "Patch rejected: wrong source, invalid data, or checksum failure.");

    uint8_t digest[20];
    // Forty hex digits for a SHA-1 and eight for a CRC-32, each with a terminator.
    char patch_sha1[41], patched_sha1[41], patched_crc32[9];
    launcher_sha1(b.patch, patch_size, digest);
    launcher_sha1_hex(digest, patch_sha1);
    launcher_sha1(b.patched, patched_size, digest);
    launcher_sha1_hex(digest, patched_sha1);
    const char *expected = model->host.rom_patch_expected_sha1;
    // Without an expected digest any patch release is accepted. The check comes before publishing,
    // so a mismatched result never reaches the cache.
    if (!empty(expected) && !equal_nocase(expected, patched_sha1))
        return fail(model, "This executable was built for a different patch release.");
    std::snprintf(patched_crc32, sizeof patched_crc32, "%08x", launcher_crc32(b.patched, patched_size));

    const char *folder = model->host.rom_patch_cache_dir;
    size_t folder_len = std::strlen(folder);
    // The folder was checked to be non-empty above, so folder_len - 1 is a valid index.
    bool slash = folder[folder_len - 1] != '/' && folder[folder_len - 1] != '\\';
    const char *ext = extension_of(model->content_path);
    // The length includes the dot. "game.sfc" keeps ".sfc", while a missing or overlong extension
    // becomes ".rom".
    if (!ext[0] || std::strlen(ext) > 12)
        ext = ".rom";
    char cache[1200];
    // Both digests are in the name, so another ROM or another patch gets its own file, while the
    // same pair replaces its earlier copy.
    int n = std::snprintf(cache, sizeof cache, "%s%s%s-%s%s", folder, slash ? "/" : "", model->content_sha1_hex,
                          patch_sha1, ext);
    // snprintf returns the full length even when it cuts the text, so this catches that too. 511
    // characters pass and 512 are refused.
    if (n < 0 || n > 511 || n + 4 > 519)
        return fail(model, "The patched-ROM cache path is too long.");

    switch (publish_file(cache, b.patched, patched_size)) {
    case PUBLISHED:
        break;
    case CANNOT_RENAME:
        return fail(model, "Could not publish the patched-ROM cache.");
    default:
        return fail(model, "Could not write the patched-ROM cache.");
    }
    // The results are stored only after publishing succeeded, so launch_path is never set to a
    // file that was not fully written.
    copy_cut(model->launch_path, cache);
    copy_cut(model->rom_patch_sha1, patched_sha1);
    copy_cut(s.rom_patch_output_sha1, patched_sha1);
    copy_cut(s.rom_patch_output_crc32, patched_crc32);
    copy_cut(s.rom_patch_source_path, model->content_path);
    copy_cut(model->rom_patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

// Forgets the chosen patch as well as its results. Cached copies on disk are left alone.
void model_clear_rom_patch(launcher_model *model)
{
    if (!model)
        return;
    launcher_settings &s = model->working_settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
    s.rom_patch_source_path[0] = '\0';
    s.rom_patch_output_sha1[0] = '\0';
    s.rom_patch_output_crc32[0] = '\0';
    model->launch_path[0] = '\0';
    model->rom_patch_status[0] = '\0';
    model->rom_patch_sha1[0] = '\0';
}

// Failures are only logged to stderr; the selected content stays and the offer is not marked as
// handled.
void model_write_msu1_patched_rom(launcher_model *model)
{
    if (!model || !model->msu1_patch_offer || !model->content_selected || empty(model->host.msu1_patch_path))
        return;
    Buffers b;
    size_t rom_size = 0, patch_size = 0, patched_size = 0;
    if (!launcher_read_file(model->content_path, &b.rom, &rom_size) ||
        !launcher_read_file(model->host.msu1_patch_path, &b.patch, &patch_size))
        return;
    if (!ips_patch_apply(b.rom, rom_size, b.patch, patch_size, &b.patched, &patched_size)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", model->host.msu1_patch_path);
        return;
    }
    const char *path = model->content_path;
    const char *name = base_name(path);
    const char *dot = std::strrchr(name, '.');
    // name points into path, so the difference is the folder's length with its separator.
    int folder_len = static_cast<int>(name - path);
    int stem_len = static_cast<int>(dot ? dot - name : static_cast<long>(std::strlen(name)));
    char out[600];
    // "/roms/Game.sfc" has a folder length of 6 and a stem length of 4, giving
    // "/roms/Game.msu1.sfc". A name without a dot just gains ".msu1".
    int n = std::snprintf(out, sizeof out, "%.*s%.*s.msu1%s", folder_len, path, stem_len, name, dot ? dot : "");
    if (n < 0 || n >= static_cast<int>(sizeof out)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", out);
        return;
    }
    switch (publish_file(out, b.patched, patched_size)) {
    case PUBLISHED:
        std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
        // Set before the new selection, so model_select_content already sees the offer as handled.
        model->msu1_patch_offer_handled = 1;
        model_select_content(model, out);
        break;
    case SHORT_WRITE:
        std::fprintf(stderr, "launcher: short write to %s\n", out);
        break;
    default:
        std::fprintf(stderr, "launcher: cannot write %s\n", out);
        break;
    }
}

} // extern "C"
