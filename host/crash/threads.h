// The report's threads section. The thread that writes the report starts a
// walker: this program again, which stops each other thread in turn through
// ptrace, walks every stack with libdw and writes the section into the
// report. Starting it and waiting for it is safe inside a signal handler;
// the walking and symbol lookups, which allocate, run in the walker.
#ifndef VENDREL_HOST_CRASH_THREADS_H
#define VENDREL_HOST_CRASH_THREADS_H

#include "host/crash/crash.h"
#include "host/crash/report_writer.h"

#include <stdint.h>

#include <string>

namespace vendrel::crash {

// Registers of one thread in the x86-64 DWARF numbering: rax, rdx, rcx,
// rbx, rsi, rdi, rbp, rsp, r8-r15, then the return address column (rip).
constexpr int kWalkRegisters = 17;

// The walker's command line: kWalkerArg <pid> <tid> <report fd> <done fd>
// <registers>, the registers as 17 comma-separated hexadecimal numbers.
inline constexpr char kWalkerArg[] = "--vendrel-crash-walk";
inline constexpr int kWalkerArgs = 7;

// A symbol as a report names its function: demangled, without parameter
// list, qualifiers, compiler clone suffixes or symbol version, at most 255
// bytes.
std::string function_name(const char *symbol);

// The walker's work, on its command line; the process exit code.
int walker_main(int argc, char **argv);

// The whole "threads" member, the report's last. o must write to fd.
void write_threads(report_writer &o, int fd, const crash_exception *ex, bool crashed);

// The JSON head and frames of one thread: shared by the walker and the
// in-process fallback so both write the same shape.
void thread_head(report_writer &o, bool first, long tid, const char *name, uint64_t rip, uint64_t rsp,
                 uint64_t rbp);
void thread_frame(report_writer &o, int i, uint64_t pc, const char *name, const char *file, unsigned long line);
// /proc/<pid>/task/<tid>/comm without its line feed ("" when unreadable);
// pid "self" for this process.
void thread_name(const char *pid, const char *tid, char *out, size_t size);

} // namespace vendrel::crash

#endif
