// floor_run: runs a ROM image on the interpreter floor for a number of frames
// without window or audio device, then writes the memories and the picture
// asked for. Its last line gives the frame count and the frame rate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text/text.h"
#include "tools/floor_run/floor_game.h"

namespace {

const char kUsage[] =
    "usage: floor_run ROM --frames N [--master-clock-apu] [--ppm FILE] [--wram FILE] [--vram FILE] [--cgram FILE] [--sram FILE]\n";

// Whole file through a safe temporary, then renamed over the target.
bool write_file(const std::string &path, const void *data, size_t size, const char *prefix = nullptr)
{
    // A null prefix writes the data as it is. Success means file_write_replace returned exactly 1.
    if (!prefix)
        return file_write_replace(path.c_str(), data, size) == 1;
    // Prefix and data are joined in memory so that one replace covers both, and the target cannot
    // end up with a header but no body.
    std::string whole = prefix;
    whole.append(static_cast<const char *>(data), size);
    return file_write_replace(path.c_str(), whole.data(), whole.size()) == 1;
}

// Packs the last drawn picture as a binary PPM, three bytes per pixel with no row padding.
bool write_ppm(const std::string &path)
{
    const uint32_t *px = floor_game_pixels();
    std::vector<uint8_t> rgb((size_t)FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT * 3);
    for (size_t i = 0; i < (size_t)FLOOR_GAME_WIDTH * FLOOR_GAME_HEIGHT; i++) {
        // The source pixel is 0x00RRGGBB and PPM wants red first, so 0x00123456 becomes the bytes
        // 12 34 56.
        rgb[i * 3] = (uint8_t)(px[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(px[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)px[i];
    }
    // The header for 256 x 224 is 15 characters, well inside the 32 bytes.
    char head[32];
    std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", FLOOR_GAME_WIDTH, FLOOR_GAME_HEIGHT);
    return write_file(path, rgb.data(), rgb.size(), head);
}

} // namespace

// Exit status is 2 for a bad command line, 1 when the ROM cannot be loaded or a dump cannot be
// written, and 0 otherwise.
int main(int argc, char **argv)
{
    const char *rom_path = nullptr;
    // -1 means --frames was not given. 0 is accepted and runs no frames, which still allows dumps
    // of the state after loading.
    long frames = -1;
    bool master_clock_apu = false;
    std::string ppm, wram, vram, cgram, sram;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the argument loop past it. The
        // next argument is taken whatever it looks like: "--ppm --wram" names a file "--wram".
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "floor_run: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            out = argv[++i];
        };
        if (a == "--frames") {
            std::string v;
            value(v);
            char *end = nullptr;
            frames = std::strtol(v.c_str(), &end, 10);
            // Rejects an empty value, trailing characters ("12x" stops at the x) and negative
            // counts.
            if (!*v.c_str() || *end || frames < 0) {
                std::fprintf(stderr, "floor_run: --frames needs a whole number, not \"%s\"\n", v.c_str());
                return 2;
            }
        } else if (a == "--master-clock-apu") {
            // The APU clock mode the desktop program runs with.
            master_clock_apu = true;
        } else if (a == "--ppm") {
            value(ppm);
        } else if (a == "--wram") {
            value(wram);
        } else if (a == "--vram") {
            value(vram);
        } else if (a == "--cgram") {
            value(cgram);
        } else if (a == "--sram") {
            value(sram);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "floor_run: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (!rom_path) {
            rom_path = argv[i];
        } else {
            std::fprintf(stderr, "floor_run: more than one ROM given\n%s", kUsage);
            return 2;
        }
    }
    if (!rom_path || frames < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The host's capped reader: regular files only, at most 64 MiB.
    char *rom = nullptr;
    uint64_t rom_size = 0;
    if (file_read_whole(rom_path, FILE_READ_MAX_SIZE, &rom, &rom_size) != FILE_READ_OK) {
        std::fprintf(stderr, "floor_run: cannot read %s: %s\n", rom_path, file_last_problem());
        return 1;
    }
    snes_attach_game_info(&floor_game_info);
    const bool loaded = SnesInit(reinterpret_cast<uint8_t *>(rom), (size_t)rom_size);
    // Freed before the result is tested so that both outcomes release it. Nothing below may use
    // the image buffer.
    std::free(rom);
    if (!loaded) {
        std::fprintf(stderr, "floor_run: %s: %s\n", rom_path, floor_game_error());
        return 1;
    }

    if (master_clock_apu)
        snes_enable_master_clock_apu();
    // Only the frames are timed, not the loading or the file writes, and a steady clock is not
    // disturbed by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    // The last picture is requested only when --ppm will use it.
    floor_game_run((uint32_t)frames, !ppm.empty());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int status = 0;
    // A failed write sets the exit status but does not stop the run, so the remaining dumps are
    // still attempted.
    auto report = [&](bool ok, const std::string &path) {
        if (!ok) {
            std::fprintf(stderr, "floor_run: cannot write %s\n", path.c_str());
            status = 1;
        }
    };
    if (!ppm.empty())
        report(write_ppm(ppm), ppm);
    if (!wram.empty())
        report(write_file(wram, g_ram, SNES_WRAM_SIZE), wram);
    if (!vram.empty())
        report(write_file(vram, floor_game_vram(), 65536), vram);
    if (!cgram.empty())
        report(write_file(cgram, floor_game_cgram(), 512), cgram);
    if (!sram.empty()) {
        size_t size = 0;
        const uint8_t *data = floor_game_sram(&size);
        report(write_file(sram, data, size), sram);
    }
    // The test on seconds avoids a division by zero when the clock did not advance. 600 frames in
    // 2 s print as 300.0 frames/s.
    std::printf("floor_run: %ld frames in %.3f s, %.1f frames/s\n", frames, seconds,
                seconds > 0 ? (double)frames / seconds : 0.0);
    return status;
}
