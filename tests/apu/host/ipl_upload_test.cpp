// The IPL boot handshake, played from the CPU side through the host's port
// entry points while the master clock advances, in each sync mode.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "apu/apu.h"
#include "apu/apu_host.h"
#include "apu/dsp/dsp.h"
#include "apu/switches.h"
#include "core/runtime/runtime.h"
#include "base/services.h"
#include "tests/stand_in/game_stand_in.h"

namespace {

// The uploaded program writes a signature to the four ports and spins.
const std::vector<uint8_t> kProgram = {0x8F, 0x5A, 0xF4, 0x8F, 0xA5, 0xF5, 0x8F, 0x11,
                                       0xF6, 0x8F, 0x22, 0xF7, 0x2F, 0xFE};
// Start and Exec send this address low byte first: 0x00 to port 2 and 0x03 to port 3.
constexpr uint16_t kDest = 0x0300;

// The S-CPU's side of the handshake, one port access per call.
class CpuSide {
public:
    // The 14 program bytes come first, so kDest is also the entry point. The 3000 filler bytes
    // bring the upload to 3014, long enough for the 8-bit index on port 0 to wrap 11 times.
    CpuSide()
    {
        data_ = kProgram;
        for (int i = 0; i < 3000; i++)
            data_.push_back(static_cast<uint8_t>(i * 7 + 3));
    }
    bool done() const { return stage_ == Stage::Done; }
    const std::vector<uint8_t> &data() const { return data_; }
    uint64_t accesses = 0;

    // Runs the current stage once and returns without waiting. A poll that finds no match leaves
    // the stage as it is, so the caller decides how much guest time the handshake gets.
    void step()
    {
        switch (stage_) {
        case Stage::WaitReady:
            if (read(0) == 0xAA && read(1) == 0xBB)
                stage_ = Stage::Start;
            break;
        case Stage::Start:
            write(2, kDest & 0xFF);
            write(3, kDest >> 8);
            // A non-zero value on port 1 asks the boot ROM for a transfer. The 0xCC on port 0 goes
            // last because it is what the ROM waits for, and by then the address must be in place.
            write(1, 1);
            write(0, 0xCC);
            stage_ = Stage::WaitStart;
            break;
        case Stage::WaitStart:
            if (read(0) == 0xCC)
                stage_ = Stage::Send;
            break;
        case Stage::Send:
            // The data byte goes out before its index, since the new index on port 0 tells the
            // boot ROM that port 1 is ready.
            write(1, data_[index_]);
            write(0, static_cast<uint8_t>(index_));
            stage_ = Stage::WaitEcho;
            break;
        case Stage::WaitEcho:
            // Only the low byte is echoed: byte 256 goes out as index 0 and must come back as 0.
            if (read(0) == static_cast<uint8_t>(index_)) {
                index_++;
                stage_ = index_ < data_.size() ? Stage::Send : Stage::Exec;
            }
            break;
        case Stage::Exec: {
            write(2, kDest & 0xFF);
            write(3, kDest >> 8);
            // Zero on port 1 makes the boot ROM jump to the address instead of taking another
            // block.
            write(1, 0);
            // The token must differ from the next index the ROM expects. Here index_ is 3014 (low
            // byte 0xC6), so the token is 0xC7; a sum that wraps to 0 becomes 1.
            uint8_t v = static_cast<uint8_t>(index_ + 1);
            if (v == 0)
                v = 1;
            exec_token_ = v;
            write(0, v);
            stage_ = Stage::WaitExec;
            break;
        }
        case Stage::WaitExec: {
            // The program may overwrite the echo before a slow poll sees it.
            const uint8_t v = read(0);
            if (v == exec_token_ || v == 0x5A)
                stage_ = Stage::WaitSignature;
            break;
        }
            break;
        case Stage::WaitSignature:
            // The program stores its signature one port at a time, so port 0 may already match
            // while the later ports do not.
            if (read(0) == 0x5A && read(1) == 0xA5 && read(2) == 0x11 && read(3) == 0x22)
                stage_ = Stage::Done;
            break;
        case Stage::Done:
            break;
        }
    }

private:
    enum class Stage { WaitReady, Start, WaitStart, Send, WaitEcho, Exec, WaitExec, WaitSignature, Done };

    static void advance(uint64_t master) { stand_in_cpu.master_cycles += master; }

