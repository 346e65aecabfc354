// This machine's interface addresses, scored by the table of address prefixes and listed best
// first.
#include "runtime/net/netplay_interfaces.h"

#include <cstdio>

// Gathers IPv4 addresses from two sources behind netplay_interface_hooks, the interface list first
// and the host name's addresses second, and keeps the ones whose score is not 0. lan_best_address
// takes the head of the sorted list and netplay_wlan_local_ip turns it into text. Nothing is
// cached, so each call asks both sources again.
netplay_interface_source netplay_interface_hooks = {platform_interfaces, platform_host_addresses};

void netplay_interface_hooks_set_defaults(void) {
    netplay_interface_hooks = netplay_interface_source{platform_interfaces, platform_host_addresses};
}

namespace {
constexpr int SYSTEM_IFACES_MAX = 32;
constexpr int HOST_ADDRESSES_MAX = 16;
constexpr uint32_t LOOPBACK = 0x7F000001u;
constexpr uint32_t DEFAULT_NETMASK = 0xFFFFFF00u; // an interface that gives none: a /24

uint32_t host_order(const uint8_t a[4]) {
    return (uint32_t)a[0] << 24 | (uint32_t)a[1] << 16 | (uint32_t)a[2] << 8 | a[3];
}
} // namespace

int score_wlan_ip(uint32_t a, uint32_t netmask) {
    for (const lan_prefix_score& row : LAN_PREFIX_SCORES)
        if ((a & row.mask) == row.prefix && (row.netmask == 0 || netmask == row.netmask)) return row.score;
    return 0; // not reached: the last row holds every address
}

int enumerate_wlan_ifaces(lan_iface* out) {
    int n = 0;
    auto add = [&](uint32_t address, uint32_t netmask, uint32_t broadcast) {
        if (n >= LAN_IFACES_MAX) return;
        const int score = score_wlan_ip(address, netmask);
        if (score == 0) return;
        // The first entry for an address stays. Interfaces are added before the host name's
        // addresses, so a netmask the system reported is not replaced by the default one.
        for (int i = 0; i < n; i++)
            if (out[i].address == address) return;
        out[n++] = lan_iface{address, netmask, broadcast, score};
    };
    platform_interface system[SYSTEM_IFACES_MAX];
    const int count = netplay_interface_hooks.interfaces(system, SYSTEM_IFACES_MAX);
    for (int i = 0; i < count; i++) {
        if (!system[i].up || system[i].loopback) continue;
        const uint32_t address = host_order(system[i].addr);
        uint32_t netmask = host_order(system[i].netmask);
        const uint32_t broadcast = netmask ? address | ~netmask : address | 0xFFu;
        if (!netmask) netmask = DEFAULT_NETMASK;
        add(address, netmask, broadcast);
    }
    uint8_t named[HOST_ADDRESSES_MAX][4];
    const int names = netplay_interface_hooks.host_addresses(named, HOST_ADDRESSES_MAX);
    for (int i = 0; i < names; i++) {
        const uint32_t address = host_order(named[i]);
        add(address, DEFAULT_NETMASK, address | 0xFFu);
    }
    // Exchange sort, highest score first. It is not stable: scores 85, 85, 90 end with the two 85s
    // swapped, so callers cannot rely on the order of equals.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (out[j].score > out[i].score) {
                lan_iface t = out[i];
                out[i] = out[j];
                out[j] = t;
            }
    return n;
}

uint32_t lan_best_address(void) {
    lan_iface ifaces[LAN_IFACES_MAX];
    return enumerate_wlan_ifaces(ifaces) > 0 ? ifaces[0].address : 0;
}

int netplay_wlan_local_ip(char* out, size_t size) {
    if (!out || size < 16) return 0;
    const uint32_t best = lan_best_address();
    if (!best) {
        std::snprintf(out, size, "127.0.0.1");
        return 0;
    }
    const uint8_t a[4] = {(uint8_t)(best >> 24), (uint8_t)(best >> 16), (uint8_t)(best >> 8), (uint8_t)best};
    platform_format_ipv4(a, out, size);
    return best != LOOPBACK;
}
