// DEFLATE decoding speed: our bit-by-bit decoder next to zlib's inflate on
// the same raw streams (made by zlib at level 6). Bytes processed are the
// expanded bytes, so the MB/s figures compare directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_archive.h"

#ifdef VENDREL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// A mix like a package's files: text with repetition, and tile-like binary.
std::vector<uint8_t> sample(int kind) {
    // The fixed seed and plain remainders give the same bytes in every run, so times from
    // different runs can be compared.
    std::mt19937 rng(99);
    std::vector<uint8_t> out;
    if (kind == 0) {
        const char *words[] = {"mode7", "sprite", "palette", "the", "package", "feature", "=", "\"", "\n", "option"};
        while (out.size() < (4u << 20)) {
            const char *w = words[rng() % 10];
            out.insert(out.end(), w, w + std::strlen(w));
            out.push_back(' ');
        }
    } else {
        while (out.size() < (4u << 20)) {
            uint8_t v = static_cast<uint8_t>(rng() % 16);
            // Runs of 1 to 12 bytes share a base of 0 to 15. About one byte in three draws an
            // extra 0 to 3, so a base of 15 can reach 18 and long matches are often broken.
            std::size_t run = 1 + rng() % 12;
            for (std::size_t i = 0; i < run; ++i)
                out.push_back(static_cast<uint8_t>(v + (rng() % 3 == 0 ? rng() % 4 : 0)));
        }
    }
    return out;
}

struct corpus {
    std::vector<uint8_t> raw, stream;
};

// Each kind's corpus is built on the first call and kept for later ones; a non-empty raw marks it
// as built. kind indexes c, so it must be 0 or 1.
const corpus &get(int kind) {
    static corpus c[2];
    corpus &x = c[kind];
    if (x.raw.empty()) {
        x.raw = sample(kind);
#ifdef VENDREL_HAVE_ZLIB
        z_stream z{};
        // Negative window bits make a bare DEFLATE stream without zlib's header and checksum, over
        // a 32 KB window.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case lets the single Z_FINISH call end the stream; total_out then
        // trims the buffer to the bytes written.
        x.stream.resize(deflateBound(&z, x.raw.size()));
        z.next_in = x.raw.data();
        z.avail_in = static_cast<uInt>(x.raw.size());
        z.next_out = x.stream.data();
        z.avail_out = static_cast<uInt>(x.stream.size());
        deflate(&z, Z_FINISH);
        x.stream.resize(z.total_out);
        deflateEnd(&z);
#else
        // Without zlib: stored blocks only.
        for (std::size_t at = 0; at < x.raw.size(); at += 65535) {
            // A stored block's length field has 16 bits, so a block holds at most 65535 bytes.
            std::size_t n = std::min<std::size_t>(65535, x.raw.size() - at);
            // Bit 0 marks the last block and zero type bits mean stored. The length and its
            // complement follow, low byte first: 65535 becomes FF FF 00 00.
            x.stream.push_back(at + n == x.raw.size() ? 1 : 0);
            x.stream.push_back(n & 0xFF);
            x.stream.push_back(n >> 8);
            x.stream.push_back(~n & 0xFF);
            x.stream.push_back((~n >> 8) & 0xFF);
            x.stream.insert(x.stream.end(), x.raw.begin() + at, x.raw.begin() + at + n);
        }
#endif
    }
    return x;
}

void BM_inflate_raw(benchmark::State &state) {
    const corpus &c = get(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        bool ok = inflate_raw(c.stream.data(), c.stream.size(), c.raw.size(), out);
        benchmark::DoNotOptimize(ok);
        if (!ok || out != c.raw)
            state.SkipWithError("decode mismatch");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
    state.counters["ratio"] = double(c.raw.size()) / double(c.stream.size());
}
BENCHMARK(BM_inflate_raw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef VENDREL_HAVE_ZLIB
void BM_zlib_inflate(benchmark::State &state) {
    const corpus &c = get(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(c.raw.size());
    for (auto _ : state) {
        z_stream z{};
        // Set-up and teardown are timed along with the decoding. The -15 has to match the raw
        // format the stream was written in.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef *>(c.stream.data());
        z.avail_in = static_cast<uInt>(c.stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (rc != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}
BENCHMARK(BM_zlib_inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace
