/*
 * Runs a loopback POP3 server on a background thread for the tests. The constructor binds a
 * kernel-chosen port and starts Serve, which accepts one connection at a time and hands it to
 * Session. Each session works on a copy of the shared mail drop taken under the mutex and numbers
 * messages from that copy. Deletions reach the drop only on QUIT, so a session that ends any other
 * way leaves the drop as it was. The public atomics, set by the test, inject refusals, holds and
 * dropped connections, while the mutex guards the drop, the allow-lists, the violations and the
 * command log.
 */
#include "FakePop3.h"

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// send may write only part of the buffer, so this loops until every byte is out. MSG_NOSIGNAL
// turns a closed peer into an error return instead of SIGPIPE. An error or a zero-byte write gives
// false.
bool SendAll(int fd, const std::string& s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += (size_t)n;
    }
    return true;
}

}  // namespace

std::string FakeMail(const std::string& subject, const std::string& from, const std::string& body)
{
    return "From: " + from + "\r\nTo: tester@example.com\r\nSubject: " + subject +
           "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0000\r\n\r\n" + body + "\r\n";
}

cFakePop3::cFakePop3()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, (sockaddr*)&a, sizeof a);
    ::listen(listenFd_, 4);
    // sin_port is still zero from a{}, so bind took any free port; getsockname reads the chosen
    // one back for Port().
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, (sockaddr*)&a, &len);
    port_ = ntohs(a.sin_port);
    // The thread starts only after port_ is set, because Serve runs at once.
    thread_ = std::thread([this] { Serve(); });
}

cFakePop3::~cFakePop3()
{
    // Serve sees stop_ within its 100 ms poll, and a held RETR sees it within 1 ms. The join also
    // waits for a session in progress, which reads without checking stop_ and so ends only on
    // disconnect or after 10 s of silence.
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

void cFakePop3::Add(const std::string& uid, const std::string& text)
{
    std::lock_guard<std::mutex> l(m_);
    drop_.push_back({uid, text});
}

std::vector<std::string> cFakePop3::Uids()
{
    std::lock_guard<std::mutex> l(m_);
    std::vector<std::string> out;
    for (auto& m : drop_) out.push_back(m.Uid);
    return out;
}

void cFakePop3::Remove(const std::string& uid)
{
    std::lock_guard<std::mutex> l(m_);
    for (size_t i = 0; i < drop_.size(); ++i)
        if (drop_[i].Uid == uid) {
            // Only the first entry with that uid goes; an unknown uid changes nothing.
            drop_.erase(drop_.begin() + (long)i);
            return;
        }
}

std::vector<std::string> cFakePop3::Violations()
{
    std::lock_guard<std::mutex> l(m_);
    return violations_;
}

std::vector<std::string> cFakePop3::Commands()
{
    std::lock_guard<std::mutex> l(m_);
    return commands_;
}

void cFakePop3::ClearCommands()
{
    std::lock_guard<std::mutex> l(m_);
    commands_.clear();
}

void cFakePop3::Serve()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The timeout lets the loop recheck stop_ even when no client connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Sessions run one after another on this thread; a second client waits in the listen
        // backlog until the current session returns.
        Session(fd);
        ::close(fd);
    }
}

