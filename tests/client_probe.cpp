// The client as shipped, but with the site given on the command line, and with a failing
// start-up on request: what the start-up tests drive in place of the real executable,
// whose site is compiled in.
//
//   client_probe SITE_URL [--fail-start]
#include <cerrno>
#include <cstring>

#include "application.h"
#include "networks.h"
#include "os_error.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    TBrowserSetup setup;
    setup.SiteUrl = QString::fromLocal8Bit(argv[1]);
    setup.MacSource = GetSignInMacAddress;
    if (argc > 2 && std::strcmp(argv[2], "--fail-start") == 0)
        setup.MacSource = []() -> std::string { throw EOSError(EACCES, std::strerror(EACCES)); };
    return RunClient(argc, argv, setup);
}
