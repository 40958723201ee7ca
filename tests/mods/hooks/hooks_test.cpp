// The mod runtime's flat entries: hooks in registration order, a throwing
// hook stops the loop, is reported and never crosses into the caller.
#include "mods/mod_runtime_c.h"

#include "core/runtime/runtime.h"
#include "mods/mod_runtime.h"
#include "tests/stand_in/game_stand_in.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// Hook callbacks are plain functions with a void pointer, so they record their order in this
// shared string; a test clears it before a run it wants to read by itself.
std::string g_trace;

void tick(void *user) { g_trace += static_cast<const char *>(user); }
void tick_throws(void *) { throw std::runtime_error("tick broke"); }

int filter(void *user, uint16_t addr, uint8_t value)
{
    g_trace += static_cast<const char *>(user);
    return addr == 0x2141 && value == 0x55;
}
// Throws an int, which a handler for std::exception does not match; the runtime has to catch
// anything, not just exceptions with a message.
int filter_throws(void *, uint16_t, uint8_t) { throw 7; }

// The hook lists belong to the process, not to the fixture. Clearing before and after keeps hooks
// from running in another test's frames or filters.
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
    // The trace still holds "ab" from the first run. The second run goes a, b, tick_throws and
    // leaves c unreached, so it must read "ab" again and not "abab".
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

    // Without this, filter "1" would take the write before the throwing one was reached.
    snes_mod_runtime_clear_hooks_c();
    snes_mod_runtime_add_apu_filter_c(filter_throws, nullptr);
    snes_mod_runtime_add_apu_filter_c(filter, (void *)"3");
    g_trace.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0x55), 0) << "a throw gives 0";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_trace, "");
}

// Frames through the stand-in game: a tick hook that throws on some frames
// gives one line per such frame, and the hooks behind it miss only those.
TEST_F(ModHooks, AThrowingTickHookSkipsLaterHooksInItsFramesOnly)
{
    // Static because a lambda without captures is what converts to a plain function pointer, and
    // it cannot use ordinary locals. Static values outlive a run of the test, hence the reset on
    // the next line.
    static int frame, later;
    frame = later = 0;
    snes_attach_game_info(&stand_in_game);
    snes_set_mod_hooks(snes_mod_runtime_frame_tick_c, snes_mod_runtime_filter_apu_write_c); // as the host does
    SnesInit(nullptr, 0);
    snes_runtime_reset();
    // A null callback is offered first; the counts below show that it neither stops the loop nor
    // adds failures.
    snes_mod_runtime_add_frame_tick_c(nullptr, nullptr);
    snes_mod_runtime_add_frame_tick_c(
        [](void *) {
            // Frames 1, 3 and 5 throw; 2, 4 and 6 pass. Six frames thus give three report lines
            // and three calls of the later hook.
            if (++frame % 2)
                throw std::runtime_error("odd frame");
        },
        nullptr);
    snes_mod_runtime_add_frame_tick_c([](void *) { ++later; }, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 6; ++i)
        snes_run_frame(0);
    std::string err = testing::internal::GetCapturedStderr();
    std::string line = "mods: snes_mod_runtime_frame_tick_c failed: odd frame\n";
    size_t lines = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << err;
    EXPECT_EQ(frame, 6);
    EXPECT_EQ(later, 3);
    // Frame 5 was the last to throw and frame 6 went through; the message is still there, so a
    // good frame does not reset it.
    EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "Mods are unavailable: odd frame");
    snes_set_mod_hooks(nullptr, nullptr);
}

