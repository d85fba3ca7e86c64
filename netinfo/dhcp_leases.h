#pragma once

#include <string>

// Where the DHCP clients Debian ships keep their leases.
struct TLeaseFolders {
    std::string Dhclient = "/var/lib/dhcp";                     // dhclient*.leases
    std::string Networkd = "/run/systemd/netif/leases";         // <ifindex>
    std::string NetworkManager = "/var/lib/NetworkManager";     // internal-*-<if>.lease, dhclient-*-<if>.lease
};

// The DHCP server that gave the interface its lease, or empty when no lease names one.
std::string FindDhcpServer(const std::string& interfaceName, int interfaceIndex, const TLeaseFolders& folders = {});
