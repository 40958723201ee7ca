// Small text helpers of the ROM check: hex digests, case-blind comparison
// and a message builder that cuts at the caller's buffer size.
#ifndef VENDREL_HOST_ROM_ROM_TEXT_H
#define VENDREL_HOST_ROM_ROM_TEXT_H

#include <cstddef>
#include <cstdint>

namespace vendrel::rom_detail {

// Writes 2n lowercase hex digits and a NUL.
void hex_lower(const uint8_t *bytes, size_t n, char *out);

// ASCII case-blind equality; null equals nothing.
bool equals_ignore_case(const char *a, const char *b);

inline bool empty(const char *s) { return !s || !*s; }

// Appends formatted text to a fixed buffer, always NUL-terminated, cutting
// what does not fit. A null or zero-sized buffer takes nothing.
class TextOut {
public:
    TextOut(char *buf, size_t size) : buf_(buf), size_(buf ? size : 0) {
        if (size_)
            buf_[0] = '\0';
    }
    bool present() const { return size_ != 0; }
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    char *buf_;
    size_t size_;
    size_t len_ = 0;
};

} // namespace vendrel::rom_detail

#endif