void cFakePop3::Session(int fd)
{
    std::vector<cFakeMessage> msgs;
    {
        std::lock_guard<std::mutex> l(m_);
        // The copy fixes the session's numbering: Add or Remove during a session changes neither
        // its numbers nor its replies.
        msgs = drop_;
    }
    std::vector<bool> deleted(msgs.size(), false);
    // With 3 messages, 0, 4 and any number already DELEd in this session are invalid.
    auto valid = [&](int n) { return n >= 1 && n <= (int)msgs.size() && !deleted[n - 1]; };
    if (!SendAll(fd, "+OK fake POP3 ready\r\n")) return;
    std::string buf;
    char chunk[4096];
    for (;;) {
        size_t eol;
        // Pipelined commands that arrive together stay in buf and are handled on later turns. Ten
        // seconds of silence or a closed peer ends the session without QUIT.
        while ((eol = buf.find("\r\n")) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, (size_t)n);
        }
        std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 2);
        std::string verb = line.substr(0, line.find(' '));
        int arg = 0;
        // Example: for "RETR 12" the verb is "RETR" and arg is 12. For a bare "LIST" or a
        // non-numeric argument, arg stays 0 or atoi gives 0.
        if (line.size() > verb.size() + 1) arg = std::atoi(line.c_str() + verb.size() + 1);
        {
            std::lock_guard<std::mutex> l(m_);
            commands_.push_back(verb == "PASS" ? "PASS ****" : line);
        }
        std::string reply;
        if (verb == "USER") {
            reply = "+OK\r\n";
        } else if (verb == "PASS") {
            reply = RefuseLogin ? "-ERR [AUTH] Authentication failed.\r\n" : "+OK Logged in.\r\n";
        } else if (verb == "STAT") {
            size_t total = 0;
            for (auto& m : msgs) total += m.Text.size();
            reply = "+OK " + std::to_string(msgs.size()) + " " + std::to_string(total) + "\r\n";
        } else if (verb == "UIDL" && NoUidl) {
            reply = "-ERR command not supported\r\n";
        } else if (verb == "UIDL") {
            if (!SendAll(fd, "+OK\r\n")) return;
            for (size_t i = 0; i < msgs.size(); ++i) {
                // i is 0-based: with DropInUidlAfter = 2, lines for messages 1 and 2 go out, then
                // the session ends with no terminating dot.
                if (DropInUidlAfter && (int)i == DropInUidlAfter) return;
                if (!SendAll(fd, std::to_string(i + 1) + " " + msgs[i].Uid + "\r\n")) return;
            }
            reply = ".\r\n";
        } else if (verb == "CAPA" && Pipelining) {
            reply = "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n";
        } else if (verb == "LIST" && RefuseList == (line == "LIST" ? -1 : arg)) {
            reply = "-ERR cannot list that now\r\n";
        } else if (line == "LIST") {
            reply = "+OK\r\n";
            for (size_t i = 0; i < msgs.size(); ++i)
                if (!deleted[i])
                    reply += std::to_string(i + 1) + " " +
                             std::to_string(UnderstateSizes ? (size_t)10 : msgs[i].Text.size()) + "\r\n";
            reply += ".\r\n";
        } else if (verb == "RETR" && RefuseRetr == arg) {
            reply = "-ERR message is locked\r\n";
        } else if (verb == "LIST") {
            reply = valid(arg) ? "+OK " + std::to_string(arg) + " " + std::to_string(msgs[arg - 1].Text.size()) + "\r\n"
                               : "-ERR no such message\r\n";
        } else if (verb == "RETR" || verb == "TOP") {
            if (!valid(arg)) {
                reply = "-ERR no such message\r\n";
            } else {
                const cFakeMessage& m = msgs[arg - 1];
                if (verb == "RETR") {
                    std::lock_guard<std::mutex> l(m_);
                    // The violation is only recorded; the message is still sent.
                    if (strict_ && !allowRetr_.count(m.Uid)) violations_.push_back("RETR of " + m.Uid);
                }
                // Holding is set and left set; the reply waits until the test sets ReleaseHold or
                // the server stops.
                if (verb == "RETR" && HoldRetr == arg) {
                    Holding = true;
                    while (!ReleaseHold && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::string text = m.Text;
                // TOP keeps the header plus the CRLF that ends its last line, and ignores the line
                // count. Example: "A: b\r\n\r\nbody" becomes "A: b\r\n".
                if (verb == "TOP") text = text.substr(0, text.find("\r\n\r\n") + 2);
                std::string out;
                size_t b = 0;
                while (b < text.size()) {
                    size_t e = text.find("\r\n", b);
                    std::string l = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
                    // Dot-stuffing keeps a body line that starts with '.' from reading as the
                    // terminator. Every line gets a CRLF, so a text without a final line end still
                    // ends with one.
                    if (!l.empty() && l[0] == '.') out += ".";
                    out += l + "\r\n";
                    if (e == std::string::npos) break;
                    b = e + 2;
                }
                bool dropHere;
                {
                    std::lock_guard<std::mutex> l(m_);
                    dropHere = !dropUid_.empty() && m.Uid == dropUid_;
                }
                if (verb == "RETR" && (DropInRetr == arg || dropHere)) {
                    // Half the stuffed body goes out with no terminator. Since QUIT is never
                    // reached, none of this session's DELEs take effect.
                    SendAll(fd, "+OK\r\n" + out.substr(0, out.size() / 2));
                    return;
                }
                reply = "+OK\r\n" + out + ".\r\n";
            }
        } else if (verb == "DELE") {
            // The connection closes before the number is checked and before any reply.
            if (DropAtDele == arg) return;
            if (!valid(arg)) {
                reply = "-ERR no such message\r\n";
            } else {
                std::lock_guard<std::mutex> l(m_);
                if (strict_ && !allowDele_.count(msgs[arg - 1].Uid)) violations_.push_back("DELE of " + msgs[arg - 1].Uid);
                // DELE only marks the message: LIST then skips it, and valid rejects it for later
                // RETR, TOP, LIST n and DELE.
                deleted[arg - 1] = true;
                reply = "+OK\r\n";
            }
        } else if (verb == "QUIT") {
            std::lock_guard<std::mutex> l(m_);
            std::vector<cFakeMessage> kept;
            // Every drop entry whose uid matches a message deleted in this session is removed.
            // Messages added since the snapshot stay.
            for (auto& m : drop_) {
                bool del = false;
                for (size_t i = 0; i < msgs.size(); ++i)
                    if (deleted[i] && msgs[i].Uid == m.Uid) del = true;
                if (!del) kept.push_back(m);
            }
            drop_ = kept;
            SendAll(fd, "+OK bye\r\n");
            return;
        } else if (verb == "NOOP") {
            reply = "+OK\r\n";
        } else {
            reply = "-ERR unknown\r\n";
        }
        // A failed send ends the session like a disconnect.
        if (!SendAll(fd, reply)) return;
    }
}
