// Files through ".tmp" and a rename, and the BMP layouts.
#include "host/dump/dump.h"
#include "host/dump/dump_internal.h"

#include "base/text/text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

namespace dump_detail {

// Builds each file under a temporary name, so the final name appears only when the content is
// complete. The constructor opens the temporary, write and printf append to it and note failures,
// and commit closes it and renames it over the path; without a commit the destructor deletes it.
// The BMP writers send a header and rows through the same object and commit it themselves, so
// their callers only look at the result. An empty path opens nothing, and commit then returns
// false.
out_file::out_file(const std::string &path) : path_(path)
{
    if (path_.empty())
        return;
    // The shared exclusive temporary: a planted "<name>.tmp" link cannot
    // redirect the write.
    char tmp[4096];
    const int fd = file_create_temp(path_.c_str(), tmp, sizeof tmp);
    if (fd < 0) {
        failed();
        return;
    }
    tmp_ = tmp;
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
        // Recorded before close and remove, which could overwrite errno.
        failed();
        ::close(fd);
        std::remove(tmp);
    }
}

out_file::~out_file()
{
    if (f_) {
        std::fclose(f_);
        std::remove(tmp_.c_str());
    }
}

// Keeps the first error only, since later steps may fail as a consequence. EIO stands in when
// errno is 0, so error() is non-zero after a recorded failure.
void out_file::failed()
{
    ok_ = false;
    if (!error_)
        error_ = errno ? errno : EIO;
}

void out_file::write(const void *data, size_t size)
{
    if (f_ && size && std::fwrite(data, 1, size, f_) != size)
        failed();
}

void out_file::printf(const char *fmt, ...)
{
    if (!f_)
        return;
    va_list ap;
    va_start(ap, fmt);
    if (std::vfprintf(f_, fmt, ap) < 0)
        failed();
    va_end(ap);
}

bool out_file::commit()
{
    if (!f_)
        return false;
    // fclose flushes the buffered bytes, so a full disk may show up only here.
    if (std::fclose(f_) != 0)
        failed();
    // Cleared even when the close failed, or the destructor would close the stream a second time.
    f_ = nullptr;
    if (ok_ && std::rename(tmp_.c_str(), path_.c_str()) != 0)
        failed();
    if (!ok_)
        std::remove(tmp_.c_str());
    return ok_;
}

bool write_whole(const std::string &path, const void *data, size_t size)
{
    out_file f(path);
    f.write(data, size);
    return f.commit();
}

namespace {

void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Fields not set here stay 0 from the initialiser. The 54 bytes are a 14-byte file header and a
// 40-byte info header: 256 by 224 at 24 bits gives 172032 image bytes and a file size of 172086.
void write_header(out_file &f, int width, int height_field, int bits, uint32_t image_bytes)
{
    uint8_t h[54] = {'B', 'M'};
    put32(h + 2, 54 + image_bytes);
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, (uint32_t)width);
    put32(h + 22, (uint32_t)height_field);
    put16(h + 26, 1);
    put16(h + 28, (uint32_t)bits);
    put32(h + 34, image_bytes);
    f.write(h, sizeof h);
}

const uint32_t *row_at(const uint32_t *pixels, int row_bytes, int y)
{
    return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + (size_t)y * row_bytes);
}

} // namespace

bool write_bmp32(out_file &f, const uint32_t *pixels, int row_bytes, int width, int height)
{
    // A negative height in the header marks the rows as stored top-down.
    write_header(f, width, -height, 32, (uint32_t)width * (uint32_t)height * 4);
    std::vector<uint8_t> row((size_t)width * 4);
    for (int y = 0; y < height; ++y) {
        const uint32_t *src = row_at(pixels, row_bytes, y);
        for (int x = 0; x < width; ++x)
            put32(&row[(size_t)x * 4], src[x]);
        f.write(row.data(), row.size());
    }
    return f.commit();
}

bool write_bmp24(out_file &f, const uint32_t *pixels, int row_bytes, int width, int height)
{
    write_header(f, width, height, 24, (uint32_t)height * (uint32_t)width * 3);
    // No row padding is added: the 256 columns dump_picture passes make 768 bytes, already the
    // multiple of four that BMP rows need.
    std::vector<uint8_t> row((size_t)width * 3);
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t *src = row_at(pixels, row_bytes, y);
        for (int x = 0; x < width; ++x) {
            row[(size_t)x * 3] = (uint8_t)src[x];
            row[(size_t)x * 3 + 1] = (uint8_t)(src[x] >> 8);
            row[(size_t)x * 3 + 2] = (uint8_t)(src[x] >> 16);
        }
        f.write(row.data(), row.size());
    }
    return f.commit();
}

} // namespace dump_detail

extern "C" int bmp_write32(const char *path, const uint32_t *pixels, int width, int height)
{
    if (!path || !pixels || width < 1 || height < 1)
        return 0;
    dump_detail::out_file f(path);
    if (!f.opened())
        return 0;
    return dump_detail::write_bmp32(f, pixels, width * 4, width, height) ? 1 : 0;
}
