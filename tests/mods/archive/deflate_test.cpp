// The raw DEFLATE decoder: streams from zlib and libdeflate, and hand-built
// streams for the decoder's own refusals.
#include "mods/mod_archive.h"
#include "tests/mods/mod_test_support.h"

#include <cstring>

using namespace mods_test;

namespace {

// Writes DEFLATE bits least-significant first; Huffman codes go in most
// significant bit first, as RFC 1951 stores them.
class bit_writer {
public:
    void bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            bit((value >> i) & 1);
    }
    void code(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;)
            bit((code >> i) & 1);
    }
    void align() {
        while (used_ != 0)
            bit(0);
    }
    void byte(uint8_t b) { out_.push_back(b); }
    const std::vector<uint8_t> &bytes() const { return out_; }

private:
    void bit(uint32_t b) {
        if (used_ == 0)
            out_.push_back(0);
        out_.back() |= static_cast<uint8_t>(b << used_);
        used_ = (used_ + 1) % 8;
    }
    std::vector<uint8_t> out_;
    unsigned used_ = 0;
};

bool inflate(const std::vector<uint8_t> &in, uint64_t expected, std::vector<uint8_t> &out) {
    return inflate_raw(in.data(), in.size(), expected, out);
}

std::vector<uint8_t> stored_block(const std::string &payload, bool final_block = true) {
    bit_writer w;
    w.bits(final_block, 1);
    w.bits(0, 2);
    w.align();
    uint16_t len = static_cast<uint16_t>(payload.size());
    w.byte(len & 0xFF);
    w.byte(len >> 8);
    w.byte(~len & 0xFF);
    w.byte((~len >> 8) & 0xFF);
    std::vector<uint8_t> out = w.bytes();
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A dynamic block whose literal code holds 'A' and end-of-block (1 bit each)
// and whose distance code has `distance_lengths` codes of length 1 (0 for a
// block that declares no distance code). Data: "A" then end of block.
std::vector<uint8_t> literal_only_dynamic(int distance_lengths) {
    bit_writer w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);  // 257 literal/length lengths
    w.bits(0, 5);  // 1 distance length
    w.bits(14, 4); // 18 code-length code lengths
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: give 18 and 0 two
    // bits and 1 one bit: 1 -> "0", 0 -> "10", 18 -> "11".
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int sym : order)
        w.bits(sym == 18 || sym == 0 ? 2 : sym == 1 ? 1 : 0, 3);
    auto zeros = [&](int count) {
        while (count >= 11) {
            int run = count > 138 ? 138 : count;
            w.code(3, 2);
            w.bits(run - 11, 7);
            count -= run;
        }
        while (count-- > 0)
            w.code(2, 2);
    };
    zeros(65);    // 0..64
    w.code(0, 1); // 'A' has length 1
    zeros(190);   // 66..255
    w.code(0, 1); // 256 has length 1
    if (distance_lengths)
        w.code(0, 1);
    else
        w.code(2, 2);
    // Canonical codes: 'A' = 0, end of block = 1.
    w.code(0, 1);
    w.code(1, 1);
    return w.bytes();
}

} // namespace

TEST(Deflate, DecodesStreamsFromZlibAndLibdeflate) {
    temp_folder tmp;
    std::string output;
    int status = run_python("make_deflate_streams.py", {tmp.path().string()}, &output, tmp.path());
    if (status == -1 || status == 127)
        GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(status, 0) << output;
    if (output.find("no-libdeflate") != std::string::npos)
        std::printf("libdeflate-gzip is not installed: only zlib streams are checked\n");

    std::ifstream list(tmp.path() / "list.txt");
    std::string stream_path, raw_path;
    int checked = 0;
    while (list >> stream_path >> raw_path) {
        std::vector<uint8_t> stream = read_bytes(stream_path);
        std::vector<uint8_t> raw = read_bytes(raw_path);
        std::vector<uint8_t> out;
        ASSERT_TRUE(inflate(stream, raw.size(), out)) << stream_path;
        ASSERT_TRUE(out == raw) << stream_path;
        // The size is a hard requirement both ways.
        EXPECT_FALSE(inflate(stream, raw.size() + 1, out)) << stream_path;
        if (!raw.empty()) {
            EXPECT_FALSE(inflate(stream, raw.size() - 1, out)) << stream_path;
        }
        ++checked;
    }
    EXPECT_GE(checked, 7 * 7);
}

