// Busy loops on two of the CPUs this process may run on, for the tests of
// what must hold on a loaded machine: the loops start with the object and
// end with it (each by its process id), and the tested program is pinned to
// the same two CPUs through taskset with cpus().
#pragma once

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

class busy_cores {
public:
    explicit busy_cores(int loops)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        CPU_ZERO(&pinned_);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            CPU_SET(cpu, &pinned_);
            cpus_ += (taken++ ? "," : "") + std::to_string(cpu);
        }
        const pid_t parent = getpid();
        for (int i = 0; i < loops; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Gone with the test program, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                sched_setaffinity(0, sizeof pinned_, &pinned_);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~busy_cores()
    {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    busy_cores(const busy_cores &) = delete;
    busy_cores &operator=(const busy_cores &) = delete;

    // "a,b", for taskset -c.
    const std::string &cpus() const { return cpus_; }
    int loops() const { return (int)pids_.size(); }

private:
    cpu_set_t pinned_;
    std::string cpus_;
    std::vector<pid_t> pids_;
};
