#include "application.h"
#include "networks.h"
#include "site_url.h"

int main(int argc, char** argv)
{
    TBrowserSetup setup;
    setup.SiteUrl = QString::fromUtf8(kErpSiteUrl);
    setup.DocumentLinkPatterns.clear();
    for (const char* pattern : kDocumentLinkPatterns)
        setup.DocumentLinkPatterns.append(QString::fromLatin1(pattern));
    setup.MacSource = GetSignInMacAddress;
    return RunClient(argc, argv, setup);
}
