// A fresh APU with default switches, and a helper that places SPC700 code.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include <gtest/gtest.h>

#include "apu/apu.h"
#include "apu/dsp/dsp.h"
#include "apu/switches.h"

class ApuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("VENDREL_SPC_ACCESS_CYCLES");
        unsetenv("VENDREL_SPC_TIMER_PHASE");
        unsetenv("VENDREL_SPC_READ_BIAS");
        unsetenv("VENDREL_SPC_WRITE_BIAS");
        apu_switches_reload_for_test();
        dsp_per_clock_force(0);
        apu = apu_new();
        ASSERT_NE(apu, nullptr);
    }
    void TearDown() override
    {
        dsp_per_clock_force(-1);
        apu_delete(apu);
    }
    // Copies code to addr, points the SPC700 at it and starts it on a fresh
    // instruction boundary.
    void load(uint16_t addr, std::initializer_list<uint8_t> code)
    {
        uint16_t a = addr;
        for (uint8_t b : code)
            apu->ram[a++] = b;
        apu->spc->PC = addr;
        apu->cycles_left = 0;
    }
    // Runs whole instructions one cycle at a time.
    void step_instruction()
    {
        do
            apu_step(apu);
        while (apu->cycles_left);
    }
    dsp_state *dsp() const { return apu->dsp; }
    // Samples the S-DSP has put into its ring so far.
    uint32_t produced() const { return dsp_ring_write_index(apu->dsp); }
    apu_state *apu = nullptr;
};
