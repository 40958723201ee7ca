// The emulation lock: one recursive mutex shared by the game thread and the
// audio thread, with a per-thread depth so that leaving the outermost level
// on the game thread can run the host pump (audio back-pressure). The pump
// itself belongs to whoever runs guest frames; it registers here.
#include "base/services.h"

#include <mutex>

namespace {

std::recursive_mutex &host_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void (*g_pump_routine)(void);
thread_local int t_depth;
thread_local int t_pump_enabled;

} // namespace

extern "C" void host_lock(void)
{
    host_mutex().lock();
    ++t_depth;
}

extern "C" void host_unlock(void)
{
    --t_depth;
    host_mutex().unlock();
    if (t_depth == 0 && t_pump_enabled && g_pump_routine)
        g_pump_routine();
}

extern "C" int host_lock_depth(void) { return t_depth; }
extern "C" void host_set_pump_enabled(int on) { t_pump_enabled = on ? 1 : 0; }
extern "C" int host_pump_enabled(void) { return t_pump_enabled; }
extern "C" void host_set_pump_routine(void (*pump)(void)) { g_pump_routine = pump; }
extern "C" void host_mutex_lock_raw(void) { host_mutex().lock(); }
extern "C" void host_mutex_unlock_raw(void) { host_mutex().unlock(); }
