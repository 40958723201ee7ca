// Host switches: VENDREL_<name>, then <prefix>_<name>; never the bare name.
#include "base/services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
// Holds the caller's pointer, not a copy, so the prefix text must outlive later lookups.
const char *g_env_prefix;

const char *lookup_nonempty(const char *name)
{
    const char *value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}
} // namespace

extern "C" void host_set_env_prefix(const char *prefix) { g_env_prefix = prefix; }

extern "C" const char *host_getenv(const char *name)
{
    if (!name)
        return nullptr;
    char composed[96];
    std::snprintf(composed, sizeof composed, "VENDREL_%s", name);
    if (const char *v = lookup_nonempty(composed))
        return v;
    if (g_env_prefix && *g_env_prefix) {
        std::snprintf(composed, sizeof composed, "%s_%s", g_env_prefix, name);
        if (const char *v = lookup_nonempty(composed))
            return v;
    }
    return nullptr;
}

extern "C" unsigned long long host_getenv_positive(const char *name, unsigned long long fallback)
{
    const char *v = host_getenv(name);
    // strtoull would skip blanks and accept a sign, turning "-1" into a huge number, so the first
    // character must be a digit.
    if (!v || *v < '0' || *v > '9')
        return fallback;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // Trailing text, overflow (seen through errno, hence the reset above) and zero give the
    // fallback: "250" returns 250, "250ms" does not.
    return (*end || errno || n == 0) ? fallback : n;
}
