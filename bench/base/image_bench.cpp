// Decoding time and peak memory of pictures within every cap: plain ones
// next to files that cost a decoder far more than their picture (a PNG
// stream of 2 GiB of zeros, ones of empty deflate blocks, a baseline JPEG
// whose scan repeats to 64 scans, a progressive one of 63 refinement
// scans, one behind half a million Huffman tables), the largest plain
// pictures the pixel cap takes (16-bit interlaced ones among them; ones of
// a single column, the most rows a decode goes through one by one; one of
// a single row, the widest row it holds), and
// the dearest files the bounds let in (a 16-bit picture of Paeth rows of
// noise, a progressive JPEG of four components whose first scans code
// every coefficient three times over). Each case reports the peak of
// resident memory it added ("peak_MiB") and whether it decoded; the header
// case reads the header alone, as the cover gallery does before it
// decodes.
#include "base/image/image.h"
#include "tests/support/memory_cap.h"
#include "tests/support/test_pictures.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace test_pictures;

// The pictures, written once into a folder of their own that goes at exit
// (the path is never destroyed, so it outlives the exit handler).
const fs::path &folder()
{
    static const fs::path *const dir = [] {
        char tmpl[] = "/tmp/vendrel-image-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        const fs::path *d = new fs::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return d;
    }();
    return *dir;
}

// A PNG of that header over a stream of zeros, after the empty blocks given.
std::string zeros_png(uint32_t w, uint32_t h, int depth, int colour, bool interlaced, unsigned long fixed = 0,
                      unsigned long dynamic = 0)
{
    return png_file(w, h, depth, colour, interlaced,
                    zlib_zeros(png_inflated_size(w, h, depth, colour, interlaced), fixed, dynamic));
}

// 4096 x 4096 16-bit RGBA of noise, every row of the Paeth filter, stored.
std::string paeth_png()
{
    const std::vector<unsigned char> noise = noise_pixels(4096, 8192);
    std::string raw;
    raw.reserve(noise.size() + 4096);
    for (size_t y = 0; y < 4096; ++y) {
        raw += '\x04';
        raw.append(reinterpret_cast<const char *>(noise.data()) + y * 4096 * 8, 4096 * 8);
    }
    return png_file(4096, 4096, 16, 6, false, zlib_stored(raw));
}

fs::path picture(const char *name)
{
    const fs::path path = folder() / name;
    if (fs::exists(path))
        return path;
    const std::string which = name;
    if (which == "noise.png") {
        stbi_write_png(path.c_str(), 1024, 512, 4, noise_pixels(1024, 512).data(), 1024 * 4);
    } else if (which == "largest.png") {
        stbi_write_png(path.c_str(), 4096, 4096, 4, noise_pixels(4096, 4096).data(), 4096 * 4);
    } else if (which == "zeros.png") {
        write_bytes(path, png_file(1, 1, 8, 6, false, zlib_zeros(2ull << 30)));
    } else if (which == "blocks.png") {
        write_bytes(path, png_file(1, 1, 8, 6, false, zlib_empty_blocks(2000000, std::string("\0\1\2\3\4", 5))));
    } else if (which == "rgba16_interlaced.png") {
        write_bytes(path, zeros_png(1024, 16384, 16, 6, true));
    } else if (which == "thin.png") {
        write_bytes(path, zeros_png(1, 16777216, 8, 0, false));
    } else if (which == "thin_rgba16_interlaced.png") {
        write_bytes(path, zeros_png(1, 16777216, 16, 6, true));
    } else if (which == "row_rgba16.png") {
        write_bytes(path, zeros_png(16777216, 1, 16, 6, false));
    } else if (which == "thin_fixed_blocks.png") {
        write_bytes(path, zeros_png(1, 16777216, 8, 0, false, 33600000));
    } else if (which == "dynamic_blocks.png") {
        write_bytes(path, zeros_png(1024, 16384, 16, 6, true, 0, 323000));
    } else if (which == "paeth.png") {
        write_bytes(path, paeth_png());
    } else if (which == "one_scan.jpg") {
        write_bytes(path, sequential_jpeg(4096, 4096, 1, {{1}}));
    } else if (which == "64_scans.jpg") {
        write_bytes(path, sequential_jpeg(4096, 4096, 1, std::vector<std::vector<unsigned>>(64, {1})));
    } else if (which == "refinements.jpg") {
        write_bytes(path, progressive_jpeg(4096, 4096, 63));
    } else if (which == "tables.jpg") {
        write_bytes(path, behind_huffman_tables(sequential_jpeg(8, 8, 1, {{1}}), 500000));
    } else if (which == "cmyk_coded.jpg") {
        write_bytes(path, progressive_coded_jpeg(4096, 4096, 4, 3));
    }
    return path;
}

constexpr int kFormats = IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA;

void BM_decode(benchmark::State &state, const char *name)
{
    const fs::path path = picture(name);
    memory_cap::reset_peak();
    const long before = memory_cap::peak_kib();
    int decoded = 0;
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        int w = 0, h = 0;
        unsigned char *pixels = f ? image_decode_rgba(f, kFormats, 0, &w, &h) : nullptr;
        decoded = pixels != nullptr;
        image_pixels_free(pixels);
        if (f)
            std::fclose(f);
    }
    state.counters["decoded"] = decoded;
    state.counters["peak_MiB"] = (double)(memory_cap::peak_kib() - before) / 1024.0;
    state.counters["file_MiB"] = (double)fs::file_size(path) / (1 << 20);
}

void BM_header(benchmark::State &state, const char *name)
{
    const fs::path path = picture(name);
    int read = 0;
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        int w = 0, h = 0;
        read = f ? image_read_header(f, kFormats, &w, &h) != 0 : 0;
        if (f)
            std::fclose(f);
    }
    state.counters["read"] = read;
    state.counters["file_MiB"] = (double)fs::file_size(path) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_decode, noise_png_1024x512, "noise.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode, zeros_png_1x1, "zeros.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, empty_blocks_png_1x1, "blocks.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, noise_png_4096x4096, "largest.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, png_rgba16_interlaced_1024x16384, "rgba16_interlaced.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, png_1x16777216, "thin.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, png_rgba16_interlaced_1x16777216, "thin_rgba16_interlaced.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, png_rgba16_16777216x1, "row_rgba16.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, png_1x16777216_empty_fixed_blocks, "thin_fixed_blocks.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_decode, png_rgba16_interlaced_1024x16384_empty_dynamic_blocks, "dynamic_blocks.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, png_rgba16_4096x4096_paeth_noise, "paeth.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, baseline_jpeg_4096x4096, "one_scan.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode, baseline_jpeg_4096x4096_64_scans, "64_scans.jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, progressive_jpeg_4096x4096_63_refinements, "refinements.jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, jpeg_8x8_behind_500000_tables, "tables.jpg")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_header, jpeg_8x8_behind_500000_tables, "tables.jpg")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, progressive_cmyk_jpeg_4096x4096_coded_3_times, "cmyk_coded.jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
