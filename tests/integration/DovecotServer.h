#pragma once
// A private Dovecot POP3 server for tests and benchmarks: its configuration,
// run-time files, log and one user's Maildir live in a temporary folder, it
// listens on a free loopback port, and it is stopped when the object goes.
// Works when started as root (the login and auth processes then run as
// Dovecot's own system users) and as an ordinary user.

#include "ChildProcess.h"

#include <string>

class cDovecotServer {
public:
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "sesame";

    cDovecotServer();
    ~cDovecotServer();

    // Before Start: TLS with this certificate, on TlsPort() from the first
    // byte and through STLS on Port(); without it, the server offers no STLS.
    void UseTls(const std::string& certFile, const std::string& keyFile);
    // Before Start: the log-in mechanisms ("plain login" unless set; "apop"
    // and "cram-md5" work with the stored plain password).
    void SetAuthMechanisms(const std::string& mechanisms) { mechanisms_ = mechanisms; }
    int TlsPort() const { return tlsPort_; }

    // False (with the reason in Error()) when Dovecot could not be started.
    bool Start();
    void Stop();
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }  // with trailing slash

    // Puts a message into the user's Maildir "new" folder. Text uses LF or CR
    // LF line ends as given; POP3 hands it out with CR LF. Names sort in the
    // order of the calls, which is the order the server numbers them in.
    void AddMessage(const std::string& text);
    // Removes every message (the server must not hold a session open).
    void ClearMailbox();
    // Dovecot's log, for failure messages.
    std::string Log() const;
    // Number of message files in the Maildir.
    int StoredMessageCount() const;

private:
    std::string folder_;
    std::string maildir_;
    int port_ = 0;
    int tlsPort_ = 0;
    std::string certFile_, keyFile_;
    std::string mechanisms_ = "plain login";
    int added_ = 0;
    unsigned mailUid_ = 0, mailGid_ = 0;  // owner of the Maildir
    std::string error_;
    cChildProcess process_;
};
