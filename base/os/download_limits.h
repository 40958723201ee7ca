// The bounds that keep a long download from being held for ever by a
// server that stays silent or drips: the connection within a time, a lowest
// speed over a window, and the whole download within a time. Each is a
// setting of its own, so a slow line can be given more room; curl keeps
// them.
#ifndef VENDREL_BASE_OS_DOWNLOAD_LIMITS_H
#define VENDREL_BASE_OS_DOWNLOAD_LIMITS_H

#include <string>
#include <vector>

struct download_limits {
    unsigned long long connect_timeout; // seconds to the connection
    unsigned long long speed_limit;     // bytes per second, at least ...
    unsigned long long speed_time;      // ... over any window of this many seconds
    unsigned long long max_time;        // seconds for the whole download
};

// Each limit from its switch <prefix>_CONNECT_TIMEOUT, <prefix>_SPEED_LIMIT,
// <prefix>_SPEED_TIME and <prefix>_MAX_TIME (host_getenv_positive), else
// from defaults.
download_limits download_limits_from_settings(const char *prefix, const download_limits &defaults);

// curl's arguments for the limits.
std::vector<std::string> download_limits_curl_args(const download_limits &limits);

#endif