    // Costs 48 master clocks, half before the access. The sync and the latch read share one hold
    // of the host lock, so no other holder can come between them.
    uint8_t read(int port)
    {
        accesses++;
        advance(24);
        apu_touch_add(256);
        host_lock();
        apu_sync_port_read(static_cast<uint16_t>(0x2140 + port));
        const uint8_t v = apu_port_latch(static_cast<uint16_t>(0x2140 + port));
        host_unlock();
        advance(24); // the compare and branch of a polling loop
        return v;
    }
    void write(int port, uint8_t value)
    {
        accesses++;
        advance(32);
        apu_touch_add(256);
        apu_write_port(static_cast<uint16_t>(0x2140 + port), value);
    }

    Stage stage_ = Stage::WaitReady;
    std::vector<uint8_t> data_;
    size_t index_ = 0;
    uint8_t exec_token_ = 0;
};

// Lets the plain function frame_body reach the fixture's CpuSide; SetUp points it at the current
// test's object.
CpuSide *g_side;

// One frame of guest time with the handshake running inside it.
void frame_body()
{
    // The clock on entry is taken as the frame's end, so it must already count this frame. The
    // body rewinds one frame and replays it in steps. The last step may overrun the end, and that
    // excess is kept; a handshake that finishes early is padded up to the end.
    const uint64_t end = stand_in_cpu.master_cycles;
    stand_in_cpu.master_cycles = end - SNES_FRAME_MASTER_CLOCKS;
    while (stand_in_cpu.master_cycles < end && !g_side->done())
        g_side->step();
    if (stand_in_cpu.master_cycles < end)
        stand_in_cpu.master_cycles = end;
}

enum class Mode { FreeRunning, GuestClock, MasterClock };

class IplUpload : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        if (GetParam() == Mode::MasterClock)
            setenv("VENDREL_APU_MASTER_CLOCK", "1", 1);
        else
            unsetenv("VENDREL_APU_MASTER_CLOCK");
        // The switches are reloaded only after the environment is set, so that they pick up this
        // mode's value.
        apu_host_reload_switches_for_test();
        apu_switches_reload_for_test();
        dsp_per_clock_force(0);
        snes_attach_game_info(&stand_in_game);
        ASSERT_TRUE(SnesInit(nullptr, 0));
        stand_in_cpu.master_cycles = 1000;
        snes_runtime_reset();
        apu = apu_new();
        ASSERT_NE(apu, nullptr);
        apu_host_attach(apu);
        apu_host_reset(stand_in_cpu.master_cycles);
        g_side = &side;
    }
    void TearDown() override
    {
        // The hook is cleared and the APU detached before it is deleted, so the host is not left
        // attached to freed memory.
        stand_in_frame_body = nullptr;
        apu_host_attach(nullptr);
        apu_delete(apu);
        unsetenv("VENDREL_APU_MASTER_CLOCK");
        apu_host_reload_switches_for_test();
        snes_runtime_reset();
    }
    apu_state *apu = nullptr;
    CpuSide side;
};

TEST_P(IplUpload, ProgramArrivesAndRuns)
{
    if (GetParam() == Mode::FreeRunning) {
        ASSERT_FALSE(apu_guest_sync_active());
        for (int i = 0; i < 2000000 && !side.done(); i++)
            side.step();
    } else {
        snes_enable_master_clock_apu();
        stand_in_frame_body = frame_body;
        // The frame limit turns a stalled handshake into a failure at the done() check instead of
        // an endless loop.
        for (int f = 0; f < 600 && !side.done(); f++)
            snes_run_frame(0);
        EXPECT_TRUE(apu_guest_sync_active());
        EXPECT_EQ(apu_master_clock_mode(), GetParam() == Mode::MasterClock);
    }
    ASSERT_TRUE(side.done()) << "handshake stalled after " << side.accesses << " accesses, SPC at "
                             << apu->spc->PC << " clock " << apu->spc_clock;
    for (size_t i = 0; i < side.data().size(); i++)
        ASSERT_EQ(apu->ram[kDest + i], side.data()[i]) << i;
    // Four three-byte MOVs precede the BRA, which puts it at 0x030C.
    EXPECT_EQ(apu->spc->PC, kDest + 12); // spinning on its BRA
    EXPECT_GT(apu->spc_clock, 0u);
    std::printf("%llu accesses, %llu SPC clocks, %u frames\n", static_cast<unsigned long long>(side.accesses),
                static_cast<unsigned long long>(apu->spc_clock), snes_frame_counter());
}

INSTANTIATE_TEST_SUITE_P(SyncModes, IplUpload,
                         ::testing::Values(Mode::FreeRunning, Mode::GuestClock, Mode::MasterClock),
                         [](const auto &info) {
                             switch (info.param) {
                             case Mode::FreeRunning: return "FreeRunning";
                             case Mode::GuestClock: return "GuestClock";
                             default: return "MasterClock";
                             }
                         });

} // namespace
