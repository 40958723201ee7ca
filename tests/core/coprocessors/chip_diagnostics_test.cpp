// The coprocessors' diagnostic switches, on for this whole program (they are
// read once per process): the S-DD1's lines with their limits, the memory
// controller's map line, and the DSP-1 firmware core's timing trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/coprocessors/dsp1/dsp1.h"
#include "core/coprocessors/sdd1/sdd1.h"
#include "support/sdd1_encoder.h"
#include "support/upd77c25_encoder.h"

namespace {

// Sets the switches during static initialisation, before main starts a test, since a switch set
// after a chip's first look at the environment would be ignored. The tests then drive the chips
// with more calls than a limit allows, capture stderr and count or compare the lines by their
// bracketed tag. Each block starts its own capture, so lines from one step don't count in the
// next, but the chips' line limits keep counting for the whole process.
const bool g_switches = [] {
    setenv("VENDREL_SDD1_DEBUG", "", 1);
    setenv("VENDREL_MMC_MAP", "1", 1);
    setenv("VENDREL_DSP1_TIMING_TRACE", "1", 1);
    return true;
}();

// Counts only matches at the start of a line, so a tag quoted in mid-line is ignored. The prefix
// must not be empty, or the search position would stop moving. The callers include the closing
// bracket and space, which keeps "[SDD1_GCR] " from matching "[SDD1_GCR_DEBUG] ".
size_t count_lines(const std::string &text, const std::string &prefix)
{
    size_t n = 0, at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n')
            n++;
        at += prefix.size();
    }
    return n;
}

// The result keeps its newline, hence the + 1, so an expected string ending in \n also proves that
// nothing follows on that line. A missing prefix gives an empty string.
std::string first_line(const std::string &text, const std::string &prefix)
{
    const size_t at = text.find(prefix);
    if (at == std::string::npos)
        return "";
    return text.substr(at, text.find('\n', at) - at + 1);
}

TEST(ChipDiagnostics, Sdd1LinesAndTheirLimits)
{
    ASSERT_TRUE(g_switches);
    // The 0x5A filler differs from the FF expected for a read past the image, so the two can't be
    // confused. The stream at 0x1000 is what $C01000 reaches while $4804 is 0.
    std::vector<uint8_t> rom(0x100000, 0x5A);
    const auto stream = sdd1_test::encoder(0xC0, 0x00).compress({0x81, 0x42});
    std::copy(stream.begin(), stream.end(), rom.begin() + 0x1000);
    sdd1_state s;
    sdd1_init(&s, rom.data(), (uint32_t)rom.size());

    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; i++)
        sdd1_write_reg(&s, 0x4800, 0x01);
    for (int i = 0; i < 40; i++)
        sdd1_write_dma_reg(&s, 0x4312, 0x05);
    sdd1_write_reg(&s, 0x4804, 0x0F); // $C0-$CF past this 1 MB ROM
    // With $4804 at 0F, $C00000 maps to 0x0F * 0x100000 = 0xF00000, well past the 0x100000 bytes
    // of ROM. Sixty reads overrun the limit of 50 lines.
    for (int i = 0; i < 60; i++)
        sdd1_mmc_read(&s, 0xC00000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "[SDD1_WRITE] "), 30u);
    EXPECT_EQ(first_line(err, "[SDD1_WRITE] "), "[SDD1_WRITE] $4800=$01 (raw=$4800)\n");
    EXPECT_EQ(count_lines(err, "[SDD1_CH_WRITE] "), 30u);
    EXPECT_EQ(first_line(err, "[SDD1_CH_WRITE] "), "[SDD1_CH_WRITE] ch1 $4312=$05\n");
    EXPECT_EQ(count_lines(err, "[SDD1_MMC_READ] "), 50u);
    EXPECT_EQ(first_line(err, "[SDD1_MMC_READ] "),
              "[SDD1_MMC_READ] addr24=C00000 -> linear_off=F00000 rom_size=1048576 byte=FF (r4804=0F r4805=01 "
              "r4806=02 r4807=03)\n");

    // The map line for the traced pages only.
    sdd1_write_reg(&s, 0x4804, 0x00);
    testing::internal::CaptureStderr();
    // Pages $C2 and $CA are traced and $C3 is not, so three calls leave two lines.
    sdd1_mmc_map(&s, 0xC20005);
    sdd1_mmc_map(&s, 0xC30000);
    sdd1_mmc_map(&s, 0xCA6FFF);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[MMC_MAP] addr24=C20005 off=020005 p4=00 p5=01 p6=02 p7=03\n"
                   "[MMC_MAP] addr24=CA6FFF off=0A6FFF p4=00 p5=01 p6=02 p7=03\n");

    // Decompressions: the first ten per path, and the per-bit lines of all.
    sdd1_write_reg(&s, 0x4801, 0x01);
    testing::internal::CaptureStderr();
    // Each round writes $4801 and arms the channel again, so each decodes the stream from its
    // first byte, 0x81. The summary stops after ten rounds, but the bit lines don't: 12 rounds of
    // one byte give 96.
    for (int i = 0; i < 12; i++) {
        sdd1_write_reg(&s, 0x4801, 0x01);
        sdd1_arm_dma_channel(&s, 0, 0xC01000, 1);
        EXPECT_EQ(sdd1_dma_decompress(&s, 0, 0, 0x18), 0x81);
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "[SDD1_DECOMP] "), 10u);
    EXPECT_EQ(first_line(err, "[SDD1_DECOMP] "), "[SDD1_DECOMP] ch0 src=C01000 size=1 decomp=1 first16: 81 \n");
    EXPECT_EQ(count_lines(err, "[SDD1_CM] "), 12u * 8u) << "one line per decoded bit";
    EXPECT_EQ(count_lines(err, "[SDD1_PEM] "), 12u * 8u);
    EXPECT_EQ(count_lines(err, "[SDD1_BG] "), 12u * 8u);
    EXPECT_EQ(count_lines(err, "[SDD1_GCR_DEBUG] "), count_lines(err, "[SDD1_GCR] "));
    EXPECT_EQ(first_line(err, "[SDD1_CM] "),
              "[SDD1_CM] bitplane_type=C0 contextBitsInfo=00 bit_number=0 currBitplane=0 currContext=0 -> bit=1\n");

    // The CPU path takes its source and size from these fields, set here directly. It still prints
    // ten summaries after the DMA rounds used up theirs, which shows that the limits are separate.
    s.cpu[0].source = 0xC01000;
    s.cpu[0].size = 2;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 25; i++) {
        sdd1_write_reg(&s, 0x4801, 0x01);
        uint8_t v = 0;
        sdd1_cpu_read(&s, 0xC01000, &v);
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "[SDD1_CPU_READ] "), 20u);
    EXPECT_EQ(first_line(err, "[SDD1_CPU_READ] "), "[SDD1_CPU_READ] addr=C01000 en=$01 r4800=$01 r4801=$01\n");
    EXPECT_EQ(count_lines(err, "[SDD1_CPU_DECOMP] "), 10u);
    EXPECT_EQ(first_line(err, "[SDD1_CPU_DECOMP] "), "[SDD1_CPU_DECOMP] ch0 addr=C01000 size=2 first16: 81 42 \n");
    sdd1_release(&s);
}

