// How the crash report names a function from its symbol.
#include "host/crash/threads.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a raw symbol with the bare name expected: parameters, trailing const, clone
// suffixes and symbol versions go, and a symbol that cannot be demangled comes back whole. Cutting
// at the first parenthesis would break the operator(), anonymous namespace and lambda rows.
TEST(CrashFunctionName, SymbolsReadAsFunctionNames)
{
    const struct {
        const char *symbol, *name;
    } rows[] = {
        {"_Z5faultv", "fault"},
        {"main", "main"},
        {"_ZNK3foo3barEv", "foo::bar"},
        {"_ZN3fooclEi", "foo::operator()"},
        {"_ZNK3foocvbEv", "foo::operator bool"},
        {"_ZL13drill_recursei.constprop.0", "drill_recurse"},
        {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back"},
        {"_ZN12_GLOBAL__N_113store_to_nullEv", "(anonymous namespace)::store_to_null"},
        {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()"},
        {"memcpy@@GLIBC_2.14", "memcpy"},
        {"_Z5faultv@GLIBC_PRIVATE", "fault"},
        {"_Znot_mangled_right", "_Znot_mangled_right"},
    };
    // A mismatch doesn't stop the loop, so the streamed symbol tells which row failed.
    for (const auto &row : rows)
        EXPECT_EQ(vendrel::crash::function_name(row.symbol), row.name) << row.symbol;
}

TEST(CrashFunctionName, LongNamesAreCutTo255Bytes)
{
    // Without a _Z prefix the limit is tested on a plain C name.
    const std::string c_name(300, 'f');
    EXPECT_EQ(vendrel::crash::function_name(c_name.c_str()), std::string(255, 'f'));
    // _Z + length + name: a C++ name of 280 characters, cut after demangling.
    const std::string long_name(280, 'g');
    // Gives _Z280, 280 g's and v for no parameters, 286 bytes; cut to 255 first, it would promise
    // more name than it holds and not demangle.
    const std::string mangled = "_Z" + std::to_string(long_name.size()) + long_name + "v";
    EXPECT_EQ(vendrel::crash::function_name(mangled.c_str()), std::string(255, 'g'));
}

} // namespace
