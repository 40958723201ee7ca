// Digest throughput next to the reference tools on the same data: our
// SHA-256 and SHA-1 against sha256sum/sha1sum (run on a file in the page
// cache, so mostly hashing), our CRC-32 against zlib's crc32.
#include "base/hash/digest_pad.h"
#include "base/hash/hash.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Times digest functions and outside references over one 64 MiB pseudo-random buffer, so their
// bytes-per-second figures compare directly. data() builds the buffer in memory on first use, and
// data_file() writes the same bytes to a temporary file for the command-line tools. The in-process
// benchmarks let the library time their loops, while the tool benchmarks measure wall time
// themselves and hand it over per iteration. The zlib benchmark also cross-checks the two CRC
// results.
constexpr size_t kSize = 64u << 20;

const std::vector<uint8_t> &data() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kSize);
        // Xorshift generator with a fixed nonzero seed: each run hashes the same bytes. A zero
        // seed would stay zero through the shifts and fill the buffer with zeros.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (auto &b : v) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = uint8_t(x);
        }
        return v;
    }();
    return d;
}

const std::string &data_file() {
    // The static initialiser writes the file once, on the first call. The stream is local to it,
    // so it is closed before a tool gets the path.
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "vendrel_hash_bench.bin";
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data().data()), std::streamsize(data().size()));
        return p.string();
    }();
    return path;
}

void BM_sha256(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) {
        sha256_buffer(data().data(), kSize, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}

// The portable block steps alone, for machines without SHA instructions.
template <unsigned Words>
void portable(benchmark::State &state, vendrel::hash_detail::BlocksFn blocks) {
    for (auto _ : state) {
        // Each pass starts from a zero state and adds no padding or length block, so s is not a
        // real digest. The 64 MiB divide exactly into 1048576 blocks of 64 bytes.
        uint32_t s[Words] = {};
        blocks(s, data().data(), kSize / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}

void BM_sha256_portable(benchmark::State &state) { portable<8>(state, vendrel::hash_detail::sha256_blocks_portable); }
void BM_sha1_portable(benchmark::State &state) { portable<5>(state, vendrel::hash_detail::sha1_blocks_portable); }

void BM_sha1(benchmark::State &state) {
    uint8_t out[20];
    for (auto _ : state) {
        sha1_buffer(data().data(), kSize, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}

void BM_crc32(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_buffer(data().data(), kSize));
    state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}

void BM_zlib_crc32(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data().data(), uInt(kSize)));
    state.SetBytesProcessed(int64_t(state.iterations() * kSize));
    // Runs once after the timed loop, so the comparison adds nothing to the measured time; a
    // mismatch turns the result into an error.
    if (crc32(0, data().data(), uInt(kSize)) != crc32_buffer(data().data(), kSize))
        state.SkipWithError("CRC-32 differs from zlib");
}

// Wall time of one tool run over the whole file; a warm-up run puts the
// file in the page cache first.
void run_tool(benchmark::State &state, const char *tool) {
    const std::string cmd = std::string(tool) + " '" + data_file() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("tool not available");
        return;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rc);
        // The tool benchmarks are registered with UseManualTime, so this value is what gets
        // reported; it includes starting the shell and the tool.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}

void BM_sha256sum_tool(benchmark::State &state) { run_tool(state, "sha256sum"); }
void BM_sha1sum_tool(benchmark::State &state) { run_tool(state, "sha1sum"); }

} // namespace

BENCHMARK(BM_sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha256_portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha256sum_tool)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha1_portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha1sum_tool)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_crc32)->Unit(benchmark::kMillisecond);
