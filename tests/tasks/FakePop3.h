#pragma once
// A POP3 server for the task tests that keeps a real mail drop: messages are
// numbered per session, DELE marks and QUIT removes. The test says which RETR
// and DELE commands are allowed; any other is recorded as a violation, so a
// fetch that downloads or deletes one message too many cannot pass. Faults
// can be injected: the line is dropped in the middle of a RETR, of a UIDL
// listing, or when a DELE arrives.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct cFakeMessage {
    std::string Uid;
    std::string Text;  // CR LF line ends
};

class cFakePop3 {
public:
    cFakePop3();
    ~cFakePop3();
    int Port() const { return port_; }

    void Add(const std::string& uid, const std::string& text);
    std::vector<std::string> Uids();  // what is on the server now
    // Another client took the message away (between sessions).
    void Remove(const std::string& uid);

    // Allowed commands by UID (empty sets with the Strict flag: none).
    void AllowRetr(const std::set<std::string>& uids) { std::lock_guard<std::mutex> l(m_); allowRetr_ = uids; strict_ = true; }
    void AllowDele(const std::set<std::string>& uids) { std::lock_guard<std::mutex> l(m_); allowDele_ = uids; strict_ = true; }
    // Back to allowing everything; forgets the violations seen so far.
    void Relax() { std::lock_guard<std::mutex> l(m_); strict_ = false; violations_.clear(); }
    std::vector<std::string> Violations();
    std::vector<std::string> Commands();  // every command line received (PASS masked)
    void ClearCommands();

    // Faults (by message number of the session, 1-based; 0 = none).
    std::atomic<int> DropInRetr{0};
    // The same by the message's id (numbers change when a fetch reconnects).
    void DropInRetrOf(const std::string& uid) { std::lock_guard<std::mutex> l(m_); dropUid_ = uid; }
    std::atomic<int> DropInUidlAfter{0};  // lines of the listing sent before the drop
    std::atomic<int> DropAtDele{0};
    std::atomic<bool> RefuseLogin{false};
    // "-ERR" to the command for this message number (LIST n, RETR; -1 for
    // LIST of all messages) or at all (UIDL: a server without unique ids).
    std::atomic<int> RefuseList{0}, RefuseRetr{0};
    std::atomic<bool> NoUidl{false};
    // LIST gives every message as 10 bytes, whatever its size.
    std::atomic<bool> UnderstateSizes{false};
    // CAPA announces PIPELINING (otherwise CAPA is an unknown command).
    std::atomic<bool> Pipelining{false};
    // RETR of this message number waits, Holding set, until ReleaseHold.
    std::atomic<int> HoldRetr{0};
    std::atomic<bool> Holding{false}, ReleaseHold{false};

private:
    void Serve();
    void Session(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<cFakeMessage> drop_;
    std::set<std::string> allowRetr_, allowDele_;
    bool strict_ = false;
    std::string dropUid_;
    std::vector<std::string> violations_, commands_;
};

// A small message with the given subject and From.
std::string FakeMail(const std::string& subject, const std::string& from = "Ann <ann@example.com>",
                     const std::string& body = "Hello there.");
