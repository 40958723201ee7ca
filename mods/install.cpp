// Installing a .snesmod archive: read, directory, root manifest, staging
// extraction, manifest check and the publishing move.
#include "mods/mod_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/os/os.h"
#include "mods/mod_archive.h"
#include "mods/mod_manifest.h"

namespace fs = std::filesystem;

namespace {

bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

// Deletes the staging folder on every path that does not publish it.
struct staging_guard {
    fs::path folder;
    bool armed = true;
    ~staging_guard() {
        if (armed) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};

// One file copied with the system's calls, so that a failure keeps its
// reason (a full disk says so) for the message; its permission bits go
// with it.
std::error_code copy_one_file(const fs::path &from, const fs::path &to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {errno, std::generic_category()};
    struct stat st = {};
    const int err = fstat(in, &st) == 0 ? os_copy_to_new_file(in, to.c_str(), st.st_mode, 0) : errno;
    ::close(in);
    return err ? std::error_code(err, std::generic_category()) : std::error_code();
}

// What the staging folder holds (folders and regular files only) copied
// into a folder of the same shape, each folder made here.
void copy_contents(const fs::path &from, const fs::path &to, std::error_code &ec) {
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            return;
        if (fs::is_directory(status)) {
            if (fs::create_directory(target, ec))
                copy_contents(it->path(), target, ec);
            else if (!ec)
                ec = std::make_error_code(std::errc::file_exists);
        } else if (fs::is_regular_file(status)) {
            ec = copy_one_file(it->path(), target);
        }
        if (ec)
            return;
    }
}

// A rename, falling back to copy-and-delete when the folders are on
// different volumes. A copy that fails part-way is taken away again: a half
// package would break the next scan and block a new install of its version.
// ec keeps the copy's own reason.
void move_folder(const fs::path &from, const fs::path &to, std::error_code &ec) {
    fs::rename(from, to, ec);
    if (ec != std::errc::cross_device_link)
        return;
    ec.clear();
    if (!fs::create_directory(to, ec)) {
        if (!ec) // made meanwhile by someone else: not ours to fill or take away
            ec = std::make_error_code(std::errc::file_exists);
        return;
    }
    copy_contents(from, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return;
    }
    fs::remove_all(from, ec);
}

bool has_root_manifest(const std::vector<zip_entry> &entries) {
    for (const zip_entry &entry : entries)
        if (!entry.directory && entry.name == "manifest.toml")
            return true;
    return false;
}

} // namespace

bool mod_install_archive(const fs::path &mods_root, const fs::path &archive, std::string &out_id,
                         std::string &out_version, std::string *error, bool replace) {
    if (archive.filename().extension() != ".snesmod")
        return fail(error, "SNES mod archives must use the .snesmod extension");

    std::vector<uint8_t> bytes;
    if (!mod_read_file_bytes(archive, bytes, error))
        return false;
    std::vector<zip_entry> entries;
    if (!zip_read_directory(bytes, entries, error))
        return false;
    if (!has_root_manifest(entries))
        return fail(error, "archive has no root manifest.toml");

    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    staging_guard staging{mods_root / (".staging-" + std::to_string(ticks))};
    if (!zip_extract_entries(bytes, entries, staging.folder, error))
        return false;
    bytes.clear();
    bytes.shrink_to_fit();

    mod_package package;
    // Named as the player's archive: the staging folder is gone by the
    // time the message is read.
    if (!mod_parse_manifest(staging.folder / "manifest.toml", package, error, (archive / "manifest.toml").string()))
        return false;
    // Refuse here what the scan right after would refuse, so one bad archive
    // can never leave the whole catalogue unreadable.
    if (package.id == kCoveragePackageId)
        return fail(error, kCoverageEngineOwnedMessage);

    const fs::path id_folder = mods_root / "packages" / package.id;
    const fs::path target = id_folder / package.version;
    if (!mod_path_is_inside(id_folder, target) || fs::path(package.version).filename() != package.version ||
        !mod_path_resolves_inside(mods_root, {mods_root / "packages", id_folder, target}))
        return fail(error, "cannot publish installed package: the target folder lies outside the mods root");

    std::error_code ec;
    fs::file_status status = fs::status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot test the installed package", target, ec);
    if (fs::exists(status)) {
        if (!replace)
            return fail(error, package.id + " " + package.version + " is already installed");
        fs::remove_all(target, ec);
        if (ec)
            return fail(error, "cannot replace the installed package: " + ec.message());
    }

    fs::create_directories(id_folder, ec);
    if (!ec)
        move_folder(staging.folder, target, ec);
    if (ec)
        return fail(error, "cannot publish installed package: " + ec.message());
    staging.armed = false;
    out_id = package.id;
    out_version = package.version;
    return true;
}
