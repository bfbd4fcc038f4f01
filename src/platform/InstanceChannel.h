#pragma once
// Single-instance hand-off: one Unix domain socket per home folder. A process
// listening on it is the running instance; a later start connects and sends
// one line ("NEW_MSG_MESSAGE" or "ACTIVATE").

#include <string>
#include <vector>

inline constexpr const char* kNewMessageLine = "NEW_MSG_MESSAGE";
inline constexpr const char* kActivateLine = "ACTIVATE";

// In $XDG_RUNTIME_DIR when set (a name derived from the home folder's path),
// else in the given fallback folder (the Config folder).
std::string InstanceSocketPath(const std::string& homeFolder, const std::string& fallbackFolder);

// Connects to a running instance. Returns a connected descriptor, or -1 when
// nobody listens (a stale socket file is removed then).
int ConnectToInstance(const std::string& socketPath);
bool SendInstanceLine(int fd, const std::string& line);  // sends and closes

class cInstanceListener {
public:
    ~cInstanceListener();
    // Fails when another listener is alive on the path; a stale file is replaced.
    bool Listen(const std::string& socketPath, std::string& error);
    void Close();
    int Fd() const { return fd_; }
    // Accepts the waiting connections and returns the lines they sent.
    std::vector<std::string> ReadPending();

private:
    int fd_ = -1;
    std::string path_;
    unsigned long long dev_ = 0, ino_ = 0;  // the socket file bound, removed at Close
};
