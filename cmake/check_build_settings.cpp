// Run by the configuration: the site address and document-link patterns about to be compiled
// in, checked by the same rules as the administrator's settings files. Prints what is wrong.
#include <cstdio>

#include "build_settings.h"
#include "setting_rules.h"

int main()
{
    int status = 0;
    const auto report = [&status](const char* variable, const char* value, const std::string& problem) {
        if (problem.empty())
            return;
        std::printf("%s is \"%s\": %s\n", variable, value, problem.c_str());
        status = 1;
    };
    report("ERP_SITE_URL", kBuildSiteUrl, CheckSiteUrl(kBuildSiteUrl));
    report("ERP_DOCUMENT_LINK_PATTERNS", kBuildDocumentLinkPatterns, CheckDocumentLinkPatterns(kBuildDocumentLinkPatterns));
    return status;
}
