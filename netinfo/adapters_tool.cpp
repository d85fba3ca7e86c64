// quorvel-erp-adapters: prints the adapter table and the address the client signs in with,
// so an administrator can register the workstation with the site.
#include <cstdio>
#include <cstring>
#include <exception>

#include "networks.h"

int main(int argc, char** argv)
{
    // Only argv[1] is examined, and any later arguments are ignored.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorvel-erp-adapters %s\n", QUORVEL_VERSION);
        return 0;
    }
    if (argc > 1) {
        // Any other first argument is a usage error: the usage goes to stderr and the exit code is
        // 2, while an explicit --help or -h gets stdout and 0.
        const bool asked = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(asked ? stdout : stderr,
                     "Usage: quorvel-erp-adapters [--help | --version]\n"
                     "Prints every network adapter the QuorvelERP client sees and, last, the hardware\n"
                     "address it signs the workstation in with.\n");
        return asked ? 0 : 2;
    }
    try {
        const auto adapters = BuildAdapterList();
        for (const auto& a : adapters) {
            std::printf("Adapter %d\n", a.Id);
            std::printf("  Description: %s\n", a.Description.c_str());
            std::printf("  IpAddress:   %s\n", a.IpAddress.c_str());
            std::printf("  IpMask:      %s\n", a.IpMask.c_str());
            std::printf("  Gateway:     %s\n", a.Gateway.c_str());
            std::printf("  MacAddress:  %s\n", a.MacAddress.c_str());
            std::printf("  DhcpEnabled: %s\n", a.DhcpEnabled ? "yes" : "no");
            std::printf("  DhcpServer:  %s\n\n", a.DhcpServer.c_str());
        }
        if (adapters.empty())
            std::printf("No network adapters besides loopback.\n\n");
        // This is printed even for an empty list or when no adapter has an IP address, in which
        // case the value after the colon is empty.
        std::printf("Sign-in address: %s\n", ChooseSignInMacAddress(adapters).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
