#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What the adapter list needs of the kernel's link, address and route dumps.
struct TLinkRecord {
    int Index = 0;
    unsigned Flags = 0;            // IFF_*
    unsigned short Type = 0;       // ARPHRD_*
    std::string Name;
    std::string Kind;              // "veth", "tun", "bridge"...; empty for plain hardware
    std::vector<std::uint8_t> HardwareAddress;
};

struct TIpv4AddressRecord {
    int Index = 0;
    unsigned PrefixLength = 0;
    std::uint32_t Flags = 0;       // IFA_F_*, the 32-bit attribute when present
    std::uint8_t Address[4] = {};
};

struct TIpv4DefaultRoute {
    int OutIndex = 0;
    std::uint8_t Gateway[4] = {};
};

struct TNetlinkTables {
    std::vector<TLinkRecord> Links;
    std::vector<TIpv4AddressRecord> Addresses;       // in the kernel's order
    std::vector<TIpv4DefaultRoute> DefaultRoutes;    // main table, unicast, with a gateway
    bool Interrupted = false;                        // the kernel's tables changed during a dump
};

// Parses one datagram of a dump reply into `tables`; returns true at the end of the dump
// (NLMSG_DONE). Throws EFormatError on truncated or malformed bytes, EOSError on an NLMSG_ERROR.
bool ParseNetlinkDatagram(std::span<const std::uint8_t> datagram, TNetlinkTables& tables);