TEST(VariantRegistry, PackageVariantsFillTheFixedTable)
{
    variant_registry &registry = variant_registry_get();
    registry.count = 0;
    registry.selected = -1;
    variant_record *builtin = variant_registry_add("title.main");
    ASSERT_NE(builtin, nullptr);
    std::snprintf(builtin->name, sizeof builtin->name, "title.main");
    builtin->builtin = 1;
    variant_record *builtin2 = variant_registry_add("title.alt");
    std::snprintf(builtin2->name, sizeof builtin2->name, "title.alt");
    builtin2->builtin = 1;
    EXPECT_EQ(variant_registry_add("title.main"), builtin) << "a name in use gives its entry";

    variant_record record = {};
    std::snprintf(record.name, sizeof record.name, "title.main");
    testing::internal::CaptureStderr();
    EXPECT_EQ(variant_register_package(record), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[variant] package variant 'title.main' collides with the title's builtin variant; ignored\n");
    EXPECT_EQ(registry.entries[0].builtin, 1u);

    std::snprintf(record.name, sizeof record.name, "pkg.v");
    // Nine is one more than an entry holds; the stored count is cut to 8 rather than the variant
    // refused.
    record.boot_poke_count = 9;
    variant_record *added = variant_register_package(record);
    ASSERT_NE(added, nullptr);
    // Fields left empty in the record are filled in: the group gets "default", while display name
    // and save namespace take the variant's name.
    EXPECT_STREQ(added->selector_group, "default");
    EXPECT_STREQ(added->display_name, "pkg.v");
    EXPECT_STREQ(added->save_namespace, "pkg.v");
    EXPECT_EQ(added->boot_poke_count, 8);
    EXPECT_STREQ(added->status, "not yet checked");

    // Compaction keeps the builtin ones; a removed selection falls to the first.
    registry.selected = 2;
    // Entries 0 and 1 are builtin and 2 is pkg.v. Dropping it leaves a count of 2, which puts the
    // selected index 2 out of range, so it becomes 0.
    variant_registry_compact();
    EXPECT_EQ(registry.count, 2);
    EXPECT_EQ(registry.selected, 0);

    testing::internal::CaptureStderr();
    // Two builtin entries plus pkg.0 to pkg.29 fill the 32 places, so the 31st, pkg.30, is the one
    // reported.
    for (int i = 0; i < 31; ++i) {
        std::snprintf(record.name, sizeof record.name, "pkg.%d", i);
        variant_register_package(record);
    }
    EXPECT_EQ(registry.count, 32);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'pkg.30' dropped\n");
    registry.count = 0;
    registry.selected = -1;
}

TEST(VariantRegistry, ManifestVariantsCarryDigestsPatchesAndPokes)
{
    mod_runtime runtime;
    mod_package package;
    package.id = "pkg";
    package.version = "1";
    package.folder = "/mods/packages/pkg/1";
    mod_resource source;
    source.feature = "f";
    source.id = "src";
    // 64 hex digits make 32 bytes: the first is 0xAA, the last 0x0F. Upper and lower case are both
    // accepted.
    source.sha256 = std::string(62, 'A') + "0f";
    mod_resource bad = source;
    bad.id = "bad";
    bad.sha256 = std::string(63, 'a') + "g";
    package.resources = {source, bad};
    package.patches = {{"f", "p", "patches/fix.bps", std::string(64, '1')}, {"f", "q", "/abs/fix.ips", ""}};
    mod_variant v;
    v.feature = "f";
    v.id = "v1";
    v.module = "m";
    v.source_rom = "src";
    v.patch = "p";
    // Addresses run from 0x7E0000 to 0x7E0008. Eight are kept, in order, so the last one kept is
    // index 7 at 0x7E0007.
    for (uint32_t i = 0; i < 9; ++i)
        v.boot_pokes.push_back({0x7E0000u + i, (uint8_t)i});
    mod_variant w = v;
    w.id = "v2";
    w.source_rom = "bad";
    w.patch = "q";
    package.variants = {v, w};
    runtime.installed["pkg"]["1"] = package;

    variant_registry &registry = variant_registry_get();
    registry.count = 0;
    mod_register_variants(runtime);
    ASSERT_EQ(registry.count, 2);
    const variant_record &a = registry.entries[0], &b = registry.entries[1];
    EXPECT_STREQ(a.package_id, "pkg");
    EXPECT_EQ(a.source_rom_sha256_present, 1u);
    EXPECT_EQ(a.source_rom_sha256[0], 0xAA);
    EXPECT_EQ(a.source_rom_sha256[31], 0x0F);
    // A relative patch path is joined to the package folder, while the absolute one further down
    // stays as it is.
    EXPECT_STREQ(a.patch_file, "/mods/packages/pkg/1/patches/fix.bps");
    EXPECT_EQ(a.patch_target_sha256_present, 1u);
    EXPECT_EQ(a.boot_poke_count, 8);
    EXPECT_EQ(a.boot_pokes[7].address, 0x7E0007u);
    EXPECT_EQ(b.source_rom_sha256_present, 0u) << "a non-hex digit leaves the flag clear";
    EXPECT_STREQ(b.patch_file, "/abs/fix.ips");
    EXPECT_EQ(b.patch_target_sha256_present, 0u);
    registry.count = 0;
}
