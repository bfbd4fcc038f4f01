#include "net/LiteSMTP.h"

#include "message/Codecs.h"
#include "net/LitePOP3.h"
#include "net/LoginDigest.h"

#include <cctype>
#include <sstream>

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
    if (Security == kSecurityStartTls) {
        // EHLO, STARTTLS, and EHLO again over TLS: what the server said
        // before the handshake may have been altered on the way and is
        // forgotten.
        if (!SendEhlo()) return false;
        if (statusCode_ != "250") return FailConnect(receiveBuffer_);
        if (!EhloOffers("STARTTLS"))
            return FailConnect("The server does not offer STARTTLS, so the connection cannot be encrypted; "
                               "nothing was sent in the clear.");
        WriteLine("STARTTLS");
        if (!ReadResponse(true, false)) return false;
        if (statusCode_ != "220") return FailConnect("The server refused STARTTLS: " + receiveBuffer_);
        if (!NothingBeyondReply() || !StartTls()) return false;
        ehloReply_.clear();
        if (!SendEhlo()) return false;
        if (statusCode_ != "250") return FailConnect(receiveBuffer_);
        return true;
    }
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
    if (!ReadWholeReply()) return false;
    ehloReply_ = receiveBuffer_;
    return true;
}

bool TLiteSMTP::EhloOffers(const std::string& keyword, const std::string& word) const
{
    std::istringstream in(ehloReply_);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 4) continue;
        std::istringstream words(line.substr(4));
        std::string first, w;
        words >> first;
        for (char& c : first) c = (char)std::toupper((unsigned char)c);
        if (first != keyword) continue;
        if (word.empty()) return true;
        while (words >> w) {
            for (char& c : w) c = (char)std::toupper((unsigned char)c);
            if (w == word) return true;
        }
    }
    return false;
}

bool TLiteSMTP::PlainLoginAllowed()
{
    if (Encrypted() || AllowPlainLogin) return true;
    ReportError("The connection is not encrypted and this account does not allow the password to be sent in the "
                "clear; choose SSL/TLS, STARTTLS or CRAM-MD5.",
                etConnect);
    return false;
}

bool TLiteSMTP::AuthCramMd5(const std::string& UserName, const std::string& Password)
{
    if (!SendEhlo()) return false;
    if (!EhloOffers("AUTH", "CRAM-MD5")) {
        ReportError("The server does not offer CRAM-MD5.", etConnect);
        return false;
    }
    if (!WriteLine("auth CRAM-MD5")) return false;
    if (!ReadResponse(true, false)) return false;
    if (statusCode_ != "334") {
        ReportError(statusText_, etConnect);
        return false;
    }
    std::string challenge = Base64Decode(statusText_);
    SuspendLogging();
    bool written = WriteLine(Base64Encode(CramMd5Answer(UserName, Password, challenge)));
    LogWrite(kMaskedSecret);
    ResumeLogging();
    if (!written || !ReadResponse(true, false)) return false;
    if (statusCode_ == "235") return true;
    ReportError(statusText_, etConnect);
    return false;
}

bool TLiteSMTP::AuthPlain(const std::string& UserName, const std::string& Password)
{
    if (!PlainLoginAllowed()) return false;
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
    if (!PlainLoginAllowed()) return false;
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

// What goes out between DATA and the final dot. Every line break of an
// entry goes out as CR LF whatever form it came in: a bare LF or CR is a
// line end to some servers and not to others, so a "." after one could end
// the data early for one of them and start a second message. A "." at the
// start of any line on the wire gets another "." in front.
std::string WireText(const std::string& entry)
{
    if (entry.find_first_of(".\r\n") == std::string::npos) return entry;
    std::string out;
    out.reserve(entry.size() + 8);
    bool lineStart = true;
    for (size_t i = 0; i < entry.size(); ++i) {
        char c = entry[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') out += '.';
        lineStart = false;
        out += c;
    }
    return out;
}

// Why an address cannot go between "<" and ">" of MAIL FROM or RCPT TO, or
// empty: a line break or NUL would end the command and start another one of
// the sender's choosing, an angle bracket would end the path early.
std::string EnvelopeAddressProblem(const char* role, const std::string& address)
{
    if (address.find_first_of(std::string_view("\r\n\0<>", 5)) == std::string::npos) return {};
    std::string shown;
    for (char c : address) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return std::string("The ") + role + " address '" + shown +
           "' holds a line break, a NUL byte, \"<\" or \">\"; nothing was sent";
}

}  // namespace

bool TLiteSMTP::SendMessage(const std::vector<std::string>& BodyLines, const std::string& Sender,
                            const std::vector<std::string>& Recipients)
{
    // Every address is checked before the first command, so a refused one
    // leaves no half-begun transaction behind.
    std::string problem = EnvelopeAddressProblem("sender", Sender);
    for (size_t i = 0; problem.empty() && i < Recipients.size(); ++i)
        problem = EnvelopeAddressProblem("recipient", Recipients[i]);
    if (!problem.empty()) {
        ReportError(problem, etTransaction);
        return false;
    }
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
        if (!WriteLine(WireText(line))) {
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
