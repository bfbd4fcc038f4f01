#pragma once
// A private SMTP server (aiosmtpd, tests/integration/smtp_server.py) for tests:
// AUTH PLAIN or LOGIN required, recipients starting with "refuse" refused,
// each accepted message recorded with its envelope in a temporary folder.
// Listens on a free loopback port; stopped when the object goes.

#include "ChildProcess.h"

#include <string>
#include <vector>

struct cReceivedMail {
    std::string MailFrom;
    std::vector<std::string> RcptTos;
    std::string Data;  // as received, transparency dots removed, CR LF line ends
};

class cSmtpServer {
public:
    static constexpr const char* kUser = "sender";
    static constexpr const char* kPassword = "p4ss word";

    cSmtpServer();
    ~cSmtpServer();

    bool Start();
    // TLS with this certificate: "implicit" (from the first byte) or
    // "starttls" (offered, and required before anything else).
    bool StartTls(const std::string& mode, const std::string& certFile, const std::string& keyFile);
    void Stop();
    // One line per log-in attempt: "PLAIN tls", "LOGIN plain", ...
    std::vector<std::string> AuthLog() const;
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    const std::string& Folder() const { return folder_; }  // with trailing slash; accepted mail in "mail/"

    // Messages accepted so far, in order; forgets them with Clear.
    std::vector<cReceivedMail> Received() const;
    void Clear();

private:
    bool Launch(std::vector<std::string> extra, bool implicitTls);
    std::string folder_;
    int port_ = 0;
    std::string error_;
    cChildProcess process_;
};
