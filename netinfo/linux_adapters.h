#pragma once

#include <functional>
#include <string>
#include <vector>

#include "adapter_info.h"
#include "netlink_parser.h"

using TDhcpServerLookup = std::function<std::string(const std::string& interfaceName, int interfaceIndex)>;

// Turns the kernel's tables into adapters: interfaces in ascending index order, loopback
// left out, each with its first IPv4 address, its default gateway and its hardware address.
std::vector<TAdapterInfo> AssembleAdapterList(const TNetlinkTables& tables, const TDhcpServerLookup& dhcpServerOf);