TEST(Deflate, StoredBlocks) {
    std::vector<uint8_t> out;
    // An empty stored block before a final one is fine.
    std::vector<uint8_t> stream = stored_block("", false);
    std::vector<uint8_t> tail = stored_block("hello");
    stream.insert(stream.end(), tail.begin(), tail.end());
    ASSERT_TRUE(inflate(stream, 5, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");

    // Trailing bytes after the final block are ignored.
    stream.push_back(0xAB);
    stream.push_back(0xCD);
    EXPECT_TRUE(inflate(stream, 5, out));

    std::vector<uint8_t> bad_nlen = stored_block("hello");
    bad_nlen[3] ^= 0x01;
    EXPECT_FALSE(inflate(bad_nlen, 5, out));

    // Running out of input inside the block's data.
    std::vector<uint8_t> cut = stored_block("hello");
    cut.pop_back();
    EXPECT_FALSE(inflate(cut, 5, out));

    // Block type 3 is reserved.
    EXPECT_FALSE(inflate({0x07, 0x00}, 0, out));
    EXPECT_FALSE(inflate({}, 0, out));
}

TEST(Deflate, FixedBlockRunOfOneByteDistance) {
    // Literal 'x' (fixed code 0x30 + 'x'), then length 10 at distance 1.
    bit_writer w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.code(0x30 + 'x', 8);
    w.code(264 - 256, 7); // length symbol 264: length 10, no extra bits
    w.code(0, 5);         // distance symbol 0: distance 1
    w.code(0, 7);         // end of block
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate(w.bytes(), 11, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(11, 'x'));
    // One byte more than the match produces, or one fewer, fails.
    EXPECT_FALSE(inflate(w.bytes(), 12, out));
    EXPECT_FALSE(inflate(w.bytes(), 10, out));
}

TEST(Deflate, FixedBlockRefusals) {
    std::vector<uint8_t> out;
    {
        // A match before any output reaches back too far.
        bit_writer w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(264 - 256, 7);
        w.code(0, 5);
        w.code(0, 7);
        EXPECT_FALSE(inflate(w.bytes(), 10, out));
    }
    {
        // Distance symbols 30 and 31 do not exist.
        bit_writer w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(0x30 + 'x', 8);
        w.code(264 - 256, 7);
        w.code(30, 5);
        w.code(0, 7);
        EXPECT_FALSE(inflate(w.bytes(), 11, out));
    }
    {
        // Length symbol 286 does not exist (fixed code 0xC0 + 6, 8 bits).
        bit_writer w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.code(0x30 + 'x', 8);
        w.code(0xC0 + 6, 8);
        w.code(0, 5);
        w.code(0, 7);
        EXPECT_FALSE(inflate(w.bytes(), 11, out));
    }
}

TEST(Deflate, DynamicBlockRules) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate(literal_only_dynamic(1), 1, out));
    EXPECT_EQ(out, std::vector<uint8_t>{'A'});
    // Without any distance code the block is refused, even with literals only.
    EXPECT_FALSE(inflate(literal_only_dynamic(0), 1, out));

    // A code-length sequence that starts with a repeat of the previous length.
    bit_writer w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(0, 4); // code lengths for 16, 17, 18, 0
    w.bits(1, 3); // 16: one bit
    w.bits(0, 3);
    w.bits(0, 3);
    w.bits(1, 3); // 0: one bit; canonical 0 -> "0", 16 -> "1"
    w.code(1, 1); // 16 first
    w.bits(0, 2);
    w.bits(0, 32);
    EXPECT_FALSE(inflate(w.bytes(), 1, out));
}

TEST(Deflate, BuildTable) {
    inflate_table table;
    const uint8_t over[3] = {1, 1, 1}; // three one-bit codes
    EXPECT_FALSE(inflate_build_table(over, 3, table));
    const uint8_t none[4] = {0, 0, 0, 0};
    EXPECT_FALSE(inflate_build_table(none, 4, table));
    const uint8_t too_long[2] = {16, 1};
    EXPECT_FALSE(inflate_build_table(too_long, 2, table));
    const uint8_t incomplete[3] = {2, 0, 2};
    ASSERT_TRUE(inflate_build_table(incomplete, 3, table));
    EXPECT_EQ(table.counts[2], 2);
    const uint8_t mixed[5] = {3, 3, 2, 0, 1};
    ASSERT_TRUE(inflate_build_table(mixed, 5, table));
    EXPECT_EQ(table.symbols, (std::vector<uint16_t>{4, 2, 0, 1}));
}
