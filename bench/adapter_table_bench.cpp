// Reading an adapter table of 1,000 interfaces: the client's reader against `ip -j addr`,
// side by side in one run, in a network namespace of the benchmark's own (needs root).
//
//   adapter_table_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "networks.h"

// Declared here so posix_spawnp hands each child the benchmark's own environment, including the
// PATH it searches for "ip".
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Keeps fractions of a millisecond: 1,500 µs becomes 1.5.
double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs a program with its output thrown away and returns how long it took.
double TimeProcess(std::vector<const char*> argv)
{
    // posix_spawnp needs a null-terminated argv; argv is taken by value, so the caller's list is
    // left as it was.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout goes to /dev/null, so a failing child's stderr still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock runs from before the spawn to after the wait, so process creation, exec and exit
    // are all counted.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = Milliseconds(Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    // A child killed by a signal or exiting non-zero ends the whole benchmark with 1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return took;
}

struct Series {
    const char* Name;
    std::vector<double> Samples;
    double Median() const
    {
        auto sorted = Samples;
        std::sort(sorted.begin(), sorted.end());
        // Sorts a copy, so Samples keeps round order; with an even count this is the upper middle
        // (20 samples: index 10).
        return sorted[sorted.size() / 2];
    }
    void Print() const
    {
        std::printf("%-44s median %8.2f ms   min %8.2f   max %8.2f\n", Name, Median(),
                    *std::min_element(Samples.begin(), Samples.end()), *std::max_element(Samples.begin(), Samples.end()));
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    // The new namespace is the process's own, so the 1,000 taps vanish with it; 77 is the exit
    // code test runners such as automake read as skipped.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "needs root: it builds 1,000 interfaces in a network namespace of its own\n");
        return 77;
    }
    FILE* ip = popen("ip -batch -", "w");
    for (int i = 1; i <= 1000; ++i)
        std::fprintf(ip, "tuntap add mode tap name t%d\naddr add 10.%d.%d.1/24 dev t%d\n", i, i / 256, i % 256, i);
    if (pclose(ip) != 0)
        return 1;

    const std::string self = argv[0];
    // With no '/' in argv[0], rfind gives npos and the whole name is kept as the folder.
    const std::string tool = self.substr(0, self.rfind('/')) + "/../netinfo/quorvel-erp-adapters";
    Series inProcess{"BuildAdapterList() in process", {}};
    Series ourTool{"quorvel-erp-adapters (process)", {}};
    Series ipTool{"ip -j addr (process)", {}};
    std::size_t count = 0;
    // The three are run in turn each round, so drift in machine load falls on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        count = BuildAdapterList().size();
        inProcess.Samples.push_back(Milliseconds(Clock::now() - start));
        ourTool.Samples.push_back(TimeProcess({tool.c_str()}));
        ipTool.Samples.push_back(TimeProcess({"ip", "-j", "addr"}));
    }
    std::printf("%zu adapters, %d rounds, interleaved\n", count, rounds);
    inProcess.Print();
    ourTool.Print();
    ipTool.Print();
    std::printf("ratio tool / ip: %.2f   in-process / ip: %.2f\n", ourTool.Median() / ipTool.Median(),
                inProcess.Median() / ipTool.Median());
    return 0;
}
