/*
 * Checks the bookkeeping of the runtime's call stack and the exact text of three sections of the
 * crash report. The stack tests drive one process-wide record, so each sets the depth to 0 before
 * its first push. They then enter and pop names and read back the depth, the current name and the
 * printed listing. The last test fills the abandon counters by hand and compares what the report
 * functions write to a memory stream.
 */
#include "core/runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(CallStack, SixtyFiveNestedCallsKeepSixtyFour)
{
    // One static buffer per name keeps all 65 names distinct and readable, even if the stack holds
    // only pointers to them.
    static char names[65][16];
    dravik_call_stack.depth = 0;
    for (int i = 0; i < 65; ++i) {
        std::snprintf(names[i], sizeof names[i], "f%d", i);
        dravik_call_stack_enter(names[i]);
    }
    // The 65th call gets no frame, yet it still becomes the current name.
    EXPECT_EQ(dravik_call_stack.depth, 64);
    EXPECT_STREQ(dravik_call_stack.current, "f64");

    testing::internal::CaptureStderr();
    dravik_call_stack_print();
    std::string out = testing::internal::GetCapturedStderr();
    // rfind from position 0 can only match at the very start, so this is a prefix check. The
    // listing runs newest first: entry k is f(63-k), which puts f0 at [63].
    EXPECT_EQ(out.rfind("Dravik call stack (64 deep):\n  [0] f63\n  [1] f62\n", 0), 0u);
    EXPECT_NE(out.find("  [63] f0\n"), std::string::npos);
    EXPECT_EQ(out.find("[64]"), std::string::npos);
    EXPECT_EQ(out.find("f64"), std::string::npos);

    // A pop removes the 64th entry although the dropped call had none.
    dravik_call_stack_pop();
    EXPECT_EQ(dravik_call_stack.depth, 63);
    EXPECT_STREQ(dravik_call_stack.current, "f62");
    dravik_call_stack.depth = 0;
}

TEST(CallStack, OverflowAbortsWithTheSwitch)
{
    auto overflow = [] {
        // The death test runs this in a child process, so neither the switch nor the full stack
        // reaches later tests.
        setenv("VENDREL_STACK_CAP_ABORT", "1", 1);
        dravik_call_stack.depth = 0;
        for (int i = 0; i < 65; ++i)
            dravik_call_stack_enter(i == 64 ? "too_deep" : "f");
    };
    EXPECT_DEATH(overflow(), "\\[dravik-stack-cap\\] next=too_deep depth=64\nDravik call stack \\(64 deep\\)");
}

TEST(CallStack, PushPopNamesAndEntryModes)
{
    snes_cpu_regs cpu{};
    // The frames take their entry mode and stack pointer from g_cpu. The old pointer goes back at
    // the end because cpu is a local.
    snes_cpu_regs *saved = g_cpu;
    g_cpu = &cpu;
    dravik_call_stack.depth = 0;

    // Modes 2 and 3 are recorded as they are; 0, 1 and 7 are all recorded as 0.
    struct row {
        uint8_t mode, recorded;
    } rows[] = {{2, 2}, {3, 3}, {1, 0}, {0, 0}, {7, 0}};
    for (const row &r : rows) {
        cpu.entry_mode = r.mode;
        cpu.S = 0x1F0;
        dravik_call_stack_enter("x");
        EXPECT_EQ(dravik_call_stack.frames[dravik_call_stack.depth - 1].entry_mode, r.recorded);
        EXPECT_EQ(dravik_call_stack.frames[dravik_call_stack.depth - 1].entry_s, 0x1F0);
        dravik_call_stack_pop();
    }

    dravik_call_stack_enter("A");
    dravik_call_stack_enter("B");
    dravik_call_stack_pop();
    EXPECT_STREQ(dravik_call_stack.current, "A");
    dravik_call_stack_leave();
    EXPECT_STREQ(dravik_call_stack.current, "(none)");
    // One removal more than there were entries: the depth must stay at 0 and not go below it.
    dravik_call_stack_pop();
    EXPECT_EQ(dravik_call_stack.depth, 0);
    EXPECT_STREQ(dravik_call_stack.current, "(none)");
    g_cpu = saved;
}

TEST(CrashSections, ExactText)
{
    dravik_unresolved_abandons = {};
    // The totals agree with the rows below: 1 + 2 + 3 hits on sites plus 1 overflowed hit make 7.
    dravik_unresolved_abandons.total_hits = 7;
    dravik_unresolved_abandons.overflowed_hits = 1;
    dravik_unresolved_abandons.distinct_sites = 3;
    for (int i = 0; i < 3; ++i)
        dravik_unresolved_abandons.sites[i] = {0x00812Au + (uint32_t)i, (uint64_t)(i + 1), i, i + 10, (uint8_t)i};
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    dravik_report_unresolved_abandons(f);
    dravik_report_stack_balance(f);
    dravik_report_dispatch_log(f);
    // The stream's buffer and length are only final after a flush or close, so the string is built
    // after this. The buffer then belongs to the caller, who frees it.
    std::fclose(f);
    std::string out(buf, len);
    free(buf);
    EXPECT_EQ(out,
              "  \"unresolved_abandons\": {\n    \"total_hits\": 7,\n    \"distinct_sites\": 3,\n"
              "    \"overflowed_hits\": 1,\n    \"sites\": [\n"
              "      {\"site\": \"0x00812A\", \"hits\": 1, \"first_frame\": 0, \"last_frame\": 10, \"last_hrv\": 0},\n"
              "      {\"site\": \"0x00812B\", \"hits\": 2, \"first_frame\": 1, \"last_frame\": 11, \"last_hrv\": 1},\n"
              "      {\"site\": \"0x00812C\", \"hits\": 3, \"first_frame\": 2, \"last_frame\": 12, \"last_hrv\": 2}"
              "\n    ]\n  },\n"
              "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n"
              "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
    dravik_unresolved_abandons = {};
}
