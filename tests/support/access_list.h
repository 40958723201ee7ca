// A POSIX access list as the kernel keeps it in the
// "system.posix_acl_access" attribute, for tests that give a file or folder
// to another user by an access list rather than by its mode: the owner rwx,
// one named user with perm, the owning group r-x, a mask of rwx (so the
// mode's group bits show rwx), others r-x.
#ifndef VENDREL_TESTS_SUPPORT_ACCESS_LIST_H
#define VENDREL_TESTS_SUPPORT_ACCESS_LIST_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace test_access_list {

inline std::string with_named_user(uid_t named, unsigned perm)
{
    std::string out;
    const auto word = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    word(2, 4); // version
    const struct {
        unsigned tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 7, 0xffffffffu}, {0x02, perm, named}, {0x04, 5, 0xffffffffu},
                   {0x10, 7, 0xffffffffu}, {0x20, 5, 0xffffffffu}};
    for (const auto &e : entries) {
        word(e.tag, 2);
        word(e.perm, 2);
        word(e.id, 4);
    }
    return out;
}

} // namespace test_access_list

#endif
