#pragma once

// For tests that build real interfaces: a new, empty network namespace for the process (and
// what it starts), and `ip -batch` commands run in it. Needs root.
#include <cstdio>
#include <cstdlib>
#include <doctest/doctest.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Whether this machine lets the test make a namespace and a tap device in it; tried in a
// child process so the test's own namespace stays as it is. Otherwise the reason.
inline std::string WhyNoNetworkNamespaces()
{
    if (geteuid() != 0)
        return "building interfaces in a network namespace needs root";
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            _exit(1);
        _exit(std::system("ip tuntap add mode tap name probe0 2>/dev/null") == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 1)
        return "this machine does not allow new network namespaces";
    if (WEXITSTATUS(status) != 0)
        return "this kernel offers no tun/tap devices (/dev/net/tun)";
    return {};
}

inline void EnterFreshNetworkNamespace()
{
    REQUIRE(unshare(CLONE_NEWNET) == 0);
}

inline void Ip(const std::string& commands)
{
    FILE* ip = popen("ip -batch -", "w");
    REQUIRE(ip != nullptr);
    std::fputs(commands.c_str(), ip);
    REQUIRE(pclose(ip) == 0);
}
