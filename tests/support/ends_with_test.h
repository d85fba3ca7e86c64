#pragma once

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>

// A server the test starts (the demo site, a print server, an input method) ends with the test
// however the test ends: a crash, an exit deep in a library, CTest's kill at its time-out. Left
// running it would hold CTest's output pipe, and CTest would wait for it. (A change of user, as
// setpriv's, clears it: a session's programs are ended by their process group.)
inline void EndsWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
