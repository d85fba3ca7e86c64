/*
 * Builds the adapter list from the parsed kernel tables. Loopback links are dropped by either
 * their flag or their hardware type, and the rest are sorted by index, which sets the numbering of
 * Ids from 1. Each link takes the first address record with its index (in the kernel's order) and
 * the first default route leaving through it. The DHCP lookup is called only for links whose
 * address is not permanent.
 */
#include "linux_adapters.h"

#include <algorithm>
#include <net/if.h> // before the kernel's headers, which then leave its names alone
#include <linux/if_addr.h>
#include <linux/if_arp.h>

#include "text_forms.h"

std::vector<TAdapterInfo> AssembleAdapterList(const TNetlinkTables& tables, const TDhcpServerLookup& dhcpServerOf)
{
    std::vector<const TLinkRecord*> links;
    for (const auto& link : tables.Links)
        if (!(link.Flags & IFF_LOOPBACK) && link.Type != ARPHRD_LOOPBACK)
            links.push_back(&link);
    // stable_sort keeps the dump order of any links that share an index.
    std::stable_sort(links.begin(), links.end(), [](auto* a, auto* b) { return a->Index < b->Index; });

    std::vector<TAdapterInfo> adapters;
    adapters.reserve(links.size());
    for (const TLinkRecord* link : links) {
        TAdapterInfo adapter;
        adapter.Id = static_cast<std::int32_t>(adapters.size() + 1);
        // For example, "eth0" for plain hardware, or "veth0 (veth)" when the kernel names a kind.
        adapter.Description = link->Kind.empty() ? link->Name : link->Name + " (" + link->Kind + ")";
        adapter.MacAddress = FormatHardwareAddress(link->HardwareAddress.data(), link->HardwareAddress.size());

        const auto address = std::find_if(tables.Addresses.begin(), tables.Addresses.end(),
                                          [&](const auto& a) { return a.Index == link->Index; });
        if (address != tables.Addresses.end()) {
            adapter.IpAddress = DottedAddress(address->Address);
            adapter.IpMask = DottedMask(address->PrefixLength);
            // DHCP clients install their address with a lifetime; static ones are permanent.
            adapter.DhcpEnabled = !(address->Flags & IFA_F_PERMANENT);
        }

        const auto route = std::find_if(tables.DefaultRoutes.begin(), tables.DefaultRoutes.end(),
                                        [&](const auto& r) { return r.OutIndex == link->Index; });
        if (route != tables.DefaultRoutes.end())
            adapter.Gateway = DottedAddress(route->Gateway);

        // A link without an IPv4 address stays DhcpEnabled false. An empty std::function is also
        // skipped, so no lookup is ever made in that case.
        if (adapter.DhcpEnabled && dhcpServerOf)
            adapter.DhcpServer = dhcpServerOf(link->Name, link->Index);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}
