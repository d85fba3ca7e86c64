/*
 * Picks the MAC of the first adapter that has an IP address; that MAC may itself be empty.
 */
#include "networks.h"

std::string ChooseSignInMacAddress(const std::vector<TAdapterInfo>& adapters)
{
    for (const auto& adapter : adapters)
        if (!adapter.IpAddress.empty())
            return adapter.MacAddress;
    return {};
}

std::string GetSignInMacAddress()
{
    return ChooseSignInMacAddress(BuildAdapterList());
}
