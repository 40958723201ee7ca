/*
 * Checks the emulation lock and the host pump that runs when it is released. A counting hook
 * records how often the pump fires and how deep the lock is at that moment. The tests nest the
 * lock, contend for it from two threads and take it again inside the hook. Hook, pump flag and
 * mute state outlast a test, so each test puts back what it changed.
 */
#include "core/snes.h"
#include "base/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_pumps;
// A depth of 0 shows that the pump runs after the lock has been fully released.
std::atomic<int> g_pump_depth_seen;
void count_pump()
{
    g_pumps++;
    g_pump_depth_seen = host_lock_depth();
}
} // namespace

TEST(EmulationLock, RecursionCountsDepthAndPumpsOnlyAtTheOutermostLevel)
{
    snes_set_host_pump_hook(count_pump);
    g_pumps = 0;
    host_set_pump_enabled(1);
    host_lock();
    host_lock();
    host_lock();
    EXPECT_EQ(host_lock_depth(), 3);
    host_unlock();
    host_unlock();
    EXPECT_EQ(g_pumps, 0);
    EXPECT_EQ(host_lock_depth(), 1);
    host_unlock();
    EXPECT_EQ(g_pumps, 1);
    EXPECT_EQ(g_pump_depth_seen, 0);

    // Muted: the pump dispatcher stays quiet.
    snes_set_audio_muted(1);
    host_lock();
    host_unlock();
    EXPECT_EQ(g_pumps, 1);
    snes_set_audio_muted(0);

    // Without the pump flag nothing runs.
    host_set_pump_enabled(0);
    host_lock();
    host_unlock();
    EXPECT_EQ(g_pumps, 1);
    snes_set_host_pump_hook(nullptr);
}

TEST(EmulationLock, OtherThreadsNeverPumpAndAreKeptOut)
{
    snes_set_host_pump_hook(count_pump);
    g_pumps = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<long> total{0};
    auto worker = [&](bool pump_thread) {
        // The flag belongs to the calling thread: the game thread sets it to 1 while the audio
        // thread sets its own to 0.
        host_set_pump_enabled(pump_thread ? 1 : 0);
        for (int i = 0; i < 2000; ++i) {
            host_lock();
            host_lock();
            // fetch_add returns the earlier value, so anything but 0 means the other thread is
            // inside the lock as well.
            if (inside.fetch_add(1) != 0)
                overlap = true;
            total++;
            inside.fetch_sub(1);
            host_unlock();
            host_unlock();
        }
        host_set_pump_enabled(0);
    };
    std::thread game(worker, true);
    std::thread audio(worker, false);
    game.join();
    audio.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(total.load(), 4000);
    EXPECT_EQ(g_pumps.load(), 2000) << "one pump per outermost release on the pump thread only";
    snes_set_host_pump_hook(nullptr);
}

TEST(EmulationLock, ThePumpNeverReentersItself)
{
    // Static because the hook is a plain function pointer, so its lambda cannot capture a local.
    static int nested_calls;
    nested_calls = 0;
    snes_set_host_pump_hook([] {
        nested_calls++;
        host_lock(); // leaving this level would pump again
        host_unlock();
    });
    host_set_pump_enabled(1);
    host_lock();
    host_unlock();
    host_set_pump_enabled(0);
    EXPECT_EQ(nested_calls, 1);
    snes_set_host_pump_hook(nullptr);
}
