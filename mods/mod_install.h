// Installed packages on disk: installing a .snesmod archive into
// packages/<id>/<version>, rebuilding the catalogue from that tree, and the
// file-system services the mod runtime reads and lists through.
#ifndef VENDREL_MODS_MOD_INSTALL_H
#define VENDREL_MODS_MOD_INSTALL_H

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "mods/mod_records.h"

// The engine-owned package that every successful scan adds.
inline constexpr const char *kCoveragePackageId = "vendrel.diagnostics.coverage";
inline constexpr const char *kCoveragePackageVersion = "1.0.0";
inline constexpr const char *kCoverageEngineOwnedMessage =
    "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";

mod_package mod_builtin_coverage_package(const mod_runtime &runtime);

// Unpacks the archive into a ".staging-<ticks>" folder in the mods root,
// validates it as the scan would, and moves it to packages/<id>/<version>.
bool mod_install_archive(const std::filesystem::path &mods_root, const std::filesystem::path &archive,
                         std::string &out_id, std::string &out_version, std::string *error, bool replace);

// Rebuilds runtime.installed from mods_root/packages.
bool mod_scan_packages(mod_runtime &runtime, std::string *error);

// The folder's entries (files and folders alike) as folder / name, in the
// order the file system reports them.
std::vector<std::filesystem::path> mod_list_directory(const std::filesystem::path &folder, std::error_code &ec);

// The form of a path that the file services take without a length limit: on
// this platform the absolute, lexically normalised path.
std::filesystem::path mod_extended_path(const std::filesystem::path &path);

// True when `target`, normalised, lies strictly below `base`, normalised.
bool mod_path_is_inside(const std::filesystem::path &base, const std::filesystem::path &target);

// The folders an install writes into or a removal deletes, as the file
// system resolves them, all lie below the root: a link planted at packages/
// or at a package's folder must not carry the change out of the mods root.
// A folder not there yet resolves through its parent.
bool mod_path_resolves_inside(const std::filesystem::path &root, std::initializer_list<std::filesystem::path> folders);

#endif
