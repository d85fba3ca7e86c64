#pragma once

#include <exception>

#include "browser_form.h"

// Runs the client: the main window on the given setup (site, sign-in address source),
// the real dialogs, the event loop. Returns the process's exit code: 1 when start-up fails.
int RunClient(int& argc, char** argv, TBrowserSetup setup);

// The last-resort box for an error that ends start-up: "Application Error", naming the
// error's kind and carrying its message. Also written to standard error.
void ShowApplicationError(const std::exception& error);