TEST(ChipDiagnostics, Dsp1TimingTraceOfAFirmwareCommand)
{
    using namespace upd77c25;
    auto d = std::make_unique<dsp1_state>();
    // The trailing numbers are program addresses and the jump targets rely on them, so inserting
    // an instruction means renumbering. Each JRQM1 jumps to itself until the host has served the
    // data register; the last two lines idle forever.
    const uint32_t program[] = {
        ld(0x0400, D_SR),      // 0: 8-bit mode for the command byte
        ld(0, D_DR),           // 1: RQM: ready for a command
        jp(JRQM1, 2),          // 2
        ld(0x0000, D_SR),      // 3: 16-bit mode for the parameters
        mov(S_DR_RQM, D_NONE), // 4: ask for a word
        jp(JRQM1, 5),          // 5
        mov(S_DR, D_K),        // 6
        mov(S_DR_RQM, D_NONE), // 7
        jp(JRQM1, 8),          // 8
        mov(S_DR, D_L),        // 9
        mov(S_K, D_DR),        // 10: the answer, RQM
        op(op_fields{}),       // 11
        jp(JMP, 11),           // 12
    };
    for (size_t i = 0; i < sizeof program / sizeof program[0]; i++)
        d->program_rom[i] = program[i];
    d->firmware_present = 1;
    dsp1_reset(d.get());
    uint64_t t = 0;
    // The time passed to dsp1_run_to is absolute, so t grows by 200 each call, enough for the
    // program to reach its next wait.
    auto settle = [&] { dsp1_run_to(d.get(), t += 200); };
    testing::internal::CaptureStderr();
    settle();
    dsp1_write(d.get(), 0, 0x00); // Multiply
    settle();
    // Parameters go low byte first: 0x1234 is written as 34, then 12.
    for (uint16_t w : {0x1234, 0x4000}) {
        dsp1_write(d.get(), 0, (uint8_t)w);
        dsp1_write(d.get(), 0, (uint8_t)(w >> 8));
        settle();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "[dsp1-timing] "), 4u) << err;
    EXPECT_NE(err.find("[dsp1-timing] command=00 stage=0 dsp_cycles="), std::string::npos) << err;
    EXPECT_NE(err.find("[dsp1-timing] command=00 stage=1 dsp_cycles="), std::string::npos) << err;
    EXPECT_NE(err.find("[dsp1-timing] command=00 stage=2 dsp_cycles="), std::string::npos) << err;
    // The newline in the pattern pins the count to exactly 2; the earlier stages' counts are left
    // open.
    EXPECT_NE(err.find("[dsp1-timing] command=00 stage=3 dsp_cycles=2\n"), std::string::npos)
        << "read of L, then the answer: two cycles into the stage";
    EXPECT_NE(err.find("[dsp1-compute] command=00 input=1234,4000 dsp_cycles=2\n"), std::string::npos) << err;
    EXPECT_EQ(count_lines(err, "[dsp1-compute] "), 1u);
    EXPECT_EQ(d->stage, 3);
    EXPECT_EQ(d->trace_input_count, 2);
    EXPECT_EQ(d->trace_inputs[0], 0x1234);
    EXPECT_EQ(d->trace_inputs[1], 0x4000);
    // K and L were loaded by the program itself, so they confirm that the traced words are those
    // the firmware received.
    EXPECT_EQ(d->k, 0x1234);
    EXPECT_EQ(d->l, 0x4000);
}

} // namespace
