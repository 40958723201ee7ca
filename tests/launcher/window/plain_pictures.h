// Picture files of one colour in their largest plain forms, for the size
// limits of the launcher's loader: a PNG stored without compression (8 or
// 16 bits a channel, RGBA, interlaced or not, IDAT in 8 KiB chunks as
// libpng writes them) and an uncompressed 32-bit TGA. Written as they are made, so a file of a
// hundred megabytes costs no memory.
#pragma once

#include "base/hash/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plain_pictures {

namespace fs = std::filesystem;

namespace detail {

inline void put32be(std::string &s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += (char)(v >> shift & 0xFF);
}

inline void chunk(std::ofstream &out, const char *type, const std::string &data)
{
    std::string head;
    put32be(head, (uint32_t)data.size());
    head.append(type, 4);
    uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
    crc = crc32_update(crc, data.data(), data.size()) ^ 0xFFFFFFFFu;
    std::string tail;
    put32be(tail, crc);
    out << head << data << tail;
}

// The zlib stream of stored blocks, cut into IDAT chunks of 8 KiB.
class stored_stream {
  public:
    stored_stream(std::ofstream &out, uint64_t raw_total) : out_(out), left_(raw_total) { idat_ += "\x78\x01"; }

    void raw(const std::string &bytes)
    {
        for (unsigned char c : bytes) {
            a_ += c;
            if (a_ >= 65521)
                a_ -= 65521;
            b_ += a_;
            if (b_ >= 65521)
                b_ -= 65521;
        }
        block_ += bytes;
        left_ -= bytes.size();
        while (block_.size() >= 65535 && !(block_.size() == 65535 && left_ == 0))
            emit_block(65535, false);
        if (left_ == 0) {
            emit_block(block_.size(), true);
            put32be(idat_, b_ << 16 | a_);
            flush(true);
        }
    }

  private:
    void emit_block(size_t n, bool last)
    {
        idat_ += (char)(last ? 1 : 0);
        idat_ += (char)(n & 0xFF);
        idat_ += (char)(n >> 8);
        idat_ += (char)(~n & 0xFF);
        idat_ += (char)(~n >> 8 & 0xFF);
        idat_.append(block_, 0, n);
        block_.erase(0, n);
        flush(false);
    }
    void flush(bool all)
    {
        size_t at = 0;
        while (idat_.size() - at >= 8192 || (all && at < idat_.size())) {
            const size_t n = std::min<size_t>(8192, idat_.size() - at);
            chunk(out_, "IDAT", idat_.substr(at, n));
            at += n;
        }
        idat_.erase(0, at);
    }

    std::ofstream &out_;
    uint64_t left_;
    std::string block_, idat_;
    uint32_t a_ = 1, b_ = 0;
};

} // namespace detail

// A w x h RGBA PNG of one colour at 8 or 16 bits a channel (a 16-bit
// channel holds the 8-bit value times 257, so it reads back as that value),
// interlaced (Adam7) when asked: its seven passes one after the other, each
// a picture of its own.
inline void stored_png(const fs::path &path, uint32_t w, uint32_t h, int depth, unsigned char r, unsigned char g,
                       unsigned char b, unsigned char a = 255, bool interlaced = false)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1A\n", 8);
    std::string ihdr;
    detail::put32be(ihdr, w);
    detail::put32be(ihdr, h);
    ihdr += (char)depth;
    ihdr += std::string("\x06\0\0", 3); // RGBA; deflate, adaptive filters
    ihdr += (char)(interlaced ? 1 : 0);
    detail::chunk(out, "IHDR", ihdr);
    const int channel_bytes = depth / 8;
    std::string pixel;
    for (unsigned char v : {r, g, b, a})
        pixel += std::string((size_t)channel_bytes, (char)v);
    // Each pass's size: its first column and row, and its steps.
    struct pass {
        uint32_t w, h;
    };
    std::vector<pass> passes;
    if (!interlaced) {
        passes.push_back({w, h});
    } else {
        const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
        const uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int i = 0; i < 7; ++i)
            passes.push_back({w > x0[i] ? (w - x0[i] + dx[i] - 1) / dx[i] : 0,
                              h > y0[i] ? (h - y0[i] + dy[i] - 1) / dy[i] : 0});
    }
    uint64_t total = 0;
    for (const pass &p : passes)
        if (p.w && p.h)
            total += (uint64_t)p.h * (1 + p.w * pixel.size());
    detail::stored_stream z(out, total);
    for (const pass &p : passes) {
        if (!p.w || !p.h)
            continue;
        std::string row(1, '\0'); // filter byte: none
        for (uint32_t x = 0; x < p.w; ++x)
            row += pixel;
        for (uint32_t y = 0; y < p.h; ++y)
            z.raw(row);
    }
    detail::chunk(out, "IEND", "");
    ASSERT_TRUE(out.good()) << path;
}

// A w x h uncompressed 32-bit TGA of one colour: 18 + w x h x 4 bytes.
inline void plain_tga(const fs::path &path, int w, int h, unsigned char r, unsigned char g, unsigned char b,
                      unsigned char a = 255)
{
    std::ofstream out(path, std::ios::binary);
    std::string head(18, '\0');
    head[2] = 2; // true colour, uncompressed
    head[12] = (char)(w & 0xFF);
    head[13] = (char)(w >> 8);
    head[14] = (char)(h & 0xFF);
    head[15] = (char)(h >> 8);
    head[16] = 32;
    head[17] = 0x28; // 8 alpha bits, top row first
    out << head;
    const char px[4] = {(char)b, (char)g, (char)r, (char)a};
    std::string row;
    for (int x = 0; x < w; ++x)
        row.append(px, 4);
    for (int y = 0; y < h; ++y)
        out << row;
    ASSERT_TRUE(out.good()) << path;
}

} // namespace plain_pictures
