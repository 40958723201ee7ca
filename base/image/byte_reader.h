// The image reader's own: a file's bytes read ahead in blocks, for the
// walks through a picture's structure (a JPEG's markers, a PNG's chunks),
// which take a few bytes at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace image_bytes {

class reader {
  public:
    explicit reader(FILE *f) : f_(f) {}
    reader(const reader &) = delete;
    reader &operator=(const reader &) = delete;

    // The next byte, or -1 at the end of the file.
    int next()
    {
        if (at_ == end_ && !refill())
            return -1;
        return buf_[at_++];
    }

    // Up to n bytes into to; fewer only at the end of the file.
    size_t read(unsigned char *to, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            if (at_ == end_ && !refill())
                break;
            const size_t k = std::min(n - got, end_ - at_);
            std::memcpy(to + got, buf_ + at_, k);
            at_ += k;
            got += k;
        }
        return got;
    }

    // Passes over n bytes; past the end is no error here (the next read
    // finds the end), a failed seek is.
    bool skip(unsigned long long n)
    {
        const size_t here = end_ - at_;
        if (n <= here) {
            at_ += n;
            return true;
        }
        n -= here;
        at_ = end_ = 0;
        return std::fseek(f_, (long)n, SEEK_CUR) == 0;
    }

  private:
    bool refill()
    {
        end_ = std::fread(buf_, 1, sizeof buf_, f_);
        at_ = 0;
        return end_ > 0;
    }

    FILE *f_;
    unsigned char buf_[65536];
    size_t at_ = 0, end_ = 0;
};

} // namespace image_bytes
