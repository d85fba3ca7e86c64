#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "networks.h"
#include "settings.h"

// How the client starts: the build's settings, the administrator's folder read over them, and
// the source of the sign-in address. The product and the test client differ in these alone.
struct TClientStart {
    TSettings Defaults = BuildSettings();
    QString SettingsFolder;                              // empty: no settings files
    std::function<std::string()> MacSource = GetSignInMacAddress;
};

// The program: --help, --version, --check-config, --check-value KEY VALUE, or else the client
// (the main window, the real dialogs, the event loop). Returns the process's exit code: 1 when
// the settings or start-up fail.
int ClientMain(int argc, char** argv, const TClientStart& start);

// Whether an engine switch opens it to developer tools (--remote-debugging-port=N,
// --remote-debugging-pipe and the like, with one dash or two): the client drops those.
bool IsDeveloperToolsSwitch(const QString& option);

// The last-resort box for an error that ends start-up: "Application Error", naming the
// error's kind and carrying its message. Also written to standard error.
void ShowApplicationError(const std::exception& error);
