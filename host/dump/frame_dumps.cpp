// The VENDREL_FRAME_BMP pictures and the per-frame dump of --framedump.
#include "base/hash/hash.h"
#include "host/dump/dump.h"
#include "host/dump/dump_internal.h"
#include "ppu/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace dump_detail;

namespace {

// Writes pictures and memory to disk while the game runs, steered by environment variables and two
// global records. frame_bmp_dump copies the picture for the presenter and then serves the BMP
// switches, which it reads once, on its first valid call. framedump sets up the other record and
// installs framedump_frame as the capture hook; framedump_bmp and framedump_video add their files
// for the same frame numbers. These three do nothing until framedump has turned the dump on, and
// nothing outside its frame range.
struct bmp_switches {
    bool read = false;
    const char *file = nullptr;
    long file_frame = -1;
    const char *dir = nullptr;
    // Held in 64 bits so that adding a step near the default end of 2147483647 cannot overflow.
    int64_t next = 0; // the series' next scheduled frame
    int64_t end = 2147483647;
    int64_t step = 60;
    uint64_t presents = 0;
    bool file_written = false;
};

struct framedump_settings {
    bool on = false;
    bool pixels = false;
    bool video = false;
    std::string folder;
    uint32_t start = 0, end = 4294967295u;
};

bmp_switches g_bmp;
framedump_settings g_fd;

long env_long(const char *name, long fallback)
{
    const char *v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

bool env_is_one(const char *name)
{
    const char *v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

void read_bmp_switches()
{
    bmp_switches &s = g_bmp;
    s.read = true;
    // This pointer and the one for the folder refer to the environment's own strings, not copies,
    // so they hold only while those variables are left unchanged.
    s.file = std::getenv("VENDREL_FRAME_BMP");
    s.file_frame = env_long("VENDREL_FRAME_BMP_FRAME", -1);
    s.dir = std::getenv("VENDREL_FRAME_BMP_DIR");
    s.next = env_long("VENDREL_FRAME_BMP_START", 0);
    s.end = env_long("VENDREL_FRAME_BMP_END", 2147483647);
    s.step = env_long("VENDREL_FRAME_BMP_STEP", 60);
    // A step of zero or less would keep the series loop in frame_bmp_dump from ever moving past
    // the current frame.
    if (s.step < 1)
        s.step = 60;
}

bool in_range(uint32_t frame) { return g_fd.on && frame >= g_fd.start && frame <= g_fd.end; }

// Pads the number to six digits so names sort by frame: frame 42 with ".json" gives
// "/frame_000042.json" after the folder.
std::string frame_path(const char *suffix, uint32_t frame)
{
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06u%s", frame, suffix);
    return g_fd.folder + name;
}

void report(bool ok, const std::string &path)
{
    if (!ok)
        std::fprintf(stderr, "framedump: cannot write '%s'\n", path.c_str());
}

} // namespace

extern "C" {

void frame_bmp_dump(uint32_t *dst, int dst_row_bytes, const uint32_t *picture, int picture_row_bytes, int width,
                    int height, uint32_t frame)
{
    if (!dst || !picture || width < 1 || height < 1)
        return;
    // The two pictures may have different row lengths in bytes, so each row is copied on its own
    // and only its width * 4 pixel bytes are touched. This runs whether or not a switch is set.
    for (int y = 0; y < height; ++y)
        std::memcpy(reinterpret_cast<uint8_t *>(dst) + (size_t)y * dst_row_bytes,
                    reinterpret_cast<const uint8_t *>(picture) + (size_t)y * picture_row_bytes, (size_t)width * 4);
    if (!g_bmp.read)
        read_bmp_switches();
    bmp_switches &s = g_bmp;
    if (s.file) {
        bool write = false;
        if (s.file_frame >= 0) {
            // Takes the first present at or after the wanted frame, since that exact frame may
            // never be presented. The flag is set before the file is opened, so a failed write is
            // not tried again.
            write = !s.file_written && (int64_t)frame >= s.file_frame;
            s.file_written = s.file_written || write;
        } else {
            // With no frame chosen, presents are counted instead, and every 60th one replaces the
            // same file.
            write = ++s.presents % 60 == 0;
        }
        if (write) {
            out_file f(s.file);
            if (f.opened())
                write_bmp32(f, dst, dst_row_bytes, width, height);
        }
    }
    if (s.dir) {
        // A present that passed several scheduled frames writes each.
        while (s.next <= (int64_t)frame && s.next <= s.end) {
            char path[1100];
            std::snprintf(path, sizeof path, "%s/frame_%06d.bmp", s.dir, (int)s.next);
            out_file f(path);
            if (f.opened())
                write_bmp32(f, dst, dst_row_bytes, width, height);
            // With start 0 and step 60, a first present at frame 130 writes the same picture as
            // frames 0, 60 and 120 and leaves next at 180.
            s.next += s.step;
        }
    }
}

void framedump(const char *folder)
{
    if (!folder || !*folder)
        return;
    // Starting again drops the earlier settings, so a folder name that is then refused leaves the
    // dump off.
    g_fd = framedump_settings{};
    g_fd.pixels = env_is_one("VENDREL_FRAMEDUMP_PIXELS");
    // The video files need both switches; the video one alone has no effect.
    g_fd.video = g_fd.pixels && env_is_one("VENDREL_FRAMEDUMP_VIDEO");
    if (std::strlen(folder) > 511) {
        // Cutting the name would write somewhere else.
        std::fprintf(stderr, "framedump: folder name too long: '%s'\n", folder);
        return;
    }
    g_fd.folder = folder;
    // Base 0 lets the limits be written in hexadecimal, so "0x10" means 16; a leading zero means
    // octal, so "010" means 8.
    if (const char *v = std::getenv("VENDREL_FRAMEDUMP_START"))
        g_fd.start = (uint32_t)std::strtoul(v, nullptr, 0);
    if (const char *v = std::getenv("VENDREL_FRAMEDUMP_END"))
        g_fd.end = (uint32_t)std::strtoul(v, nullptr, 0);
    std::error_code ec;
    // A failure here is not reported by itself; it shows up as a message for each file that cannot
    // be written.
    std::filesystem::create_directories(folder, ec);
    g_fd.on = true;
    snes_set_frame_capture_hook(framedump_frame);
    std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", folder, g_fd.start, g_fd.end);
}

void framedump_frame(uint32_t frame, const uint8_t *wram)
{
    if (!in_range(frame) || !wram)
        return;
    const std::string json = frame_path(".json", frame);
    out_file f(json);
    f.printf("{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, SNES_WRAM_SIZE,
             crc32_buffer(wram, SNES_WRAM_SIZE));
    report(f.commit(), json);
    const std::string bin = frame_path("_wram.bin", frame);
    report(write_whole(bin, wram, SNES_WRAM_SIZE), bin);
}

void framedump_bmp(uint32_t frame, const uint32_t *pixels, int row_bytes, int width, int height)
{
    // The size limits keep the arithmetic in range: 16384 * 4 fits an int, and 16384 * 16384 * 4
    // is 2^30, which fits the 32-bit size fields of the header.
    if (!g_fd.pixels || !in_range(frame) || !pixels || width < 1 || width > 16384 || height < 1 ||
        height > 16384 || row_bytes < width * 4)
        return;
    const std::string path = frame_path(".bmp", frame);
    out_file f(path);
    report(write_bmp32(f, pixels, row_bytes, width, height), path);
}

void framedump_video(uint32_t frame, const ppu_state *ppu)
{
    if (!g_fd.video || !in_range(frame) || !ppu)
        return;
    const std::string vram = frame_path("_vram.bin", frame);
    report(write_whole(vram, ppu->vram, sizeof ppu->vram), vram);
    const std::string cgram = frame_path("_cgram.bin", frame);
    report(write_whole(cgram, ppu->cgram, sizeof ppu->cgram), cgram);
    const ppu_regs &r = ppu->r;
    const std::string json = frame_path("_ppu.json", frame);
    out_file f(json);
    // Neighbouring registers are packed into one number, lowest first: 0x12 in bg12nba and 0x34 in
    // bg34nba give 0x3412, printed in decimal.
    f.printf("{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
             "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
             "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
             "\"window_positions\":[%u,%u,%u,%u]}\n",
             frame, r.bgmode, (unsigned)(r.bg12nba | r.bg34nba << 8), r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
             r.hofs[0], r.hofs[1], r.hofs[2], r.hofs[3], r.vofs[0], r.vofs[1], r.vofs[2], r.vofs[3], r.tm, r.ts,
             r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_color & 0x7FFFu,
             (unsigned)(r.w12sel | r.w34sel << 8 | r.wobjsel << 16), r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
    report(f.commit(), json);
}

// Clearing the read flag makes the next frame_bmp_dump look at the environment again, and removing
// the hook stops the calls to framedump_frame.
void dump_reset_for_test(void)
{
    g_bmp = bmp_switches{};
    g_fd = framedump_settings{};
    snes_set_frame_capture_hook(nullptr);
}

} // extern "C"
