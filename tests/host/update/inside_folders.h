// Folders inside a game folder that other users may write, as the update
// tests give them away: an access list entry for another user on vendrel/,
// vendrel/base/text open to all, vendrel/base owned by another user. Each
// case is made on a project holding vendrel/base/text and undone when its
// guard ends, so the next case starts from the player's own tree.
#pragma once

#include "tests/support/access_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace inside_folders {

enum kind { ACCESS_LIST, OPEN_TO_ALL, ANOTHER_OWNER };

struct row {
    const char *name;
    kind how;
    const char *folder; // inside the project
    const char *why;    // what the update says of it
};

inline const row kRows[] = {
    {"an access list entry for another user on vendrel", ACCESS_LIST, "vendrel",
     "other users may write the folder vendrel"},
    {"vendrel/base/text open to all", OPEN_TO_ALL, "vendrel/base/text",
     "other users may write the folder vendrel/base/text"},
    {"vendrel/base owned by another user", ANOTHER_OWNER, "vendrel/base",
     "the folder vendrel/base belongs to another user"},
};

inline uid_t another_user() { return ::geteuid() == 65534 ? 65533u : 65534u; }

// The row's folder given away while it lives; skip says why it could not
// be here (the case is then left out).
class given_away {
public:
    given_away(const std::filesystem::path &project, const row &r) : path_(project / r.folder)
    {
        if (::lstat(path_.c_str(), &before_) != 0) {
            skip = path_.string() + " is missing";
            return;
        }
        made_ = true;
        if (r.how == ACCESS_LIST) {
            const std::string acl = test_access_list::with_named_user(another_user(), 7);
            if (::setxattr(path_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                skip = std::string("no access list can be set here (") + std::strerror(errno) + ")";
        } else if (r.how == OPEN_TO_ALL) {
            ::chmod(path_.c_str(), 0777);
        } else if (::geteuid() != 0) {
            skip = "only root can give a folder to another user";
        } else if (::lchown(path_.c_str(), another_user(), (gid_t)-1) != 0) {
            skip = std::string("the folder cannot be given away (") + std::strerror(errno) + ")";
        }
    }
    ~given_away()
    {
        if (!made_)
            return;
        ::removexattr(path_.c_str(), "system.posix_acl_access");
        ::lchown(path_.c_str(), before_.st_uid, before_.st_gid);
        ::chmod(path_.c_str(), before_.st_mode & 07777);
    }
    given_away(const given_away &) = delete;
    given_away &operator=(const given_away &) = delete;

    std::string skip;

private:
    std::filesystem::path path_;
    struct stat before_ {};
    bool made_ = false;
};

// Runs check(row) with each row's folder given away in turn; a row that
// cannot be made here is said and left out.
template <typename Check>
void each_given_away(const std::filesystem::path &project, Check check)
{
    for (const row &r : kRows) {
        SCOPED_TRACE(r.name);
        const given_away away(project, r);
        if (!away.skip.empty()) {
            std::printf("skipped \"%s\": %s\n", r.name, away.skip.c_str());
            continue;
        }
        check(r);
    }
}

} // namespace inside_folders
