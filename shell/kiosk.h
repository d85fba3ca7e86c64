#pragma once

#include <cstdint>
#include <string>

// quorvel-erp --kiosk: a terminal's session. The client runs with the arguments this process
// was started with, but --kiosk, and is
// started again when it ends by a signal or with a failure, so that the screen never stays
// black; its own end with status 0 (the window closed) ends the session. SIGTERM and SIGHUP
// end the client first, then the session. No Qt here: it must outlive whatever kills the client.
int RunKiosk();

// How many seconds to wait before starting the client again: 1 s after the first failure or
// after a run of a minute or more, else twice the last wait, at most 30 s.
int NextRestartDelay(int lastDelaySeconds, std::int64_t ranForMs);

// How a child ended, for the journal: "ended by signal 11 (Segmentation fault)" or "ended with
// status 1", from waitpid's status.
std::string DescribeEnd(int waitStatus);
