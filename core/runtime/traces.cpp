/*
 * Once per call, appends to JSON-lines files the bytes of work RAM, APU RAM and the DSP registers
 * that changed since the previous call, and copies new S-DSP output samples to a raw file. Each
 * memory trace holds its own shadow copy and counter, and the capture remembers where in the
 * output ring the next stretch starts. For each epoch the anchor call must come before the frame
 * call, since a frame call without a matching anchor ends the process. The environment switches
 * are read once, at first use.
 */
#include "core/runtime/traces.h"
#include "core/runtime/links.h"
#include "core/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One JSON-lines trace of a memory area against its shadow copy.
struct memory_trace {
    const char *env;
    int state; // -1 not read, 0 off, 1 on
    FILE *file;
    uint32_t frame;
    // Sized for the largest area traced, the 65536 bytes of APU RAM; the other two use only its
    // front.
    uint8_t shadow[65536];
};

memory_trace g_wram_trace{"VENDREL_WRAM_TRACE_FILE", -1, nullptr, 0, {}};
memory_trace g_apuram_trace{"VENDREL_APURAM_TRACE_FILE", -1, nullptr, 0, {}};
memory_trace g_dspreg_trace{"VENDREL_DSPREG_TRACE_FILE", -1, nullptr, 0, {}};

// A failed open leaves the state at 0, so a bad path turns the trace off for good instead of being
// retried each frame.
bool trace_open(memory_trace &t)
{
    if (t.state < 0) {
        const char *path = std::getenv(t.env);
        t.state = 0;
        if (path && *path) {
            t.file = std::fopen(path, "a");
            t.state = t.file ? 1 : 0;
        }
    }
    return t.state == 1;
}

void trace_frame(memory_trace &t, const uint8_t *mem, uint32_t size)
{
    if (!mem || !trace_open(t))
        return;
    // Counts this trace's own calls, not the machine's frames; call 1 writes the whole area as a
    // baseline with old values of 0x00.
    t.frame++;
    if (t.frame == 1) {
        for (uint32_t a = 0; a < size; ++a)
            std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t.frame, a,
                         mem[a]);
        std::memcpy(t.shadow, mem, size);
    } else {
        for (uint32_t a = 0; a < size; ++a) {
            if (mem[a] != t.shadow[a]) {
                std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t.frame,
                             a, t.shadow[a], mem[a]);
                t.shadow[a] = mem[a];
            }
        }
    }
    if (t.frame % 30 == 0)
        std::fflush(t.file);
}

struct dsp_capture {
    int state = -1;
    FILE *file = nullptr;
    bool armed = false;
    uint64_t epoch = 0;
    uint32_t start = 0;
};
dsp_capture g_capture;

// Only the switch is cached. The machine checks run on each call, so capture can begin once the
// APU and DSP exist.
bool capture_on()
{
    if (g_capture.state < 0) {
        const char *path = std::getenv("VENDREL_DSPOUT");
        g_capture.state = (path && *path) ? 1 : 0;
    }
    return g_capture.state == 1 && g_snes && snes_has_apu() && snes_has_dsp();
}

[[noreturn]] void capture_fail(const char *line, uint32_t span, bool with_span)
{
    if (with_span)
        std::fprintf(stderr, line, span);
    else
        std::fputs(line, stderr);
    std::exit(1);
}

constexpr uint32_t kRingFrames = 8192;

} // namespace

extern "C" void snes_trace_memory_frame(void)
{
    trace_frame(g_wram_trace, g_ram, 8192);
    if (g_snes && snes_has_apu())
        trace_frame(g_apuram_trace, apu_ram_ptr(), 65536);
    if (g_snes && snes_has_apu() && snes_has_dsp())
        trace_frame(g_dspreg_trace, dsp_register_ptr(), 128);
}

extern "C" void snes_trace_dsp_capture_anchor(uint64_t epoch)
{
    if (!capture_on())
        return;
    // Repeated anchors within one epoch change nothing, so samples not yet written are not
    // skipped.
    if (!g_capture.armed || g_capture.epoch != epoch) {
        g_capture.start = dsp_ring_write_counter();
        g_capture.epoch = epoch;
        g_capture.armed = true;
    }
}

extern "C" void snes_trace_dsp_capture_frame(uint64_t epoch)
{
    if (!capture_on())
        return;
    if (!g_capture.file) {
        g_capture.file = std::fopen(std::getenv("VENDREL_DSPOUT"), "wb");
        if (!g_capture.file)
            capture_fail("[dsp_capture] cannot open requested output\n", 0, false);
    }
    uint32_t write = dsp_ring_write_counter();
    uint32_t start = g_capture.start;
    // Unsigned subtraction survives counter wrap: write 5 and start 0xFFFFFFFB give 10.
    uint32_t span = write - start;
    g_capture.start = write;
    if (!g_capture.armed || g_capture.epoch != epoch || span > kRingFrames)
        capture_fail("[dsp_capture] invalid epoch or overwritten sample span: %u\n", span, true);
    const int16_t *ring = dsp_ring_frames();
    for (uint32_t i = 0; i < span; ++i) {
        // 8192 divides 2^32, so the index stays continuous when the counter wraps; start 8190 with
        // i 3 reads slot 1.
        uint32_t at = (start + i) % kRingFrames;
        uint8_t bytes[4];
        for (int c = 0; c < 2; ++c) {
            uint16_t v = (uint16_t)ring[at * 2 + c];
            // Low byte first whatever the host's byte order: -2 is stored as FE FF.
            bytes[c * 2] = (uint8_t)(v & 0xFF);
            bytes[c * 2 + 1] = (uint8_t)(v >> 8);
        }
        if (std::fwrite(bytes, 1, 4, g_capture.file) != 4)
            capture_fail("[dsp_capture] sample write failed\n", 0, false);
    }
    if (std::fflush(g_capture.file) != 0)
        capture_fail("[dsp_capture] sample flush failed\n", 0, false);
}
