#pragma once
// Helpers for the fixtures that run real servers: a child process that is
// stopped when its object goes, a free loopback port, and a wait for a port
// to answer.

#include <string>
#include <vector>
#include <sys/types.h>

class cChildProcess {
public:
    cChildProcess() = default;
    ~cChildProcess() { Stop(); }
    cChildProcess(const cChildProcess&) = delete;
    cChildProcess& operator=(const cChildProcess&) = delete;

    // Starts argv[0] (searched in PATH) with its output appended to logPath.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath);
    // SIGTERM, a short wait, then SIGKILL.
    void Stop();
    bool Running();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int FreeLoopbackPort();
// True once something on 127.0.0.1:port sends a first line starting with
// greetingPrefix, within timeoutMs.
bool WaitForGreeting(int port, const std::string& greetingPrefix, int timeoutMs);
