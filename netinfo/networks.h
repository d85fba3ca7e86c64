#pragma once

#include <string>
#include <vector>

#include "adapter_info.h"

// The machine's adapters in the system's order (loopback left out). Throws EOSError
// when the table cannot be read. The list is the caller's.
std::vector<TAdapterInfo> BuildAdapterList();

// The hardware address the workstation signs in with: that of the first adapter
// that has an IP address, else empty.
std::string ChooseSignInMacAddress(const std::vector<TAdapterInfo>& adapters);

// ChooseSignInMacAddress over BuildAdapterList; throws what BuildAdapterList throws.
std::string GetSignInMacAddress();
