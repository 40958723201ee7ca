// File-system services of the mod runtime: the path form it opens files
// through, folder listings and the containment test for deletes and moves.
#include "mods/mod_install.h"

namespace fs = std::filesystem;

fs::path mod_extended_path(const fs::path &path) {
    if (path.empty())
        return path;
    // No length-limited path form exists here; what remains of the extended
    // form is that it is absolute and lexically normalised.
    return fs::absolute(path).lexically_normal();
}

std::vector<fs::path> mod_list_directory(const fs::path &folder, std::error_code &ec) {
    std::vector<fs::path> entries;
    ec.clear();
    fs::directory_iterator it(mod_extended_path(folder), ec);
    if (ec)
        return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return entries;
        entries.push_back(folder / it->path().filename());
    }
    return entries;
}

bool mod_path_is_inside(const fs::path &base, const fs::path &target) {
    const fs::path b = mod_extended_path(base);
    const fs::path t = mod_extended_path(target);
    auto bi = b.begin(), be = b.end();
    auto ti = t.begin(), te = t.end();
    // A trailing separator leaves an empty last element; it names no folder.
    if (bi != be && std::prev(be)->empty())
        --be;
    for (; bi != be; ++bi, ++ti)
        if (ti == te || *ti != *bi)
            return false;
    for (; ti != te; ++ti)
        if (!ti->empty() && *ti != "." && *ti != "..")
            return true;
    return false;
}

bool mod_path_resolves_inside(const fs::path &root, std::initializer_list<fs::path> folders) {
    std::error_code ec;
    const fs::path real_root = fs::weakly_canonical(mod_extended_path(root), ec);
    if (ec)
        return false;
    for (const fs::path &folder : folders) {
        const fs::path real = fs::weakly_canonical(mod_extended_path(folder), ec);
        if (ec || !mod_path_is_inside(real_root, real))
            return false;
    }
    return true;
}
