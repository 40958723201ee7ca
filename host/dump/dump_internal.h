// File writing shared by the dump writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dump_detail {

// A file written through "<path>.tmp" and renamed over the path once it is
// complete; a failed write leaves nothing behind.
class out_file {
public:
    explicit out_file(const std::string &path);
    ~out_file();
    out_file(const out_file &) = delete;
    out_file &operator=(const out_file &) = delete;

    bool opened() const { return f_ != nullptr; }
    FILE *stream() { return f_; }
    void write(const void *data, size_t size);
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Closes and renames; true when the whole file landed.
    bool commit();
    // The system's error code of the first step that failed (0 when none
    // did), for saying why a file is missing.
    int error() const { return error_; }

private:
    void failed();

    std::string path_, tmp_;
    FILE *f_ = nullptr;
    bool ok_ = true;
    int error_ = 0;
};

// The whole file in one go.
bool write_whole(const std::string &path, const void *data, size_t size);

// Rows of 32-bit pixels (blue lowest) as a BMP: 32 bits top-down, or
// 24 bits bottom-up.
bool write_bmp32(out_file &f, const uint32_t *pixels, int row_bytes, int width, int height);
bool write_bmp24(out_file &f, const uint32_t *pixels, int row_bytes, int width, int height);

} // namespace dump_detail
