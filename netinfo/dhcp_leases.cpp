/*
 * Finds the DHCP server that leased an interface its address by searching three lease stores in
 * turn. First comes the systemd-networkd file named by the interface index, then the
 * NetworkManager files whose names end in "-<interface>.lease", then the dhclient "*.leases"
 * files. The first non-empty server wins. Every filesystem call takes an error_code, so a missing
 * folder or file only skips that store. The store's format decides the parser: KEY=VALUE lines, or
 * dhclient "lease { }" blocks.
 */
#include "dhcp_leases.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened yields empty text and so no server, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// systemd-networkd and NetworkManager's internal client: KEY=VALUE lines.
std::string ServerOfKeyValueLease(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SERVER_ADDRESS=", 0) == 0)
            return Trim(line.substr(15));
    return {};
}

// dhclient: "lease { interface "eth0"; ... option dhcp-server-identifier 10.0.0.1; ... }" blocks,
// appended over time, so the last block for the interface is the current lease. An empty
// interfaceName accepts blocks for any interface (files kept per interface).
std::string ServerOfDhclientLeases(const std::string& text, const std::string& interfaceName)
{
    std::string server;
    std::size_t position = 0;
    while ((position = text.find("lease {", position)) != std::string::npos) {
        // A block runs to its first '}'. An unclosed block runs to the end of the text and ends
        // the loop.
        const auto end = text.find('}', position);
        const std::string block = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        position = end == std::string::npos ? text.size() : end;
        // The closing quote and ';' keep "eth0" from matching a block for "eth01".
        if (!interfaceName.empty() && block.find("interface \"" + interfaceName + "\";") == std::string::npos)
            continue;
        const std::string key = "option dhcp-server-identifier ";
        const auto at = block.find(key);
        if (at == std::string::npos)
            continue;
        const auto valueEnd = block.find(';', at);
        if (valueEnd != std::string::npos)
            server = Trim(block.substr(at + key.size(), valueEnd - at - key.size()));
    }
    return server;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    // The size check keeps the subtraction from wrapping when the suffix is longer than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string FindDhcpServer(const std::string& interfaceName, int interfaceIndex, const TLeaseFolders& folders)
{
    std::error_code error;

    const fs::path networkd = fs::path(folders.Networkd) / std::to_string(interfaceIndex);
    if (fs::is_regular_file(networkd, error))
        if (auto server = ServerOfKeyValueLease(ReadFile(networkd)); !server.empty())
            return server;

    for (const auto& entry : fs::directory_iterator(folders.NetworkManager, error)) {
        const std::string name = entry.path().filename().string();
        // The leading "-" keeps "eth0" from matching "...-veth0.lease".
        if (EndsWith(name, "-" + interfaceName + ".lease")) {
            const std::string text = ReadFile(entry.path());
            // NetworkManager's dhclient files are kept per interface, so their blocks are read
            // with no interface filter.
            auto server = name.rfind("dhclient-", 0) == 0 ? ServerOfDhclientLeases(text, {}) : ServerOfKeyValueLease(text);
            if (!server.empty())
                return server;
        }
    }

    for (const auto& entry : fs::directory_iterator(folders.Dhclient, error)) {
        const std::string name = entry.path().filename().string();
        // A file such as "dhclient.leases" can hold several interfaces, so the blocks are filtered
        // by name.
        if (name.rfind("dhclient", 0) == 0 && EndsWith(name, ".leases"))
            if (auto server = ServerOfDhclientLeases(ReadFile(entry.path()), interfaceName); !server.empty())
                return server;
    }
    return {};
}
