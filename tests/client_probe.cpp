// The client as shipped, started from the same set-up, except: the site may be given on the
// command line (in place of the build's), the settings folder is the test's own (none unless
// given), and start-up can be made to fail.
//
//   client_probe [SITE_URL] [--settings=FOLDER] [--fail-start] [client options...]
#include <cerrno>
#include <cstring>
#include <vector>

#include "application.h"
#include "os_error.h"

int main(int argc, char** argv)
{
    TClientStart start;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QStringLiteral("http")))
            start.Defaults.Values[QStringLiteral("SiteUrl")] = {argument, QStringLiteral("(command line)")};
        else if (argument.startsWith(QStringLiteral("--settings=")))
            start.SettingsFolder = argument.section(u'=', 1);
        else if (argument == QStringLiteral("--fail-start"))
            start.MacSource = []() -> std::string { throw EOSError(EACCES, std::strerror(EACCES)); };
        else
            rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);
    return ClientMain(int(rest.size()) - 1, rest.data(), start);
}
