#pragma once

#include <cstdint>
#include <string>

// One network adapter as the sign-in and the admin tool see it.
struct TAdapterInfo {
    std::int32_t Id = 0;          // running number from 1, in the system's order
    std::string Description;
    std::string IpAddress;        // first IPv4 address, dotted; empty if none
    std::string IpMask;           // its mask, dotted
    std::string Gateway;          // default gateway through this adapter
    std::string MacAddress;       // "00-1A-2B-3C-4D-5E", empty without a link-layer address
    bool DhcpEnabled = false;
    std::string DhcpServer;

    bool operator==(const TAdapterInfo&) const = default;
};
