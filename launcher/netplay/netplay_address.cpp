/*
 * Turns "host:port" texts into a port number or a bind address, and finds an open UDP port by
 * trying to bind each candidate. The search runs from udp_port_pick_lan through udp_port_find_free
 * to udp_port_is_free, which calls the one piece of shared state, the g_probe pointer. A probe
 * closes its socket before it returns, so a port reported free is held for nobody and the answer
 * describes that moment only.
 */
#include "launcher/netplay/netplay_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Binds a throw-away IPv4 datagram socket to the wildcard address; no
// SO_REUSEADDR, so a port another socket holds counts as taken.
int socket_probe(int port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return 0;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_ANY);
    where.sin_port = htons(static_cast<uint16_t>(port));
    int bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0;
    ::close(fd);
    return bound;
}

udp_port_probe_fn g_probe = socket_probe;

bool port_in_range(long port) { return port >= 1 && port <= 65535; }

} // namespace

extern "C" {

// g_probe starts at socket_probe and a null falls back to it, so it is never null and
// udp_port_is_free calls it untested.
void netplay_set_port_probe(udp_port_probe_fn probe) { g_probe = probe ? probe : socket_probe; }

int netplay_port_of(const char *address)
{
    if (!address || !*address)
        return NETPLAY_DEFAULT_PORT;
    const char *colon = std::strrchr(address, ':');
    if (!colon || !colon[1])
        return NETPLAY_DEFAULT_PORT;
    long value = 0;
    for (const char *p = colon + 1; *p; ++p) {
        if (*p < '0' || *p > '9')
            return NETPLAY_DEFAULT_PORT;
        value = value * 10 + (*p - '0');
        // Tested after each digit so that value cannot overflow: it enters a round at 65535 or
        // less and leaves it at 655359 at most, however long the digits run.
        if (value > 65535)
            return NETPLAY_DEFAULT_PORT;
    }
    return port_in_range(value) ? static_cast<int>(value) : NETPLAY_DEFAULT_PORT;
}

int netplay_bind_address(char *text, size_t size, int port)
{
    if (!text || size <= 3 || !port_in_range(port))
        return -1;
    const char *colon = std::strrchr(text, ':');
    size_t host_length = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (host_length > 63)
        return -1;
    char host[64];
    std::memcpy(host, text, host_length);
    host[host_length] = '\0';
    char result[96];
    int n = std::snprintf(result, sizeof result, "%s:%d", host[0] ? host : "0.0.0.0", port);
    if (n < 0 || static_cast<size_t>(n) > size - 1)
        return -1;
    // text changes only here, after the result was built aside and found to fit, so each failure
    // above leaves it as it was.
    std::memcpy(text, result, static_cast<size_t>(n) + 1);
    return 0;
}

int udp_port_is_free(int port)
{
    if (!port_in_range(port))
        return 0;
    return g_probe(port) ? 1 : 0;
}

int udp_port_find_free(int base, int tries)
{
    if (!port_in_range(base))
        base = NETPLAY_DEFAULT_PORT;
    if (tries < 1)
        tries = 32;
    for (int i = 0; i < tries; ++i) {
        int port = base + i;
        if (port > 65535)
            return -1;
        if (udp_port_is_free(port))
            return port;
    }
    return -1;
}

int udp_port_pick_lan(char *out, size_t size)
{
    if (!out || size < 16)
        return -1;
    int port = udp_port_find_free(7778, 32);
    if (port < 0)
        return -1;
    int n = std::snprintf(out, size, "0.0.0.0:%d", port);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

} // extern "C"
