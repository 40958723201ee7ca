// Decoding time and peak memory of pictures within every cap: plain ones
// next to files of about their size that cost a decoder far more than
// their picture (a PNG stream of 2 GiB of zeros, one of 2,000,000 empty
// deflate blocks, a baseline JPEG whose scan repeats to 64 scans), and the
// largest plain PNG the pixel cap takes. Each case reports the peak of
// resident memory it added ("peak_MiB") and whether it decoded.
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
    } else if (which == "one_scan.jpg") {
        write_bytes(path, sequential_jpeg(4096, 4096, 1, {{1}}));
    } else if (which == "64_scans.jpg") {
        write_bytes(path, sequential_jpeg(4096, 4096, 1, std::vector<std::vector<unsigned>>(64, {1})));
    }
    return path;
}

void BM_decode(benchmark::State &state, const char *name)
{
    const fs::path path = picture(name);
    memory_cap::reset_peak();
    const long before = memory_cap::peak_kib();
    int decoded = 0;
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        int w = 0, h = 0;
        unsigned char *pixels =
            f ? image_decode_rgba(f, IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA, 0, &w, &h) : nullptr;
        decoded = pixels != nullptr;
        image_pixels_free(pixels);
        if (f)
            std::fclose(f);
    }
    state.counters["decoded"] = decoded;
    state.counters["peak_MiB"] = (double)(memory_cap::peak_kib() - before) / 1024.0;
    state.counters["file_MiB"] = (double)fs::file_size(path) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_decode, noise_png_1024x512, "noise.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode, zeros_png_1x1, "zeros.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, empty_blocks_png_1x1, "blocks.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, noise_png_4096x4096, "largest.png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_decode, baseline_jpeg_4096x4096, "one_scan.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_decode, baseline_jpeg_4096x4096_64_scans, "64_scans.jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
