// The updater's work folder in the temporary folder, and the removal of
// those left there by updaters that did not finish (killed, a power cut):
// each holds the whole downloaded archive and what it unpacked.
#include "host/update/update.h"
#include "base/os/os.h"
#include "base/text/text.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kWorkPrefix[] = "qs-update-";
// mkdtemp's part of the name.
const size_t kUniqueChars = 6;

// "qs-update-<version>-XXXXXX", as update_make_work_folder names them.
bool work_folder_name(const char *name)
{
    const size_t prefix = sizeof kWorkPrefix - 1;
    if (std::strncmp(name, kWorkPrefix, prefix) != 0)
        return false;
    const std::string rest = name + prefix;
    const size_t dash = rest.rfind('-');
    if (dash == std::string::npos || rest.size() - dash - 1 != kUniqueChars)
        return false;
    for (size_t i = dash + 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return update_parse_version(rest.substr(0, dash).c_str()) != 0;
}

} // namespace

extern "C" int update_make_work_folder(const char *version, char *out, size_t size)
{
    char tmp[4096];
    if (!out || update_parse_version(version) == 0 || !os_temp_dir(tmp, sizeof tmp)) {
        errno = EINVAL;
        return -1;
    }
    std::string path = std::string(tmp) + "/" + kWorkPrefix + version + "-XXXXXX";
    if (path.size() >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int lock = file_make_temp_folder(path.data());
    if (lock >= 0)
        std::memcpy(out, path.c_str(), path.size() + 1);
    return lock;
}

extern "C" void update_remove_dead_work_folders(void)
{
    char tmp[4096];
    if (!os_temp_dir(tmp, sizeof tmp))
        return;
    DIR *dir = opendir(tmp);
    if (!dir)
        return;
    // Listed first, so that the removals do not disturb the listing.
    std::vector<std::string> names;
    while (const struct dirent *e = readdir(dir))
        if (work_folder_name(e->d_name))
            names.emplace_back(e->d_name);
    for (const std::string &name : names) {
        const int removed = file_remove_dead_temp_folder(dirfd(dir), name.c_str());
        if (removed > 0)
            std::fprintf(stderr, "[update] removed %s/%s, the work folder of an updater that did not finish\n", tmp,
                         name.c_str());
        else if (removed < 0)
            std::fprintf(stderr,
                         "[update] %s/%s, the work folder of an updater that did not finish, could not be removed "
                         "whole (%s)\n",
                         tmp, name.c_str(), std::strerror(errno));
    }
    closedir(dir);
}
