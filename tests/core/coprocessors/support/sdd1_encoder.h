// A compressor for the S-DD1 stream format, for tests only. It is written
// from the format's description, apart from the decoder: each bit is coded
// relative to its context's likely value, and each of the eight run-length
// coders writes one codeword per run. A codeword's place in the stream is
// where the decoder will ask for it (when the run starts), but its value is
// known only when the run ends, so places are reserved in run-start order and
// filled in later.
#pragma once

#include <cstdint>
#include <vector>

namespace sdd1_test {

class encoder {
public:
    // type: $00, $40, $80 or $C0; context: $00, $10, $20 or $30.
    encoder(uint8_t type, uint8_t context) : type_(type), context_(context) {}

    std::vector<uint8_t> compress(const std::vector<uint8_t> &data)
    {
        reset();
        if (type_ == 0xC0) {
            for (uint8_t byte : data)
                for (int b = 0; b < 8; b++)
                    code_bit((byte >> b) & 1);
        } else {
            for (size_t i = 0; i < data.size(); i += 2) {
                const uint8_t a = data[i], b = i + 1 < data.size() ? data[i + 1] : 0;
                for (int px = 7; px >= 0; px--) {
                    code_bit((a >> px) & 1);
                    code_bit((b >> px) & 1);
                }
            }
        }
        // Runs still open end as full runs of the likely value: the decoder
        // takes only as many bits as it needs of them.
        for (int n = 0; n < 8; n++)
            if (open_[n] >= 0)
                words_[(size_t)open_[n]] = {0, 1};
        std::vector<uint8_t> out;
        int bit = 0;
        auto put = [&](int v) {
            if (bit % 8 == 0)
                out.push_back(0);
            if (v)
                out.back() |= (uint8_t)(0x80 >> (bit % 8));
            bit++;
        };
        for (int b = 3; b >= 0; b--)
            put(((type_ | context_) >> (4 + b)) & 1);
        for (const word &w : words_)
            for (int b = w.length - 1; b >= 0; b--)
                put((w.bits >> b) & 1);
        out.push_back(0);
        out.push_back(0);
        return out;
    }

private:
    struct word {
        uint32_t bits;
        int length;
    };

    // The 33 states: code number, next after a run of the likely value,
    // next after an unlikely one.
    static constexpr uint8_t kStates[33][3] = {
        {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
        {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
        {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
        {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
        {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
    };

    void reset()
    {
        words_.clear();
        for (int i = 0; i < 8; i++) {
            open_[i] = -1;
            run_[i] = 0;
            history_[i] = 0;
        }
        for (int i = 0; i < 32; i++)
            state_[i] = likely_[i] = 0;
        count_ = 0;
        switch (type_) {
        case 0x00: plane_ = 1; break;
        case 0x40: plane_ = 7; break;
        case 0x80: plane_ = 3; break;
        default: plane_ = 0; break;
        }
    }

    int next_plane()
    {
        const bool new_row = count_ % 128 == 0;
        if (type_ == 0xC0)
            plane_ = (int)(count_ % 8);
        else {
            plane_ ^= 1;
            if (type_ == 0x40 && new_row)
                plane_ = (plane_ + 2) % 8;
            if (type_ == 0x80 && new_row)
                plane_ ^= 2;
        }
        return plane_;
    }

    int context_of(int plane) const
    {
        const unsigned h = history_[plane];
        int c = (plane & 1) << 4;
        switch (context_) {
        case 0x00: c |= (int)(((h >> 6) & 7) << 1 | (h & 1)); break;
        case 0x10: c |= (int)(((h >> 7) & 3) << 2 | (h & 1)); break;
        case 0x20: c |= (int)(((h >> 6) & 3) << 1 | (h & 1)); break;
        default: c |= (int)(((h >> 7) & 3) << 2 | (h & 3)); break;
        }
        return c;
    }

    void code_bit(int bit)
    {
        const int plane = next_plane();
        const int ctx = context_of(plane);
        const int st = state_[ctx];
        const int n = kStates[st][0];
        if (open_[n] < 0) {
            open_[n] = (int)words_.size();
            words_.push_back({0, 0});
            run_[n] = 0;
        }
        if (bit == likely_[ctx]) {
            if (++run_[n] == (1 << n)) {
                words_[(size_t)open_[n]] = {0, 1};
                open_[n] = -1;
                state_[ctx] = kStates[st][1];
            }
        } else {
            // '1', then the run length: its n bits inverted, last bit first.
            uint32_t tail = 0;
            for (int k = 0; k < n; k++)
                if (!((run_[n] >> k) & 1))
                    tail |= 1u << (n - 1 - k);
            words_[(size_t)open_[n]] = {1u << n | tail, n + 1};
            open_[n] = -1;
            if (st < 2)
                likely_[ctx] ^= 1;
            state_[ctx] = kStates[st][2];
        }
        history_[plane] = (uint16_t)(history_[plane] << 1 | bit);
        count_++;
    }

    uint8_t type_, context_;
    std::vector<word> words_;
    int open_[8];
    int run_[8];
    uint16_t history_[8];
    uint8_t state_[32];
    uint8_t likely_[32];
    int plane_;
    uint64_t count_;
};

} // namespace sdd1_test
