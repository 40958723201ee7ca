/* Address texts ("host:port") and local UDP port probes for the netplay
 * dialogs. The launcher has no transport of its own: binding a throw-away
 * socket is its only use of the network. Main thread only. */
#ifndef VENDREL_LAUNCHER_NETPLAY_NETPLAY_ADDRESS_H
#define VENDREL_LAUNCHER_NETPLAY_NETPLAY_ADDRESS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NETPLAY_DEFAULT_PORT 7777

/* The port after the last ':' when it is 1..65535, else 7777. */
int netplay_port_of(const char *address);
/* Rewrites text to "<host>:<port>" (host: the part before the last ':', at
 * most 63 characters; empty becomes "0.0.0.0"). 0, or -1 with text unchanged. */
int netplay_bind_address(char *text, size_t size, int port);
/* 1 when an IPv4 UDP socket binds to the port on all local addresses. */
int udp_port_is_free(int port);
/* The first free port of base .. base + tries - 1, or -1. */
int udp_port_find_free(int base, int tries);
/* "0.0.0.0:<port>" for the first free port of 7778..7809; 0, or -1. */
int udp_port_pick_lan(char *out, size_t size);

/* Replaces the socket probe behind udp_port_is_free (null restores it). */
typedef int (*udp_port_probe_fn)(int port);
void netplay_set_port_probe(udp_port_probe_fn probe);

#ifdef __cplusplus
}
#endif

#endif
