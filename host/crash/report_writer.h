// The crash report's text writer: fixed buffers and write(2) only, so the
// signal handlers can use it. Numbers are formatted here, not by stdio.
#ifndef VENDREL_HOST_CRASH_REPORT_WRITER_H
#define VENDREL_HOST_CRASH_REPORT_WRITER_H

#include <stddef.h>
#include <stdint.h>

namespace vendrel::crash {

class report_writer {
public:
    explicit report_writer(int fd) : fd_(fd) {}
    ~report_writer() { flush(); }
    report_writer(const report_writer &) = delete;
    report_writer &operator=(const report_writer &) = delete;

    void text(const char *s);
    void bytes(const char *s, size_t n);
    void u64(uint64_t v);
    void i64(int64_t v);
    // The JSON escaping rule, cut at the first byte that would leave fewer
    // than 6 bytes of the field's budget.
    void escaped(const char *s, size_t budget);
    void flush();
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
    size_t len_ = 0;
    char buf_[16384];
};

// Decimal digits of v into out (at least 21 bytes); returns the length.
size_t format_u64(char *out, uint64_t v);
// "%Y%m%d_%H%M%S" (or "%Y-%m-%dT%H:%M:%SZ" when iso) of the current UTC
// time; "unknown" ("?") when the clock cannot be read.
void utc_stamp(char *out, size_t size, bool iso);
// Appends src to dst (size bytes in all), always terminated.
void append(char *dst, size_t size, const char *src);

} // namespace vendrel::crash

#endif
