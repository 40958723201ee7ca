/*
 * Collects report text in a fixed buffer and hands it to a file descriptor when the buffer fills,
 * on flush() or at destruction. Text, numbers and escaped strings all pass through bytes(), which
 * alone fills the buffer. The first failed write is remembered for the writer's lifetime and later
 * output is dropped, so callers can write on and ask failed() at the end. The free functions
 * format into the caller's arrays instead.
 */
#include "host/crash/report_writer.h"

#include <cstring>
#include <time.h>
#include <unistd.h>

namespace vendrel::crash {

void report_writer::flush()
{
    const char *p = buf_;
    size_t left = len_;
    while (left && !failed_) {
        ssize_t n = write(fd_, p, left);
        if (n <= 0) {
            failed_ = true;
            break;
        }
        // A write may take only part of the data, so the loop goes on from the first unwritten
        // byte.
        p += n;
        left -= (size_t)n;
    }
    // Emptied after a failure too: bytes() relies on flush() making room, or its loop would never
    // end.
    len_ = 0;
}

void report_writer::bytes(const char *s, size_t n)
{
    while (n) {
        if (len_ == sizeof buf_)
            flush();
        size_t room = sizeof buf_ - len_;
        size_t take = n < room ? n : room;
        std::memcpy(buf_ + len_, s, take);
        len_ += take;
        s += take;
        n -= take;
    }
}

void report_writer::text(const char *s) { bytes(s, std::strlen(s)); }

size_t format_u64(char *out, uint64_t v)
{
    char rev[24];
    size_t n = 0;
    // Runs at least once, so 0 gives "0"; digits come out lowest first and are reversed below.
    do {
        rev[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; ++i)
        out[i] = rev[n - 1 - i];
    out[n] = '\0';
    return n;
}

void report_writer::u64(uint64_t v)
{
    char digits[24];
    bytes(digits, format_u64(digits, v));
}

void report_writer::i64(int64_t v)
{
    if (v < 0) {
        text("-");
        // Negating as unsigned keeps the lowest value defined: INT64_MIN becomes
        // 9223372036854775808.
        u64(0 - (uint64_t)v);
    } else {
        u64((uint64_t)v);
    }
}

void report_writer::escaped(const char *s, size_t budget)
{
    if (!s)
        return;
    size_t used = 0;
    for (; *s; ++s) {
        const unsigned char c = (unsigned char)*s;
        char esc[8];
        size_t n = 0;
        switch (c) {
        case '\\': esc[0] = '\\'; esc[1] = '\\'; n = 2; break;
        case '"': esc[0] = '\\'; esc[1] = '"'; n = 2; break;
        case '\n': esc[0] = '\\'; esc[1] = 'n'; n = 2; break;
        case '\r': esc[0] = '\\'; esc[1] = 'r'; n = 2; break;
        case '\t': esc[0] = '\\'; esc[1] = 't'; n = 2; break;
        default:
            if (c < 32) {
                static const char hex[] = "0123456789abcdef";
                std::memcpy(esc, "\\u00", 4);
                esc[4] = hex[c >> 4];
                esc[5] = hex[c & 15];
                n = 6;
            } else {
                esc[0] = (char)c;
                n = 1;
            }
        }
        // Checked before writing, so an escape is never split. With a budget of 8, two plain
        // characters pass (1 + 1 + 6 = 8) and a third stops the loop.
        if (used + n + 6 > budget)
            break;
        bytes(esc, n);
        used += n;
    }
}

void append(char *dst, size_t size, const char *src)
{
    size_t len = std::strlen(dst);
    // Keeps one byte for the terminator; what doesn't fit is cut silently.
    while (*src && len + 1 < size)
        dst[len++] = *src++;
    dst[len] = '\0';
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t &y, unsigned &m, unsigned &d)
{
    // Counts from 0000-03-01, which puts the leap day at the end of a year. Day 0 becomes 719468:
    // era 4, yoe 369, doy 306, mp 10, hence 1 January; January and February then add one to 1969,
    // giving 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = (int64_t)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

void two(char *out, size_t &pos, unsigned v)
{
    out[pos++] = (char)('0' + v / 10 % 10);
    out[pos++] = (char)('0' + v % 10);
}

} // namespace

void utc_stamp(char *out, size_t size, bool iso)
{
    timespec now{};
    // The ISO form needs 21 bytes with its terminator; a smaller size than 24 leaves out
    // untouched.
    if (size < 24)
        return;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) {
        std::strcpy(out, iso ? "?" : "unknown");
        return;
    }
    const int64_t secs = now.tv_sec;
    int64_t y;
    unsigned mo, d;
    civil_from_days(secs / 86400, y, mo, d);
    const unsigned sod = (unsigned)(secs % 86400);
    size_t pos = 0;
    const unsigned year = (unsigned)y;
    two(out, pos, year / 100);
    two(out, pos, year % 100);
    if (iso)
        out[pos++] = '-';
    two(out, pos, mo);
    if (iso)
        out[pos++] = '-';
    two(out, pos, d);
    out[pos++] = iso ? 'T' : '_';
    two(out, pos, sod / 3600);
    if (iso)
        out[pos++] = ':';
    two(out, pos, sod / 60 % 60);
    if (iso)
        out[pos++] = ':';
    two(out, pos, sod % 60);
    if (iso)
        out[pos++] = 'Z';
    out[pos] = '\0';
}

} // namespace vendrel::crash
