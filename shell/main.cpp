#include "application.h"
#include "networks.h"
#include "site_url.h"

int main(int argc, char** argv)
{
    TBrowserSetup setup;
    setup.SiteUrl = QString::fromUtf8(kErpSiteUrl);
    setup.MacSource = GetSignInMacAddress;
    return RunClient(argc, argv, setup);
}
