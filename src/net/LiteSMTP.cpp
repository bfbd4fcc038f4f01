#include "net/LiteSMTP.h"

#include "message/Codecs.h"
#include "net/LitePOP3.h"

const char* const kWriteFailedText = "Write to socket failed (probably a timeout)!";

bool TLiteSMTP::ExpectCode(const char* code)
{
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ != code) {
        ReportError(receiveBuffer_, etTransaction);
        return false;
    }
    return true;
}

bool TLiteSMTP::Connect()
{
    if (!TLiteSocket::Connect()) return false;
    // HELO names this end of the connection as an address literal.
    WriteLine("HELO " + LocalAddressLiteral());
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ != "250") {
        ReportError(receiveBuffer_, etConnect);
        return false;
    }
    return true;
}

void TLiteSMTP::Disconnect()
{
    // A connection the server already closed gets no QUIT, and so no second
    // error about it.
    if (HasSocket() && Connected()) {
        WriteLine("QUIT");
        ReadResponse(true, false);
    }
    TLiteSocket::Disconnect();
}

bool TLiteSMTP::SendEhlo()
{
    // The reply to EHLO is usually several lines, possibly over several
    // reads; all of it must be in before AUTH, or its later lines would be
    // taken as the answer to AUTH.
    if (!WriteLine("ehlo " + LocalAddressLiteral())) return false;
    return ReadWholeReply();
}

bool TLiteSMTP::AuthPlain(const std::string& UserName, const std::string& Password)
{
    if (!SendEhlo()) return false;
    std::string token;
    token += '\0';
    token += UserName;
    token += '\0';
    token += Password;
    // Mechanism names are upper case (servers may compare them exactly).
    SuspendLogging();
    bool written = WriteLine("auth PLAIN " + Base64Encode(token));
    LogWrite(std::string("auth PLAIN ") + kMaskedSecret);
    ResumeLogging();
    if (!written) return false;
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ == "235") return true;
    ReportError(statusText_, etConnect);
    return false;
}

bool TLiteSMTP::AuthLogin(const std::string& UserName, const std::string& Password)
{
    if (!SendEhlo()) return false;
    if (!WriteLine("auth LOGIN")) return false;
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ != "334") {
        ReportError(statusText_, etConnect);
        return false;
    }
    auto sendSecret = [this](const std::string& secret) {
        SuspendLogging();
        bool ok = WriteLine(Base64Encode(secret));
        LogWrite(kMaskedSecret);
        ResumeLogging();
        return ok;
    };
    if (!sendSecret(UserName)) return false;
    if (!ReadResponse(true, false)) return false;
    if (!sendSecret(Password)) return false;
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ == "235") return true;
    ReportError(statusText_, etConnect);
    return false;
}

namespace {

// SMTP transparency: a "." at the start of any line on the wire gets another
// "." in front.
std::string DotStuff(const std::string& entry)
{
    if (entry.find('.') == std::string::npos) return entry;
    std::string out;
    out.reserve(entry.size() + 8);
    if (!entry.empty() && entry[0] == '.') out += '.';
    size_t start = 0;
    for (;;) {
        size_t crlf = entry.find("\r\n", start);
        if (crlf == std::string::npos) {
            out.append(entry, start, std::string::npos);
            return out;
        }
        out.append(entry, start, crlf + 2 - start);
        start = crlf + 2;
        if (start < entry.size() && entry[start] == '.') out += '.';
    }
}

}  // namespace

bool TLiteSMTP::SendMessage(const std::vector<std::string>& BodyLines, const std::string& Sender,
                            const std::vector<std::string>& Recipients)
{
    // Write results of the commands are not examined: a broken connection
    // shows as a failed read of the answer.
    WriteLine("MAIL FROM:<" + Sender + ">");
    if (!ExpectCode("250")) return false;
    for (const std::string& rcpt : Recipients) {
        WriteLine("RCPT TO:<" + rcpt + ">");
        if (!ExpectCode("250")) return false;
    }
    WriteLine("DATA");
    if (!ExpectCode("354")) return false;

    SuspendLogging();
    LogWrite("[Message body being sent...]");
    const int total = (int)BodyLines.size();
    int sent = 0;
    for (const std::string& line : BodyLines) {
        if (Cancelled) {
            ResumeLogging();
            return false;
        }
        if (!WriteLine(DotStuff(line))) {
            ResumeLogging();
            ReportError(kWriteFailedText, etTransaction);
            return false;
        }
        ++sent;
        if (OnSendProgress) OnSendProgress(this, sent, total);
    }
    LogWrite("[Message body sent]");
    ResumeLogging();

    // CR LF "." CR LF after the last line's own line end.
    WriteLine("\r\n.");
    if (!ExpectCode("250")) return false;
    WriteLine("RSET");
    return ExpectCode("250");
}
