/*
 * Keeps the client running under a supervising process and starts it again when it ends badly.
 * RunKiosk rebuilds its own command line without --kiosk, re-executes the same binary as a child,
 * and takes signals only by waiting for them while they are blocked. A stop signal stops the
 * client and ends the supervisor; exit status 0 ends the session; any other end restarts the
 * client after a delay from NextRestartDelay that doubles while crashes come quickly.
 */
#include "kiosk.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "event_log.h"

namespace {

// A run at least this long counts as steady, and the delay falls back to 1 s.
constexpr std::int64_t kSteadyRunMs = 60000;
constexpr int kMaxDelaySeconds = 30;
constexpr int kStopWaitSeconds = 10;

std::int64_t NowMs()
{
    // A steady clock, so changes to the wall clock alter neither run lengths nor waits.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits at most `ms` (forever when negative) for one of `awaited`; 0 when the time ran out.
int WaitForSignal(const sigset_t& awaited, std::int64_t ms)
{
    if (ms < 0) {
        int signal = 0;
        return sigwait(&awaited, &signal) == 0 ? signal : 0;
    }
    // For example, 1500 ms becomes 1 s and 500000000 ns.
    const timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    const int signal = sigtimedwait(&awaited, nullptr, &limit);
    // A timeout or an interruption returns -1, and both become 0, so callers loop and recompute
    // the time left.
    return signal > 0 ? signal : 0;
}

// Ends the client as a stop signal does (it closes cleanly on SIGTERM), and kills it if it
// has not gone after a while.
void StopClient(pid_t client, const sigset_t& awaited)
{
    kill(client, SIGTERM);
    const std::int64_t deadline = NowMs() + kStopWaitSeconds * 1000;
    int status = 0;
    // SIGCHLD is among the awaited signals, so the client's end wakes the wait early. The wait
    // lasts at most 200 ms; other signals taken here are dropped.
    while (waitpid(client, &status, WNOHANG) == 0) {
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) {
            kill(client, SIGKILL);
            waitpid(client, &status, 0);
            return;
        }
        WaitForSignal(awaited, std::min<std::int64_t>(left, 200));
    }
}

bool IsStop(int signal)
{
    return signal == SIGTERM || signal == SIGHUP || signal == SIGINT;
}

} // namespace

// Quick crashes give delays of 1, 2, 4, 8, 16, 30, 30 s; the first restart (last delay 0) and any
// restart after a steady run wait 1 s.
int NextRestartDelay(int lastDelaySeconds, std::int64_t ranForMs)
{
    if (lastDelaySeconds <= 0 || ranForMs >= kSteadyRunMs)
        return 1;
    return std::min(lastDelaySeconds * 2, kMaxDelaySeconds);
}

std::string DescribeEnd(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
        return "ended by signal " + std::to_string(WTERMSIG(waitStatus)) + " (" + strsignal(WTERMSIG(waitStatus)) + ")";
    return "ended with status " + std::to_string(WEXITSTATUS(waitStatus));
}

int RunKiosk()
{
    // The client: this very program, with the arguments it was started with but this one.
    std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    // The arguments are separated by NUL; every "--kiosk" is dropped so that the child runs as the
    // client, not as another supervisor.
    for (std::string word; std::getline(commandLine, word, '\0');)
        if (word != "--kiosk")
            words.push_back(word);
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    char self[4096];
    // readlink does not terminate the path; one byte is kept free for the terminator.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (words.empty() || length <= 0) {
        LogEvent(TEventLevel::Warning, TEvent::Kiosk, QStringLiteral("kiosk: cannot find the client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    self[length] = '\0';

    // Signals are taken when waited for, never in a handler; the client gets the usual ones.
    sigset_t awaited, previous;
    sigemptyset(&awaited);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGCHLD})
        sigaddset(&awaited, signal);
    // The signals are blocked before the first fork, so one that arrives outside a wait stays
    // pending for the next wait.
    sigprocmask(SIG_BLOCK, &awaited, &previous);

    int delay = 0;
    while (true) {
        const std::int64_t started = NowMs();
        const pid_t client = fork();
        if (client < 0) {
            LogEvent(TEventLevel::Warning, TEvent::Kiosk, QStringLiteral("kiosk: cannot start the client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        if (client == 0) {
            // The mask is inherited across exec, so the client gets back the one this process
            // started with.
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            execv(self, arguments.data());
            // If exec fails, the nonzero status counts as a crash and leads to a restart.
            _exit(127);
        }

        int status = 0;
        // Each awaited signal wakes this loop; the loop polls again and acts only on a stop.
        while (waitpid(client, &status, WNOHANG) == 0) {
            if (IsStop(WaitForSignal(awaited, -1))) {
                StopClient(client, awaited);
                LogEvent(TEventLevel::Info, TEvent::Kiosk, QStringLiteral("kiosk session stopped"));
                return 0;
            }
        }
        // Only a clean exit ends the kiosk.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            LogEvent(TEventLevel::Info, TEvent::Kiosk, QStringLiteral("client closed; the kiosk session ends"));
            return 0;
        }
        delay = NextRestartDelay(delay, NowMs() - started);
        LogEvent(TEventLevel::Warning, TEvent::Kiosk, QStringLiteral("client %1; starting it again in %2 s")
                                           .arg(QString::fromStdString(DescribeEnd(status)))
                                           .arg(delay));
        // The wait answers a stop signal too.
        const std::int64_t restart = NowMs() + delay * 1000;
        // The time left is recomputed after each wake, so a SIGCHLD or other signal neither
        // shortens nor lengthens the delay.
        for (std::int64_t left; (left = restart - NowMs()) > 0;) {
            if (IsStop(WaitForSignal(awaited, left))) {
                LogEvent(TEventLevel::Info, TEvent::Kiosk, QStringLiteral("kiosk session stopped"));
                return 0;
            }
        }
    }
}
