// The report's environment members: build identity, system, SDL, loaded
// modules and the host log's recent lines. Everything a signal handler
// cannot ask for is read once by crash_prime.
#include "host/crash/crash.h"
#include "host/crash/report_writer.h"
#include "base/services.h"

#include <cerrno>
#include <cpuid.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

using vendrel::crash::report_writer;

namespace {

struct primed_facts {
    bool done = false;
    long cpus = 0;
    char exe_path[512] = {};
    char cpu_brand[64] = {};
};
primed_facts g_facts;

int g_sdl_compiled;
int g_sdl_linked;
const char *(*g_video_driver)(void);
const char *(*g_audio_driver)(void);

host_log_entry g_crumbs[HOST_LOG_RING_LINES];

void read_cpu_brand(char *out, size_t size)
{
    unsigned regs[12] = {};
    unsigned a, b, c, d;
    out[0] = '\0';
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u)
        return;
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2],
                    &regs[leaf * 4 + 3]);
    size_t n = sizeof regs < size - 1 ? sizeof regs : size - 1;
    std::memcpy(out, regs, n);
    out[n] = '\0';
}

// The first three numbers of the kernel release ("6.1.0-18-amd64").
void kernel_numbers(unsigned long v[3])
{
    v[0] = v[1] = v[2] = 0;
    utsname u;
    if (uname(&u) != 0)
        return;
    const char *p = u.release;
    for (int i = 0; i < 3; ++i) {
        if (*p < '0' || *p > '9')
            return;
        while (*p >= '0' && *p <= '9')
            v[i] = v[i] * 10 + (unsigned long)(*p++ - '0');
        if (*p != '.')
            return;
        ++p;
    }
}

// The kernel's estimate of the memory a program could still be given (free
// memory plus the page cache and slabs it can reclaim), in MiB: the first
// lines of /proc/meminfo, read with plain system calls into the stack, as a
// signal handler may. False where the kernel gives no such line.
bool available_memory_mb(uint64_t *mb)
{
    const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    size_t len = 0;
    while (len < sizeof buf - 1) {
        const ssize_t n = read(fd, buf + len, sizeof buf - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += (size_t)n;
    }
    close(fd);
    buf[len] = '\0';
    static const char kKey[] = "MemAvailable:";
    const size_t key_len = sizeof kKey - 1;
    for (size_t at = 0; at + key_len <= len; ++at) {
        if ((at != 0 && buf[at - 1] != '\n') || std::memcmp(buf + at, kKey, key_len) != 0)
            continue;
        const char *p = buf + at + key_len;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        uint64_t kib = 0;
        while (*p >= '0' && *p <= '9')
            kib = kib * 10 + (uint64_t)(*p++ - '0');
        *mb = kib >> 10;
        return true;
    }
    return false;
}

struct module_walk {
    report_writer *out;
    int count;
};

int module_entry(dl_phdr_info *info, size_t, void *data)
{
    module_walk &w = *static_cast<module_walk *>(data);
    if (w.count >= 256)
        return 1;
    const char *path = info->dlpi_name;
    if (!path || !*path) {
        if (w.count != 0)
            return 0; // the vDSO and other nameless images
        path = g_facts.exe_path;
    }
    uint64_t lo = UINT64_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        if (ph.p_vaddr < lo)
            lo = ph.p_vaddr;
        if (ph.p_vaddr + ph.p_memsz > hi)
            hi = ph.p_vaddr + ph.p_memsz;
    }
    if (lo > hi)
        return 0;
    report_writer &o = *w.out;
    o.text(w.count ? ",\n    {\"base\": " : "\n    {\"base\": ");
    o.u64((uint64_t)info->dlpi_addr + lo);
    o.text(", \"size\": ");
    o.u64(hi - lo);
    o.text(", \"path\": \"");
    o.escaped(path, 1024);
    o.text("\"}");
    ++w.count;
    return 0;
}

void version_text(report_writer &o, int v)
{
    if (v < 0)
        v = 0;
    o.u64((uint64_t)(v / 1000000));
    o.text(".");
    o.u64((uint64_t)(v / 1000 % 1000));
    o.text(".");
    o.u64((uint64_t)(v % 1000));
}

const char *driver(const char *(*lookup)(void))
{
    const char *name = lookup ? lookup() : nullptr;
    return name && *name ? name : "(none)";
}

} // namespace

