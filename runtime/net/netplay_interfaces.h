// This machine's interface addresses as the local network's rooms see them
// (netplay_interfaces.cpp): each scored by how well it reaches other players, by a table of
// address prefixes with the reason of each, and listed best first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/platform/sockets.h"

constexpr int LAN_IFACES_MAX = 16;

// A local interface address (host byte order) with its score.
struct lan_iface {
    uint32_t address, netmask, broadcast;
    int32_t score;
};

// A row of the scores: an address whose bits under mask are prefix's (and whose interface has
// that netmask, when netmask is not 0) scores score, for the reason given. The first row that
// holds an address gives its score; 0 is unusable.
struct lan_prefix_score {
    uint32_t prefix, mask;
    uint32_t netmask;
    int score;
    const char* reason;
};
constexpr lan_prefix_score LAN_PREFIX_SCORES[] = {
    {0x00000000u, 0xFFFFFFFFu, 0, 0, "no address"},
    {0x7F000000u, 0xFF000000u, 0, 0, "loopback: this machine only"},
    {0xA9FE0000u, 0xFFFF0000u, 0, 0, "link-local: no network gave the interface an address"},
    {0xC0A83800u, 0xFFFFFF00u, 0, 0, "192.168.56/24: a virtual machine's host-only network"},
    {0xC0A88900u, 0xFFFFFF00u, 0, 95, "192.168.137/24: a computer's shared hotspot, which players join"},
    {0xC0A80000u, 0xFFFF0000u, 0, 90, "192.168/16: a home network"},
    {0xAC140A00u, 0xFFFFFF00u, 0, 92, "172.20.10/24: a phone's hotspot"},
    {0x0A000000u, 0xFF000000u, 0, 85, "10/8: a larger private network"},
    {0x19000000u, 0xFF000000u, 0, 88, "25/8: a virtual LAN that players set up to meet"},
    {0x1A000000u, 0xFF000000u, 0, 88, "26/8: a virtual LAN that players set up to meet"},
    {0x64000000u, 0xFF000000u, 0, 88, "100/8: a virtual LAN or a provider's shared addresses"},
    {0xAC100001u, 0xFFF000FFu, 0xFFFFF000u, 20, "172.16/12, .1 of a /20: a container bridge's gateway"},
    {0xAC100000u, 0xFFF00000u, 0, 75, "172.16/12: a private network"},
    {0x00000000u, 0x00000000u, 0, 50, "any other address"},
};

// How good an address is for reaching other players (0: unusable): the first row of
// LAN_PREFIX_SCORES that holds it.
int score_wlan_ip(uint32_t address, uint32_t netmask);
// The scored interface list, best first, at most LAN_IFACES_MAX entries; unusable addresses
// are left out. The count.
int enumerate_wlan_ifaces(lan_iface* out);
// The best local address (host order), 0 when no interface is usable.
uint32_t lan_best_address(void);
// The best local address as dotted text into out (16 bytes at least): 1, or 0 with
// "127.0.0.1" when no interface is usable (or out is too small: nothing written).
int netplay_wlan_local_ip(char* out, size_t size);

// Where the interface list comes from: the system's interfaces (platform_interfaces) and the
// addresses the host's own name resolves to (platform_host_addresses, whose lookup may ask a
// name server). Tests give machines of their own; netplay_interface_hooks_set_defaults (and
// netplay_discovery_set_defaults) put the system's back.
struct netplay_interface_source {
    int (*interfaces)(platform_interface* out, int cap);
    int (*host_addresses)(uint8_t (*out)[4], int cap);
};
extern netplay_interface_source netplay_interface_hooks;
void netplay_interface_hooks_set_defaults(void);
