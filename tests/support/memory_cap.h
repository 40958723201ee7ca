// Memory bounds for tests of code whose fault would take gigabytes: a cap on
// the address space a process may still map, so such a fault fails the test
// (an allocation refused) instead of taking the machine's memory, and the
// peak of its resident memory, to judge a run by.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The sanitizers map their shadow and quarantine as they go: a cap there
// would fail allocations of theirs, so it is left off.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MEMORY_CAP_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MEMORY_CAP_UNDER_SANITIZER 1
#endif

namespace memory_cap {

// What the process has mapped now, in bytes.
inline unsigned long long mapped_bytes()
{
    unsigned long long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

// While it lives, the process may map at most `extra` bytes beyond what it
// has mapped now; the limit it had comes back after.
class address_space {
  public:
    explicit address_space(unsigned long long extra)
    {
#ifndef MEMORY_CAP_UNDER_SANITIZER
        if (getrlimit(RLIMIT_AS, &old_) != 0)
            return;
        rlimit capped = old_;
        capped.rlim_cur = (rlim_t)(mapped_bytes() + extra);
        if (old_.rlim_max != RLIM_INFINITY && capped.rlim_cur > old_.rlim_max)
            capped.rlim_cur = old_.rlim_max;
        set_ = setrlimit(RLIMIT_AS, &capped) == 0;
#else
        (void)extra;
#endif
    }
    ~address_space()
    {
        if (set_)
            setrlimit(RLIMIT_AS, &old_);
    }
    address_space(const address_space &) = delete;
    address_space &operator=(const address_space &) = delete;

  private:
    rlimit old_{};
    bool set_ = false;
};

// The process's peak resident memory in KiB (VmHWM), since it started or
// since reset_peak.
inline long peak_kib()
{
    long kib = -1;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kib = std::strtol(line + 6, nullptr, 10);
        std::fclose(f);
    }
    return kib;
}

// Sets the peak back to what the process holds now; false where the
// system does not allow it.
inline bool reset_peak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}

} // namespace memory_cap