extern "C" void crash_set_sdl_info(int compiled, int linked, const char *(*video_driver)(void),
                                   const char *(*audio_driver)(void))
{
    g_sdl_compiled = compiled;
    g_sdl_linked = linked;
    g_video_driver = video_driver;
    g_audio_driver = audio_driver;
}

extern "C" void crash_prime(void)
{
    if (g_facts.done)
        return;
    g_facts.cpus = sysconf(_SC_NPROCESSORS_ONLN);
    ssize_t n = readlink("/proc/self/exe", g_facts.exe_path, sizeof g_facts.exe_path - 1);
    g_facts.exe_path[n > 0 ? n : 0] = '\0';
    read_cpu_brand(g_facts.cpu_brand, sizeof g_facts.cpu_brand);
    // The first walk loads the unwinder's library: here, not in a handler.
    void *frame[1];
    backtrace(frame, 1);
    g_facts.done = true;
}

extern "C" void crash_environment_json(int fd)
{
    report_writer o(fd);
    o.text("  \"build\": {\"game\": \"");
    o.escaped(host_report_game_name(), 128);
    o.text("\", \"version\": \"");
    o.escaped(host_report_version(), 128);
    // An ELF image has no link time stamp.
    o.text("\", \"pe_timestamp\": 0},\n");

    unsigned long k[3];
    kernel_numbers(k);
    struct sysinfo si = {};
    uint64_t total_mb = 0, avail_mb = 0;
    const bool have_sysinfo = sysinfo(&si) == 0;
    if (have_sysinfo)
        total_mb = ((uint64_t)si.totalram * si.mem_unit) >> 20;
    // Free memory alone leaves out the reclaimable cache, most of what a
    // program could still get on a machine that has run a while: it stands
    // in only where the kernel gives no estimate.
    if (!available_memory_mb(&avail_mb) && have_sysinfo)
        avail_mb = ((uint64_t)si.freeram * si.mem_unit) >> 20;
    o.text("  \"os\": {\"platform\": \"linux\", \"version\": \"");
    o.u64(k[0]);
    o.text(".");
    o.u64(k[1]);
    o.text(".");
    o.u64(k[2]);
    // 9 is the x64 processor architecture code.
    o.text("\", \"arch\": 9, \"cpus\": ");
    o.u64(g_facts.cpus > 0 ? (uint64_t)g_facts.cpus : 0);
    o.text(", \"cpu_brand\": \"");
    o.escaped(g_facts.cpu_brand, 128);
    o.text("\", \"ram_total_mb\": ");
    o.u64(total_mb);
    o.text(", \"ram_avail_mb\": ");
    o.u64(avail_mb);
    o.text("},\n");

    o.text("  \"sdl\": {\"compiled\": \"");
    version_text(o, g_sdl_compiled);
    o.text("\", \"linked\": \"");
    version_text(o, g_sdl_linked);
    o.text("\", \"video_driver\": \"");
    o.escaped(driver(g_video_driver), 64);
    o.text("\", \"audio_driver\": \"");
    o.escaped(driver(g_audio_driver), 64);
    o.text("\"},\n");

    o.text("  \"modules\": [");
    module_walk walk = {&o, 0};
    dl_iterate_phdr(module_entry, &walk);
    o.text("\n  ],\n");

    uint32_t write_idx = 0;
    const int count = host_log_snapshot_try(g_crumbs, HOST_LOG_RING_LINES, &write_idx);
    o.text("  \"breadcrumbs\": {\"write_idx\": ");
    o.u64(write_idx);
    o.text(", \"events\": [");
    for (int i = 0; i < count; ++i) {
        o.text(i ? ",\n    {\"t_ms\": " : "\n    {\"t_ms\": ");
        o.u64(g_crumbs[i].t_ms);
        o.text(", \"msg\": \"");
        g_crumbs[i].text[HOST_LOG_LINE_BYTES - 1] = '\0';
        o.escaped(g_crumbs[i].text, 384);
        o.text("\"}");
    }
    o.text("\n  ]},\n");
    if (crash_fatal_recorded()) {
        o.text("  \"fatal\": \"");
        o.escaped(crash_fatal_text(), 1024);
        o.text("\",\n");
    }
}
