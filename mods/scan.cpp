// The package scan: rebuilds the installed catalogue from
// packages/<id>/<version>/manifest.toml and adds the built-in package.
#include "mods/mod_install.h"

#include "mods/mod_manifest.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace {

// Writes the message only when the caller passed somewhere to put it. The result is false either
// way, so a failing path can report and leave in one return statement.
bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

// A status query that follows links; absence is an answer. An entry whose
// status cannot be had (a loop of links, a name the system refuses) is
// skipped with its reason: one broken entry must not hide every package.
fs::file_status entry_status(const fs::path &path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        std::fprintf(stderr, "mods: skipped %s: %s\n", path.string().c_str(), ec.message().c_str());
    // After a failed query the status is of a type that is neither folder nor regular file, so
    // both helpers below answer false and the scan moves on.
    return status;
}

bool is_folder(const fs::path &path) { return fs::is_directory(entry_status(path)); }

bool is_regular(const fs::path &path) { return fs::is_regular_file(entry_status(path)); }

} // namespace

// Built in memory, with no manifest read and no folder set. Its single target comes from target_id
// and expected_sha256, so the runtime must hold both before a scan.
mod_package mod_builtin_coverage_package(const mod_runtime &runtime) {
    mod_package package;
    package.engine_owned = true;
    package.format_version = 1;
    package.id = kCoveragePackageId;
    package.version = kCoveragePackageVersion;
    package.name = "Developer diagnostics";
    package.author = "vendrel";
    package.description = "Local diagnostics shared by every SNES game.";
    package.targets.push_back({runtime.target_id, runtime.expected_sha256});
    mod_feature capture;
    capture.id = "capture";
    capture.name = "Coverage Capture";
    capture.group = "Developer";
    capture.description = "Record interpreted code and AOT candidates to local files. Checkpoints are saved "
                          "automatically during play and on exit.";
    package.features.push_back(std::move(capture));
    return package;
}

// Clears the catalogue first and fills it as it goes. A false return therefore leaves it with just
// the packages accepted before the failure and without the built-in one.
bool mod_scan_packages(mod_runtime &runtime, std::string *error) {
    runtime.installed.clear();
    const fs::path packages = runtime.mods_root / "packages";
    std::error_code ec;
    // Lets a first run list an empty folder instead of failing; a folder that already exists is no
    // error here.
    fs::create_directories(mod_extended_path(packages), ec);
    if (ec)
        return fail(error, "cannot create mods directory: " + ec.message());

    std::vector<fs::path> ids = mod_list_directory(packages, ec);
    if (ec)
        return fail(error, "cannot scan mods directory: " + ec.message());
    for (const fs::path &id_folder : ids) {
        if (!is_folder(id_folder))
            continue;
        std::vector<fs::path> versions = mod_list_directory(id_folder, ec);
        if (ec)
            return fail(error, "cannot scan mods directory: " + ec.message());
        for (const fs::path &version_folder : versions) {
            if (!is_folder(version_folder))
                continue;
            // A version folder without a regular manifest.toml is passed over, while a manifest
            // that exists but does not parse ends the whole scan.
            const fs::path manifest = version_folder / "manifest.toml";
            if (!is_regular(manifest))
                continue;
            mod_package package;
            if (!mod_parse_manifest(manifest, package, error)) {
                // Named, so the player knows which installed package to fix.
                if (error && error->rfind("cannot open manifest", 0) != 0 &&
                    error->rfind("cannot read manifest", 0) != 0)
                    *error = manifest.string() + ": " + *error;
                return false;
            }
            // packages/foo/1.0 must declare id foo and version 1.0. The catalogue is keyed by the
            // declared pair, so this also keeps two folders from claiming the same entry.
            if (id_folder.filename().string() != package.id || version_folder.filename().string() != package.version)
                return fail(error, "package directory does not match manifest: " + manifest.string());
            if (package.id == kCoveragePackageId)
                return fail(error, kCoverageEngineOwnedMessage);
            package.folder = version_folder;
            // The keys are separate copies, so the lookup does not depend on the package that the
            // next statement moves from.
            std::string id = package.id, version = package.version;
            runtime.installed[id][version] = std::move(package);
        }
    }
    // Folders using this id were refused above, so the built-in package is the sole entry under
    // it.
    runtime.installed[kCoveragePackageId][kCoveragePackageVersion] = mod_builtin_coverage_package(runtime);
    return true;
}
