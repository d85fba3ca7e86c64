#include <cstdio>
#include <cstring>

#include "application.h"
#include "networks.h"
#include "site_url.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorvel-erp %s\n", QUORVEL_VERSION);
        return 0;
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: quorvel-erp [--help | --version]\n"
                    "Opens the QuorvelERP site %s full-window, signed in by this workstation's\n"
                    "hardware address. Events for the administrator: journalctl -t quorvel-erp\n",
                    kErpSiteUrl);
        return 0;
    }
    TBrowserSetup setup;
    setup.SiteUrl = QString::fromUtf8(kErpSiteUrl);
    setup.DocumentLinkPatterns.clear();
    for (const char* pattern : kDocumentLinkPatterns)
        setup.DocumentLinkPatterns.append(QString::fromLatin1(pattern));
    setup.MacSource = GetSignInMacAddress;
    return RunClient(argc, argv, setup);
}
