// A message box runs on a thread of its own while the caller waits for its
// answer; under ThreadSanitizer an answer handed over without the lock shows
// as a data race.
#include "host/desktop/desktop.h"
#include "base/os/stop_signal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>

TEST(BoxWait, TheBoxThreadsAnswerReachesTheWaiter)
{
    for (int i = 0; i < 50; ++i) {
        // The choice box writes the button into the caller's variable from
        // the box's thread, and the caller reads it once the wait returns.
        int chosen = -1;
        const int shown = desktop_box_wait([&chosen, i] {
            chosen = i;
            return i % 2;
        });
        EXPECT_EQ(shown, i % 2);
        EXPECT_EQ(chosen, i);
    }
}

TEST(BoxWaitDeathTest, AStopSignalEndsTheWaitThroughTheExitPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            stop_signal_install();
            std::atexit([] { std::fputs("exit hooks ran\n", stderr); });
            // A box whose button never comes.
            std::promise<void> never;
            desktop_box_wait([&never] {
                std::raise(SIGTERM);
                never.get_future().wait();
                return 0;
            });
            std::fputs("the wait returned\n", stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(128 + SIGTERM), "exit hooks ran");
}
