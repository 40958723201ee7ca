/*
 * Compares and builds the text of the ROM check, folding ASCII letters by hand so the locale has
 * no effect, and appending piece by piece until the buffer is full.
 */
#include "host/rom/rom_text.h"
#include "base/text/text.h"

#include <cstdarg>
#include <cstdio>

namespace vendrel::rom_detail {

void hex_lower(const uint8_t *bytes, size_t n, char *out) { text_hex_lower(bytes, n, out); }

bool equals_ignore_case(const char *a, const char *b) {
    if (!a || !b)
        return false;
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

void TextOut::add(const char *fmt, ...) {
    if (len_ + 1 >= size_)
        return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf_ + len_, size_ - len_, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the uncut length: size 8, len_ 5 and n 10 would give 15, so len_ stops at
    // 7, on the NUL.
    len_ = (len_ + size_t(n) >= size_) ? size_ - 1 : len_ + size_t(n);
}

} // namespace vendrel::rom_detail
