/*
 * Builds the name of a setting for each limit, reads it with the caller's default as fallback, and
 * turns the resulting numbers into curl options.
 */
#include "base/os/download_limits.h"
#include "base/services.h"

namespace {

unsigned long long setting(const char *prefix, const char *name, unsigned long long fallback)
{
    // Prefix "ROM" and name "MAX_TIME" give the key "ROM_MAX_TIME".
    const std::string key = std::string(prefix) + "_" + name;
    return host_getenv_positive(key.c_str(), fallback);
}

} // namespace

download_limits download_limits_from_settings(const char *prefix, const download_limits &defaults)
{
    // The values are positional and must keep the order of the struct's fields.
    return {setting(prefix, "CONNECT_TIMEOUT", defaults.connect_timeout),
            setting(prefix, "SPEED_LIMIT", defaults.speed_limit), setting(prefix, "SPEED_TIME", defaults.speed_time),
            setting(prefix, "MAX_TIME", defaults.max_time)};
}

std::vector<std::string> download_limits_curl_args(const download_limits &limits)
{
    return {"--connect-timeout", std::to_string(limits.connect_timeout),
            "--speed-limit",     std::to_string(limits.speed_limit),
            "--speed-time",      std::to_string(limits.speed_time),
            "--max-time",        std::to_string(limits.max_time)};
}
