// The mod runtime's flat entries: hooks in registration order, a throwing
// hook stops the loop, is reported and never crosses into the caller.
#include "mods/mod_runtime_c.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string g_trace;

void tick(void *user) { g_trace += static_cast<const char *>(user); }
void tick_throws(void *) { throw std::runtime_error("tick broke"); }

int filter(void *user, uint16_t addr, uint8_t value)
{
    g_trace += static_cast<const char *>(user);
    return addr == 0x2141 && value == 0x55;
}
int filter_throws(void *, uint16_t, uint8_t) { throw 7; }

class ModHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        snes_mod_runtime_clear_hooks_c();
        g_trace.clear();
    }
    void TearDown() override { snes_mod_runtime_clear_hooks_c(); }
};

} // namespace

TEST_F(ModHooks, FrameTickRunsInOrderAndAThrowStopsTheLoop)
{
    ASSERT_TRUE(snes_mod_runtime_add_frame_tick_c(tick, (void *)"a"));
    ASSERT_TRUE(snes_mod_runtime_add_frame_tick_c(tick, (void *)"b"));
    snes_mod_runtime_frame_tick_c();
    EXPECT_EQ(g_trace, "ab");

    snes_mod_runtime_add_frame_tick_c(tick_throws, nullptr);
    snes_mod_runtime_add_frame_tick_c(tick, (void *)"c");
    g_trace.clear();
    testing::internal::CaptureStderr();
    snes_mod_runtime_frame_tick_c();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_trace, "ab") << "the hook after the throwing one does not run";
    EXPECT_NE(err.find("tick broke"), std::string::npos) << err;
}

TEST_F(ModHooks, ApuWriteFilterFirstNonzeroConsumesTheWrite)
{
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0x55), 0) << "no filters: the write goes through";
    snes_mod_runtime_add_apu_filter_c(filter, (void *)"1");
    snes_mod_runtime_add_apu_filter_c(filter, (void *)"2");
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0x55), 1);
    EXPECT_EQ(g_trace, "1") << "the first filter that takes it ends the loop";
    g_trace.clear();
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0x55), 0);
    EXPECT_EQ(g_trace, "12");

    snes_mod_runtime_clear_hooks_c();
    snes_mod_runtime_add_apu_filter_c(filter_throws, nullptr);
    snes_mod_runtime_add_apu_filter_c(filter, (void *)"3");
    g_trace.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0x55), 0) << "a throw gives 0";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_trace, "");
}
