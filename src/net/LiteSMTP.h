#pragma once
// TLiteSMTP: the SMTP client (HELO, AUTH PLAIN, AUTH LOGIN, MAIL FROM, RCPT TO,
// DATA, RSET, QUIT) over a plain connection.

#include "net/LiteSocket.h"

#include <string>
#include <string_view>
#include <vector>

using cSendProgressEvent = std::function<void(TLiteSocket* Sender, int Position, int Total)>;

extern const char* const kWriteFailedText;  // "Write to socket failed (probably a timeout)!"

class TLiteSMTP : public TLiteSocket {
public:
    ~TLiteSMTP() override = default;

    cSendProgressEvent OnSendProgress;

    bool IsGreetingOK() override { return statusCode_ == "220"; }
    bool Connect() override;
    void Disconnect() override;

    bool AuthPlain(const std::string& UserName, const std::string& Password);
    bool AuthLogin(const std::string& UserName, const std::string& Password);
    // AUTH CRAM-MD5: the password itself never goes out.
    bool AuthCramMd5(const std::string& UserName, const std::string& Password);
    // Each entry of BodyLines goes out followed by CR LF; an entry may hold
    // line breaks of its own (any form goes out as CR LF). Ends with RSET, so
    // the next message starts clean. An address holding CR, LF, NUL, "<" or
    // ">" is refused (kind 8) before anything is written.
    bool SendMessage(const std::vector<std::string>& BodyLines, const std::string& Sender,
                     const std::vector<std::string>& Recipients);

protected:
    bool ExpectCode(const char* code);
    // EHLO naming this end of the connection, read to the last line of its
    // reply.
    bool SendEhlo();
    // True when the last EHLO reply has a line naming keyword (an extension
    // such as "STARTTLS", or with word a mechanism of its "AUTH" line).
    bool EhloOffers(const std::string& keyword, const std::string& word = {}) const;
    // False (reported) when a password may not go out in the clear here.
    bool PlainLoginAllowed();
    std::string ehloReply_;
};
