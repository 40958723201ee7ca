// Cartridges the tests build themselves: 65C816 sources assembled with
// ca65/ld65 into a 64 KiB LoROM-layout image, run through the floor_run
// program, whose memory files the tests then read.
#ifndef VENDREL_TESTS_ROMS_CART_SUPPORT_H
#define VENDREL_TESTS_ROMS_CART_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_folders.h"

namespace cart_support {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path &p, const std::string &text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// ".byte" lines of ca65 source, 16 bytes a line.
inline std::string byte_lines(const uint8_t *b, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i += 16) {
        s += "    .byte ";
        for (size_t j = i; j < n && j < i + 16; ++j) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%s$%02X", j > i ? ", " : "", b[j]);
            s += buf;
        }
        s += "\n";
    }
    return s;
}

inline bool have_cc65() { return std::system("ca65 --version >/dev/null 2>&1") == 0; }

// A folder of its own for each test.
inline std::filesystem::path work_dir(const std::string &name)
{
    return test_folders::in_build(std::filesystem::path("test_carts") / name);
}

// Two 32 KiB banks at $8000 of banks $00 and $01; segment HEADER at $FFC0,
// VECTORS at $FFE0, GSU at $9000, DATA in the second bank.
constexpr const char *kLinkConfig = R"(MEMORY {
  ROM0: start = $008000, size = $8000, fill = yes, fillval = $00;
  ROM1: start = $018000, size = $8000, fill = yes, fillval = $00;
}
SEGMENTS {
  CODE: load = ROM0, type = ro;
  GSU: load = ROM0, type = ro, start = $009000, optional = yes;
  HEADER: load = ROM0, type = ro, start = $00FFC0;
  VECTORS: load = ROM0, type = ro, start = $00FFE0;
  DATA: load = ROM1, type = ro;
}
)";

// Assembles `source`; an empty result (with the tool output in `log`) when
// that fails.
inline std::vector<uint8_t> assemble(const std::filesystem::path &dir, const std::string &source, std::string &log)
{
    write_text(dir / "cart.s", source);
    write_text(dir / "cart.cfg", kLinkConfig);
    const std::string d = dir.string();
    const std::string cmd = "cd '" + d + "' && ca65 --cpu 65816 -o cart.o cart.s >tools.log 2>&1 && ld65 -C cart.cfg -o cart.sfc cart.o >>tools.log 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::vector<uint8_t> l = read_bytes(dir / "tools.log");
    log.assign(l.begin(), l.end());
    if (rc != 0)
        return {};
    return read_bytes(dir / "cart.sfc");
}

struct run_result {
    int status = -1;
    std::vector<uint8_t> wram, vram, sram;
};

// floor_run as built, for `frames` frames.
inline run_result floor_run(const std::filesystem::path &dir, int frames)
{
    const std::string d = dir.string();
    const std::string cmd = std::string("'") + VENDREL_BINARY_DIR + "/tools/floor_run/floor_run' '" + d +
                            "/cart.sfc' --frames " + std::to_string(frames) + " --wram '" + d + "/wram.bin' --vram '" +
                            d + "/vram.bin' --sram '" + d + "/sram.bin' >'" + d + "/run.log' 2>&1";
    run_result r;
    r.status = std::system(cmd.c_str());
    r.wram = read_bytes(dir / "wram.bin");
    r.vram = read_bytes(dir / "vram.bin");
    r.sram = read_bytes(dir / "sram.bin");
    return r;
}

} // namespace cart_support

#define NEED_CC65()                                                                                                   \
    do {                                                                                                              \
        if (!cart_support::have_cc65())                                                                               \
            GTEST_SKIP() << "ca65/ld65 (Debian package cc65) not installed";                                          \
    } while (0)

#endif
