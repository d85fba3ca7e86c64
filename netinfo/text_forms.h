#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// One entry of an address chain: an address with its mask.
struct TAddressString {
    std::string IpAddress;
    std::string IpMask;
};

// "A: <address> M: <mask>\r" for every entry, the last one included; empty for no entries.
std::string FormatAddressList(std::span<const TAddressString> entries);

// Two upper-case hex digits per byte joined by "-": "00-1A-2B-3C-4D-5E"; empty for no bytes.
std::string FormatHardwareAddress(const std::uint8_t* bytes, std::size_t count);

// The address and the mask of the first entry of an address-list text.
std::string AddressOfAddressList(const std::string& text);
std::string MaskOfAddressList(const std::string& text);

// Dotted form of an IPv4 address given in network byte order, and of a prefix length.
std::string DottedAddress(const std::uint8_t (&bytes)[4]);
std::string DottedMask(unsigned prefixLength);
