// The adapter table on Windows: the IP Helper's adapter records.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "networks.h"
#include "os_error.h"
#include "text_forms.h"

namespace {

// The IP Helper's fixed char arrays need not end in a NUL, so strnlen keeps the copy inside the
// array.
std::string Field(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

std::string SystemText(DWORD code)
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its pointer in `text`, which
    // is why LocalFree follows. A length of zero means no text was found.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : std::string();
    LocalFree(text);
    // System messages end in a line break, and trimming it keeps the second line of the EOSError
    // message clean.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

std::vector<TAddressString> Chain(const IP_ADDR_STRING* entry)
{
    std::vector<TAddressString> entries;
    // Walks the singly linked list to its null Next, keeping an address and mask pair for each
    // entry.
    for (; entry; entry = entry->Next)
        entries.push_back({Field(entry->IpAddress.String, sizeof entry->IpAddress.String),
                           Field(entry->IpMask.String, sizeof entry->IpMask.String)});
    return entries;
}

} // namespace

std::vector<TAdapterInfo> BuildAdapterList()
{
    // Ask for the size, then read; the table may grow between the two calls, so a few tries.
    constexpr int kAttempts = 5;
    ULONG size = 0;
    std::vector<unsigned char> buffer;
    // A null buffer makes the call report the needed size in `size`, normally with
    // ERROR_BUFFER_OVERFLOW.
    DWORD result = GetAdaptersInfo(nullptr, &size);
    // If the table keeps growing past the fifth try, the overflow result is thrown below like any
    // other error.
    for (int attempt = 0; attempt < kAttempts && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    // The system reports no adapters as ERROR_NO_DATA, and that gives an empty list rather than an
    // error.
    if (result == ERROR_NO_DATA)
        return {};
    if (result != NO_ERROR) {
        SetLastError(result);
        throw EOSError(static_cast<int>(result), SystemText(result));
    }

    std::vector<TAdapterInfo> adapters;
    for (auto* record = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); record; record = record->Next) {
        TAdapterInfo adapter;
        adapter.Id = static_cast<std::int32_t>(adapters.size() + 1);
        adapter.Description = Field(record->Description, sizeof record->Description);
        // The whole address chain is formatted into one string, and the address and mask are then
        // taken from that string.
        const std::string addresses = FormatAddressList(Chain(&record->IpAddressList));
        adapter.IpAddress = AddressOfAddressList(addresses);
        adapter.IpMask = MaskOfAddressList(addresses);
        // Only the head of GatewayList is read; further gateways on the chain are not followed.
        adapter.Gateway = Field(record->GatewayList.IpAddress.String, sizeof record->GatewayList.IpAddress.String);
        // The reported length is clamped to the array, so a larger AddressLength cannot read past
        // it.
        adapter.MacAddress = FormatHardwareAddress(record->Address, std::min<UINT>(record->AddressLength, sizeof record->Address));
        adapter.DhcpEnabled = record->DhcpEnabled > 0;
        adapter.DhcpServer = Field(record->DhcpServer.IpAddress.String, sizeof record->DhcpServer.IpAddress.String);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}
