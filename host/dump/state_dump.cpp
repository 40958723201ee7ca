// The state dump: the picture, the memories, the registers, and the
// frame's PPU writes, DMA transfers, SuperFX runs and APU port events.
#include "apu/port_log.h"
#include "core/bus/bus.h"
#include "core/coprocessors/gsu/gsu.h"
#include "core/dma/dma.h"
#include "core/machine/machine.h"
#include "host/dump/dump.h"
#include "host/dump/dump_internal.h"
#include "ppu/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace dump_detail;

namespace {

// Writes one moment of the machine as a set of files sharing a folder and a name. state_dump calls
// one helper per file or pair of files; each builds its path, opens an out_file, fills it and
// commits it, reporting a failure on stderr and returning false. A failure never stops the
// remaining files, so a partial set is still as full as it can be. The state comes from the
// machine's globals and from the logs of the PPU, the GSU and the audio ports, while the picture
// is handed in by the caller.
constexpr size_t kPathMax = 1024;
constexpr uint32_t kMaxPpuWrites = 65536;
constexpr int kMaxGsuRuns = 4096;
constexpr uint32_t kMaxApuEvents = 65536;

struct dump_names {
    const char *folder;
    const char *name;

    // Empty when the name does not fit: a cut name would be another file.
    std::string path(const char *suffix) const
    {
        char buf[kPathMax];
        const int n = std::snprintf(buf, sizeof buf, "%s%s%s%s", folder, *folder ? "/" : "", name, suffix);
        return n > 0 && (size_t)n < sizeof buf ? std::string(buf) : std::string();
    }
};

// Opens the file or says why not.
bool open_or_say(out_file &f, const std::string &path)
{
    if (f.opened())
        return true;
    std::fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
    return false;
}

// The result of a commit, saying why the file is not there when it failed.
bool written_or_say(bool written, const out_file &f, const std::string &path)
{
    if (!written)
        std::fprintf(stderr, "state_dump: cannot write '%s': %s\n", path.c_str(), std::strerror(f.error()));
    return written;
}

// f is passed by reference, so written_or_say reads error() after the commit and also sees a
// failed close or rename.
bool commit_or_say(out_file &f, const std::string &path) { return written_or_say(f.commit(), f, path); }

bool dump_bytes(const dump_names &n, const char *suffix, const void *data, size_t size)
{
    const std::string path = n.path(suffix);
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    f.write(data, size);
    return commit_or_say(f, path);
}

// An unknown source still yields text, which keeps five columns in the row.
const char *ppu_source_name(uint8_t source)
{
    switch (source) {
    case PPU_SRC_CPU: return "cpu";
    case PPU_SRC_DMA: return "dma";
    case PPU_SRC_HDMA: return "hdma";
    case PPU_SRC_REPLAY: return "replay";
    default: return "?";
    }
}

// Writes the same picture twice: raw rows without a header, and a 24-bit BMP. A failure of the
// first does not skip the second, but the result is true only when both landed. Each row must hold
// at least margin + 256 pixels.
bool dump_picture(const dump_names &n, const uint32_t *pixels, int row_bytes, int margin, int height)
{
    // The 256 central columns.
    const uint32_t *centre = pixels + margin;
    bool ok = true;
    {
        const std::string path = n.path(".fb.bgrx");
        out_file f(path);
        if (open_or_say(f, path)) {
            // Rows are packed without the margins, so 224 rows give 256 * 4 * 224 = 229376 bytes
            // whatever row_bytes is.
            for (int y = 0; y < height; ++y)
                f.write(reinterpret_cast<const uint8_t *>(centre) + (size_t)y * row_bytes, 256 * 4);
            ok = commit_or_say(f, path) && ok;
        } else {
            ok = false;
        }
    }
    const std::string path = n.path(".fb.bmp");
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    return written_or_say(write_bmp24(f, centre, row_bytes, 256, height), f, path) && ok;
}

bool dump_regs(const dump_names &n, uint32_t frame, const ppu_state *ppu, const dma_state *dma)
{
    const std::string path = n.path(".regs.json");
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    // With no PPU the file is still created and committed, but stays empty.
    if (ppu) {
        const ppu_regs &r = ppu->r;
        f.printf("{\n  \"frame\": %u,\n", frame);
        f.printf("  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel, r.bgmode,
                 r.mosaic);
        f.printf("  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
                 (unsigned)(r.bg12nba | r.bg34nba << 8));
        f.printf("  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.hofs[0], r.hofs[1],
                 r.hofs[2], r.hofs[3], r.vofs[0], r.vofs[1], r.vofs[2], r.vofs[3]);
        // The mode 7 values are printed as signed 16-bit numbers, so 0xFFFF appears as -1.
        f.printf("  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
                 r.setini, (int16_t)r.m7a, (int16_t)r.m7b, (int16_t)r.m7c, (int16_t)r.m7d, (int16_t)r.m7x,
                 (int16_t)r.m7y, (int16_t)r.m7hofs, (int16_t)r.m7vofs);
        f.printf("  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_color & 0x7FFFu,
                 (unsigned)(r.w12sel | r.w34sel << 8 | r.wobjsel << 16), (unsigned)(r.wbglog | r.wobjlog << 8));
        f.printf("  \"window\": [%u, %u, %u, %u],\n", r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
        f.printf("  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
        f.printf("  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
        f.printf("  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_snes_last_hdmaen);
        for (int i = 0; i < 8; ++i) {
            // Without DMA state the zeroed channel is printed instead, so the array has eight
            // entries either way.
            dma_channel c = {};
            if (dma)
                c = dma->channel[i];
            // The last argument leaves out the comma after channel 7, because JSON allows no
            // trailing comma.
            f.printf("    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                     "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                     i, c.pattern, c.indirect ? 1 : 0, c.from_b ? 1 : 0, c.b_addr, c.a_bank, c.a_addr, c.ind_bank,
                     c.count, c.hdma_enabled ? 1 : 0, i < 7 ? "," : "");
        }
        f.printf("  ]\n}\n");
    }
    return commit_or_say(f, path);
}

bool dump_ppu_writes(const dump_names &n, uint32_t frame)
{
    const std::string path = n.path(".ppuw.tsv");
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    // Sized for the largest count the query is allowed to return, which is the limit passed below.
    std::vector<ppu_write_log_entry> log(kMaxPpuWrites);
    int wrapped = 0;
    const uint32_t count = ppu_write_log_query(frame, log.data(), kMaxPpuWrites, &wrapped);
    // When the log no longer holds the whole frame, the header line says so, so that missing rows
    // are not taken for writes that never happened.
    f.printf("# frame\tline\taddr\tvalue\tsource%s\n", wrapped ? "\t(ring evicted part of this frame)" : "");
    for (uint32_t i = 0; i < count; ++i) {
        const ppu_write_log_entry &e = log[i];
        f.printf("%u\t%d\t%04X\t%02X\t%s\n", (uint32_t)e.frame, e.line, e.address, e.value, ppu_source_name(e.source));
    }
    return commit_or_say(f, path);
}

// This runtime keeps no log of DMA transfers, so the file holds its header.
bool dump_dma(const dump_names &n)
{
    const std::string path = n.path(".dma.tsv");
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    f.printf("# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", "");
    return commit_or_say(f, path);
}

// Takes no frame number, so the runs are not narrowed to one frame here; the master clock columns
// place them in time.
bool dump_gsu(const dump_names &n)
{
    const std::string path = n.path(".gsu.tsv");
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    std::vector<gsu_go_log_entry> runs(kMaxGsuRuns);
    const size_t count = gsu_copy_go_log(runs.data(), kMaxGsuRuns);
    f.printf("# start_master\tstop_master\tclocks\tpc24\n");
    // The second test keeps the loop inside the buffer should the reported count exceed its size.
    for (size_t i = 0; i < count && i < runs.size(); ++i) {
        const gsu_go_log_entry &r = runs[i];
        // A stop of 0 is treated as a run without an end and gets -1 clocks. A run from 1000 to
        // 1600 gets 600.
        const long long clocks = r.stop ? (long long)(r.stop - r.start) : -1;
        f.printf("%llu\t%llu\t%lld\t%06X\n", (unsigned long long)r.start, (unsigned long long)r.stop, clocks,
                 r.pc & 0xFFFFFFu);
    }
    return commit_or_say(f, path);
}

// The events are copied out before the file is opened, so slow writing does not spread the copy
// over time. They are not filtered by frame here; each row carries its own frame number instead.
bool dump_apu(const dump_names &n)
{
    auto *events = static_cast<apu_port_event *>(std::calloc(kMaxApuEvents, sizeof(apu_port_event)));
    // No file is made in this case, and state_dump reports it with the same result 2 as a failed
    // write.
    if (!events) {
        std::fprintf(stderr, "state_dump: cannot allocate audio-port snapshot\n");
        return false;
    }
    uint64_t oldest = 0, total = 0;
    const uint32_t count = apu_port_events_copy(0, kMaxApuEvents, events, &oldest, &total);
    const std::string path = n.path(".apu.tsv");
    out_file f(path);
    // Stays false when the file does not open, and both outcomes go on to the single free below.
    bool ok = false;
    if (open_or_say(f, path)) {
        f.printf("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
        for (uint32_t i = 0; i < count; ++i) {
            const apu_port_event &e = events[i];
            f.printf("%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", (uint32_t)e.frame, e.scanline, e.hclock,
                     apu_port_event_name(e.kind), e.port, e.value, (unsigned long long)e.samples);
        }
        ok = commit_or_say(f, path);
    }
    std::free(events);
    return ok;
}

bool dump_info(const dump_names &n, uint32_t frame, int height, uint32_t sram_size)
{
    const std::string path = n.path(".info.json");
    out_file f(path);
    if (!open_or_say(f, path))
        return false;
    // The clock and the beam position fall back to 0 when the CPU or the machine does not exist,
    // so the JSON keeps the same fields.
    const unsigned long long clock = g_cpu ? (unsigned long long)g_cpu->master_cycles : 0ull;
    const unsigned vpos = g_snes ? g_snes->v : 0, hpos = g_snes ? g_snes->h : 0;
    f.printf("{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
             "\"source\": \"vendrel\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
             "\"vpos\": %u, \"hpos\": %u}\n",
             frame, height, (unsigned)ppu_layer_mask(), sram_size, clock, vpos, hpos);
    return commit_or_say(f, path);
}

} // namespace

extern "C" int state_dump(const char *folder, const char *name, const uint32_t *pixels, int row_bytes, int margin,
                          int height, uint32_t frame)
{
    const dump_names n = {folder ? folder : "", name ? name : ""};
    const bool picture = pixels && height > 0;
    // The height also goes into the info file, where 0 then tells the reader that no picture files
    // belong to this set.
    if (!picture)
        height = 0;
    if (margin < 0)
        margin = 0;
    bool ok = true;
    // The call stands to the left of && here and in the lines below. With ok first, one failure
    // would skip the files that follow.
    if (picture)
        ok = dump_picture(n, pixels, row_bytes, margin, height) && ok;
    ok = dump_bytes(n, ".wram.bin", g_ram, SNES_WRAM_SIZE) && ok;
    const ppu_state *ppu = g_ppu;
    if (ppu) {
        ok = dump_bytes(n, ".vram.bin", ppu->vram, sizeof ppu->vram) && ok;
        ok = dump_bytes(n, ".cgram.bin", ppu->cgram, sizeof ppu->cgram) && ok;
        // The two sprite tables are joined into one file, the main table first and the high table
        // directly after it.
        std::vector<uint8_t> oam(sizeof ppu->oam + sizeof ppu->oam_high);
        std::memcpy(oam.data(), ppu->oam, sizeof ppu->oam);
        std::memcpy(oam.data() + sizeof ppu->oam, ppu->oam_high, sizeof ppu->oam_high);
        ok = dump_bytes(n, ".oam.bin", oam.data(), oam.size()) && ok;
    }
    const uint32_t sram_size = g_sram && g_sram_size > 0 ? (uint32_t)g_sram_size : 0;
    // A cartridge without save memory gets no file and this is not a failure; the info file then
    // gives sram_size as 0. The PPU memories and the GSU log are likewise skipped when their
    // source is absent.
    if (sram_size)
        ok = dump_bytes(n, ".sram.bin", g_sram, sram_size) && ok;
    // Every file counts: a set with one file missing is no complete dump.
    ok = dump_regs(n, frame, ppu, g_dma) && ok;
    ok = dump_ppu_writes(n, frame) && ok;
    ok = dump_dma(n) && ok;
    const snes_cart *cart = g_snes ? g_snes->cart : nullptr;
    if (cart && cart->gsu)
        ok = dump_gsu(n) && ok;
    // Kept apart from ok because this file has its own result code. The info file is still written
    // before the function returns.
    const bool apu_ok = dump_apu(n);
    ok = dump_info(n, frame, height, sram_size) && ok;
    // Checked first, so 2 is returned even when other files failed as well.
    if (!apu_ok)
        return 2;
    return ok ? 0 : 1;
}
