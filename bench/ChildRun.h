#pragma once
// Runs a function in a forked child and reports its wall time, exit code and
// peak resident memory (the kernel's own accounting of the finished child).

#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct cRun {
    double Seconds = 0;
    long PeakRssKb = 0;
    int ExitCode = -1;
};

inline cRun RunChild(const std::function<int()>& body)
{
    cRun run;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.PeakRssKb = ru.ru_maxrss;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return run;
}
