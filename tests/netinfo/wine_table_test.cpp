// The Windows backend against the Linux one, on the same real interfaces: the cross-built
// adapter tool runs under Wine, whose GetAdaptersInfo reports the namespace's interfaces.
// Each case moves the process (and the Wine session it starts) into a new network namespace.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "network_namespace.h"
#include "networks.h"

namespace {

const std::string kExe = WINDOWS_ADAPTERS_EXE;

std::string Run(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    REQUIRE(pipe != nullptr);
    std::string output;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    REQUIRE(pclose(pipe) == 0);
    return output;
}

// A fresh namespace, and a Wine session started inside it (its network driver reads the
// interfaces of the namespace it starts in).
void FreshNamespaceForWine()
{
    [[maybe_unused]] const int stopped = std::system("wineserver -k 2>/dev/null");
    EnterFreshNetworkNamespace();
}

// The tool's report: one block of "  Field: value" lines per adapter.
std::vector<std::map<std::string, std::string>> WindowsAdapters()
{
    const std::string report = Run("wine '" + kExe + "' 2>/dev/null");
    [[maybe_unused]] const int stopped = std::system("wineserver -k 2>/dev/null");
    std::vector<std::map<std::string, std::string>> adapters;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Adapter ", 0) == 0) {
            adapters.emplace_back();
            adapters.back()["Id"] = line.substr(8);
        } else if (line.rfind("  ", 0) == 0 && !adapters.empty()) {
            const auto colon = line.find(':');
            const auto value = line.find_first_not_of(' ', colon + 1);
            adapters.back()[line.substr(2, colon - 2)] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    return adapters;
}

// Field by field. Where Windows itself differs, its own text stands:
// - no address, mask or gateway reads "0.0.0.0" there (so such an adapter qualifies for sign-in);
// - Wine reports DHCP as on for every adapter;
// - the description is the bare interface name, without the kind ours adds.
void CompareTables()
{
    const auto kernel = BuildAdapterList();
    const auto windows = WindowsAdapters();
    REQUIRE(windows.size() == kernel.size());
    const auto orZeros = [](const std::string& text) { return text.empty() ? std::string("0.0.0.0") : text; };
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const TAdapterInfo& l = kernel[i];
        auto w = windows[i];
        CAPTURE(l.Description);
        CHECK(w["Id"] == std::to_string(l.Id));
        CHECK(w["Description"] == l.Description.substr(0, l.Description.find(" (")));
        CHECK(w["IpAddress"] == orZeros(l.IpAddress));
        CHECK(w["IpMask"] == orZeros(l.IpMask));
        CHECK(w["Gateway"] == orZeros(l.Gateway));
        CHECK(w["MacAddress"] == l.MacAddress);
        CHECK(w["DhcpEnabled"] == "yes");
        CHECK(w["DhcpServer"] == l.DhcpServer);
    }
}

} // namespace

TEST_CASE("same adapters, same order, same fields")
{
    FreshNamespaceForWine();
    Ip("tuntap add mode tun name tun0\n"
       "tuntap add mode tap name tapA\n"
       "link set tapA address 02:00:00:00:00:0a\n"
       "tuntap add mode tap name tapB\n"
       "link set tapB address 02:00:00:00:00:0b\n"
       "link set tapB up\n"
       "addr add 192.168.1.20/24 dev tapB\n"
       "addr add 192.168.1.21/24 dev tapB\n"
       "route add default via 192.168.1.1 dev tapB onlink\n"
       "tuntap add mode tap name tapC\n"
       "link set tapC address 02:00:00:00:00:0c\n"
       "addr add 172.16.5.9/20 dev tapC\n");
    CompareTables();
}

TEST_CASE("a table far beyond 5,120 bytes is read whole")
{
    FreshNamespaceForWine();
    std::string commands;
    for (int i = 1; i <= 300; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "tuntap add mode tap name x%d\nlink set x%d address 02:00:00:01:%02x:%02x\n", i, i,
                      i >> 8, i & 0xff);
        commands += line;
        if (i % 7 == 0)
            commands += "addr add 10.7." + std::to_string(i % 256) + ".1/24 dev x" + std::to_string(i) + "\n";
    }
    Ip(commands);
    CompareTables();
}

int main(int argc, char** argv)
{
    if (const std::string why = WhyNoNetworkNamespaces(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 77;
    }
    if (!std::filesystem::exists(kExe) || std::system("command -v wine >/dev/null") != 0) {
        std::printf("skipped: needs wine and the Windows build (cmake --preset windows-i686)\n");
        return 77;
    }
    if (std::system("wine --version >/dev/null 2>&1") != 0) {
        std::printf("skipped: this machine cannot run 32-bit programs, so not Wine (exec format error)\n");
        return 77;
    }
    // The Wine prefix lives beside the Windows build; no window, no installers.
    setenv("WINEPREFIX", (std::filesystem::path(kExe).parent_path().parent_path() / "wine").c_str(), 0);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("DISPLAY");
    doctest::Context context(argc, argv);
    const int result = context.run();
    [[maybe_unused]] const int stopped = std::system("wineserver -k 2>/dev/null");
    return result;
}
