/*
 * Sets up the web engine's page-process sandbox before the engine starts, and finds kernels that
 * would refuse it. PrepareSandbox decides through the QTWEBENGINE_DISABLE_SANDBOX environment
 * variable. It sets the variable for root or when the sandbox is not wanted; otherwise it removes
 * it and probes with UserNamespaceProblem, which forks a child to try the namespaces and reads its
 * exit status. IsHardeningSwitch matches engine switches that would weaken this.
 */
#include "engine_hardening.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "event_log.h"

namespace {
const char kNoSandbox[] = "QTWEBENGINE_DISABLE_SANDBOX";
// Before probing, a root child drops to this uid and gid, so the probe tests what an unprivileged
// user gets.
constexpr uid_t kNobody = 65534;
} // namespace

QString PrepareSandbox(bool wanted)
{
    // Root is checked first, so neither `wanted` nor an outer variable matters there.
    if (::geteuid() == 0) {
        qputenv(kNoSandbox, "1");
        LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("running as root: the engine's page processes run without their sandbox"));
        return {};
    }
    if (!wanted) {
        qputenv(kNoSandbox, "1");
        return {};
    }
    // A variable from the environment is removed so that only the settings turn the sandbox off.
    if (qEnvironmentVariableIsSet(kNoSandbox)) {
        qunsetenv(kNoSandbox);
        LogEvent(TEventLevel::Warning, TEvent::Settings, QStringLiteral("%1 ignored: the sandbox is turned off by Sandbox=off in the settings alone").arg(kNoSandbox));
    }
    return UserNamespaceProblem();
}

QString UserNamespaceProblem()
{
    // The engine's sandbox puts each page process in a user, PID and network namespace of its
    // own; a child tries the same, as a workstation's user would.
    const pid_t child = ::fork();
    if (child < 0)
        return {};                                       // cannot tell: the engine will say
    if (child == 0) {
        // Exit 255 means the child could not drop privileges; the parent treats it as "cannot
        // tell".
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(255);
        // The user namespace comes first; an unprivileged process gets PID and network namespaces
        // inside it. On failure, errno becomes the exit status, which the parent turns back into
        // text.
        if (::unshare(CLONE_NEWUSER) != 0 || ::unshare(CLONE_NEWPID | CLONE_NEWNET) != 0)
            ::_exit(errno);
        ::_exit(0);
    }
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, a success, or 255 all give "".
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255)
        return {};
    return QStringLiteral("this kernel refuses the user namespaces the engine's sandbox needs (%1): allow them "
                          "(sysctl kernel.unprivileged_userns_clone=1 where the kernel has it, and user.max_user_namespaces "
                          "above 0), or set Sandbox=off to run the pages without their sandbox")
        .arg(QString::fromLocal8Bit(std::strerror(WEXITSTATUS(status))));
}

bool IsHardeningSwitch(const QString& option)
{
    // One or two dashes, then the name, then "=" or the end: "--js-flags=x" matches,
    // "--single-process-x" does not.
    static const QRegularExpression hardening(QStringLiteral(
        "^--?(no-sandbox|no-zygote|disable-seccomp-filter-sandbox|disable-web-security|disable-site-isolation-trials|"
        "single-process|js-flags)(=|$)"));
    return hardening.match(option).hasMatch();
}
