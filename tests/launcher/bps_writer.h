// A BPS patch writer for the tests: the format's variable-length numbers and
// a patch around given actions with correct checksums.
#pragma once

#include "launcher/hash/launcher_hash.h"

#include <cstdint>
#include <vector>

namespace bps_writer {

using bytes = std::vector<uint8_t>;

inline void put_le32(bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put_number(bytes &out, uint64_t n)
{
    for (;;) {
        uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --n;
    }
}

// A BPS patch around the given actions, with correct checksums.
inline bytes bps(const bytes &source, const bytes &target, const bytes &actions, size_t metadata = 0)
{
    bytes p = {'B', 'P', 'S', '1'};
    put_number(p, source.size());
    put_number(p, target.size());
    put_number(p, metadata);
    p.insert(p.end(), metadata, 'm');
    p.insert(p.end(), actions.begin(), actions.end());
    put_le32(p, launcher_crc32(source.data(), source.size()));
    put_le32(p, launcher_crc32(target.data(), target.size()));
    put_le32(p, launcher_crc32(p.data(), p.size()));
    return p;
}

// A patch that writes the whole target as one literal run.
inline bytes bps_literal(const bytes &source, const bytes &target)
{
    bytes actions;
    if (!target.empty()) {
        put_number(actions, ((uint64_t)(target.size() - 1) << 2) | 1);
        actions.insert(actions.end(), target.begin(), target.end());
    }
    return bps(source, target, actions);
}

} // namespace bps_writer
