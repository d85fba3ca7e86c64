// The Windows backend against the Linux one, on the same real interfaces: the cross-built
// adapter tool runs under Wine, whose GetAdaptersInfo reports the namespace's interfaces.
// Each case moves the process (and the Wine session it starts) into a new network namespace.
// The 32-bit build runs under 32-bit Wine and the 64-bit one under 64-bit Wine, each where the
// machine can run it: many kernels run no 32-bit programs.
#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "network_namespace.h"
#include "networks.h"

namespace {

// One width of the Windows build and the Wine loader that runs it.
struct TWindowsBuild {
    std::string Width;
    std::string Preset;
    std::string Exe;
    std::string Loader;
    // Its own Wine prefix, beside the build: a 32-bit prefix runs no 64-bit programs.
    std::string Prefix() const { return (std::filesystem::path(Exe).parent_path().parent_path() / "wine").string(); }
};

const TWindowsBuild kBuilds[] = {
    {"32-bit", "windows-i686", WINDOWS_ADAPTERS_EXE, "wine"},
    // Debian's "wine" starts the 32-bit loader whenever wine32 is installed.
    {"64-bit", "windows-x86_64", WINDOWS64_ADAPTERS_EXE, "/usr/lib/wine/wine64"},
};

// The builds this machine can run, found by main().
std::vector<TWindowsBuild> gRunnable;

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
void StopWine(const TWindowsBuild& build)
{
    [[maybe_unused]] const int stopped = std::system(("WINEPREFIX='" + build.Prefix() + "' wineserver -k 2>/dev/null").c_str());
}

void FreshNamespaceForWine(const TWindowsBuild& build)
{
    StopWine(build);
    EnterFreshNetworkNamespace();
}

// The tool's report: one block of "  Field: value" lines per adapter, then the sign-in address.
struct TReport {
    std::vector<std::map<std::string, std::string>> Adapters;
    std::string SignIn;
};

TReport WindowsAdapters(const TWindowsBuild& build)
{
    const std::string report = Run("WINEPREFIX='" + build.Prefix() + "' " + build.Loader + " '" + build.Exe + "' 2>/dev/null");
    StopWine(build);
    TReport result;
    auto& adapters = result.Adapters;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Sign-in address: ", 0) == 0) {
            result.SignIn = line.substr(17);
        } else if (line.rfind("Adapter ", 0) == 0) {
            adapters.emplace_back();
            adapters.back()["Id"] = line.substr(8);
        } else if (line.rfind("  ", 0) == 0 && !adapters.empty()) {
            const auto colon = line.find(':');
            const auto value = line.find_first_not_of(' ', colon + 1);
            adapters.back()[line.substr(2, colon - 2)] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    return result;
}

// Field by field. Where Windows itself differs, its own text stands:
// - no address, mask or gateway reads "0.0.0.0" there (so such an adapter qualifies for sign-in);
// - Wine reports DHCP as on for every adapter;
// - the description is the bare interface name, without the kind ours adds.
// The sign-in address is the same rule over what each platform reports.
void CompareTables(const TWindowsBuild& build)
{
    const auto kernel = BuildAdapterList();
    const TReport report = WindowsAdapters(build);
    const auto& windows = report.Adapters;
    REQUIRE(windows.size() == kernel.size());
    const auto orZeros = [](const std::string& text) { return text.empty() ? std::string("0.0.0.0") : text; };
    auto asWindowsSays = kernel;
    for (TAdapterInfo& adapter : asWindowsSays)
        adapter.IpAddress = orZeros(adapter.IpAddress);
    CHECK(report.SignIn == ChooseSignInMacAddress(asWindowsSays));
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

// Each case on every build this machine runs, in a namespace of its own each time.
template <typename TSetUp>
void OnEveryBuild(TSetUp setUp)
{
    for (const TWindowsBuild& build : gRunnable) {
        CAPTURE(build.Width);
        FreshNamespaceForWine(build);
        setUp();
        CompareTables(build);
    }
}

TEST_CASE("same adapters, same order, same fields")
{
    OnEveryBuild([] {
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
    });
}

TEST_CASE("the first adapter has no address: it is Windows' sign-in choice, not Linux's")
{
    OnEveryBuild([] {
        Ip("tuntap add mode tap name tapA\n"
           "link set tapA address 02:00:00:00:00:0a\n"
           "tuntap add mode tap name tapB\n"
           "link set tapB address 02:00:00:00:00:0b\n"
           "addr add 10.1.2.3/8 dev tapB\n");
        REQUIRE(GetSignInMacAddress() == "02-00-00-00-00-0B");
    });
}

TEST_CASE("a table far beyond 5,120 bytes is read whole")
{
    OnEveryBuild([] {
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
    });
}

int main(int argc, char** argv)
{
    if (const std::string why = WhyNoNetworkNamespaces(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 77;
    }
    // Each build where it was built and its Wine runs here.
    std::string why;
    for (const TWindowsBuild& build : kBuilds) {
        if (!std::filesystem::exists(build.Exe)) {
            why += " the " + build.Width + " build is missing (cmake --preset " + build.Preset + ");";
        } else if (std::system((build.Loader + " --version >/dev/null 2>&1").c_str()) != 0) {
            why += " this machine cannot run " + build.Width + " Wine (" + build.Loader + ");";
        } else {
            std::printf("running the %s tool under %s: %s\n", build.Width.c_str(), build.Loader.c_str(), build.Exe.c_str());
            gRunnable.push_back(build);
        }
    }
    if (!why.empty())
        std::printf("not run:%s\n", why.c_str());
    if (gRunnable.empty()) {
        std::printf("skipped: no Windows build runs here\n");
        return 77;
    }
    std::fflush(stdout);
    // Each case stops the prefix's Wine session: whoever else runs Wine in it (this test of the
    // other build, the Windows build's own tests) waits until this test is done.
    std::vector<int> locks;
    for (const TWindowsBuild& build : gRunnable) {
        locks.push_back(open((build.Prefix() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (locks.back() >= 0)
            flock(locks.back(), LOCK_EX);
    }
    // No window, no installers.
    doctest::Context context(argc, argv);
    const int result = context.run();
    for (const TWindowsBuild& build : gRunnable)
        StopWine(build);
    return result;
}
