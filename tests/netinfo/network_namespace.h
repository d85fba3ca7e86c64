#pragma once

// For tests that build real interfaces: a new, empty network namespace for the process (and
// what it starts), and `ip -batch` commands run in it. Needs root.
#include <cstdio>
#include <doctest/doctest.h>
#include <sched.h>
#include <string>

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
