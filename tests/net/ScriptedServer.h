#pragma once
// A one-connection TCP server on a free loopback port whose side of the
// conversation a test writes as a function: send these bytes, read a line,
// stay silent, hang up. For what real servers will not do on demand.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class cScriptedPeer {
public:
    explicit cScriptedPeer(int fd) : fd_(fd) {}
    void Send(const std::string& bytes);
    // The next line from the client without its CR LF; empty when the client
    // has gone. Every line read is kept for the test.
    std::string ReadLine();
    // Reads until the client closes; returns everything.
    std::string ReadAll();
    void Sleep(int ms);
    void Close();
    std::vector<std::string> Lines;

private:
    int fd_;
    std::string pending_;
};

class cScriptedServer {
public:
    using Script = std::function<void(cScriptedPeer&)>;
    explicit cScriptedServer(Script script, bool ipv6 = false);
    bool Listening() const { return listenFd_ >= 0; }
    ~cScriptedServer();  // waits for the script to end
    int Port() const { return port_; }
    // The lines the client sent, once the script has finished.
    std::vector<std::string> Lines();
    void Join();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};
