// The groups of this machine as tests of "no other user may write it" need
// them, read from the passwd and group databases: whether the running user
// has a private group (its primary group, no other user's primary group,
// naming no member but the user), and a group that holds another user.
#ifndef VENDREL_TESTS_SUPPORT_GROUPS_H
#define VENDREL_TESTS_SUPPORT_GROUPS_H

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace test_groups {

// Why the running user's primary group is not its own alone, for a skip
// message; "" when it is.
inline std::string why_no_private_group()
{
    const passwd *me = ::getpwuid(::geteuid());
    if (!me)
        return "the running user (uid " + std::to_string(::geteuid()) + ") is in no passwd entry";
    const std::string name = me->pw_name;
    const gid_t gid = me->pw_gid;
    const group *g = ::getgrgid(gid);
    if (!g)
        return name + "'s primary group " + std::to_string(gid) + " is in no group entry";
    const std::string group_name = g->gr_name;
    for (char **m = g->gr_mem; m && *m; ++m)
        if (name != *m)
            return name + "'s primary group " + group_name + " also lists " + *m;
    std::string other;
    ::setpwent();
    while (const passwd *p = ::getpwent())
        if (p->pw_gid == gid && p->pw_uid != ::geteuid()) {
            other = p->pw_name;
            break;
        }
    ::endpwent();
    if (!other.empty())
        return name + "'s primary group " + group_name + " is also " + other + "'s";
    return "";
}

// A group that holds a user other than the running one, and that user's
// name; gid -1 when there is none the running user may give a file to (its
// own primary group, or any group when root).
struct shared {
    long gid = -1;
    std::string holder;
};

inline shared shared_group()
{
    shared found;
    const passwd *me = ::getpwuid(::geteuid());
    const gid_t mine = me ? me->pw_gid : ::getegid();
    const std::string my_name = me ? me->pw_name : "";
    const bool root = ::geteuid() == 0;
    ::setpwent();
    while (const passwd *p = ::getpwent())
        if (p->pw_uid != ::geteuid() && (p->pw_gid == mine || (root && found.gid < 0))) {
            found = {(long)p->pw_gid, p->pw_name};
            if (p->pw_gid == mine)
                break;
        }
    ::endpwent();
    if (found.gid >= 0)
        return found;
    ::setgrent();
    while (const group *g = found.gid < 0 ? ::getgrent() : nullptr)
        if (root || g->gr_gid == mine)
            for (char **m = g->gr_mem; m && *m && found.gid < 0; ++m)
                if (my_name != *m)
                    found = {(long)g->gr_gid, *m};
    ::endgrent();
    return found;
}

} // namespace test_groups

#endif
