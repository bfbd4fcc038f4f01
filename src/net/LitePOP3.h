#pragma once
// TLitePOP3: the POP3 client (USER/PASS, STAT, UIDL, LIST, RETR, TOP n 0,
// DELE, QUIT, CAPA) over a plain connection. One command, one response,
// except where RETR and DELE are sent ahead to a server that announced
// PIPELINING (RFC 2449): their responses are then read in the order the
// commands went out.

#include "net/LiteSocket.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using cBeforeBodyEvent = std::function<void(TLiteSocket* Sender, int MsgSize)>;
using cUIDLFetchProgressEvent = std::function<void(TLiteSocket* Sender, int CurrIndex, int TotalUIDLs)>;
using cBodyFetchProgressEvent = std::function<void(TLiteSocket* Sender, int64_t CurrPos, int MsgSize)>;

// What the log shows in place of the password.
extern const char* const kMaskedSecret;

// How the password is shown to a POP3 server: the account's "AuthMethod".
constexpr int kPop3AuthUserPass = 0;  // USER and PASS
constexpr int kPop3AuthApop = 1;      // APOP with the greeting's timestamp
constexpr int kPop3AuthCramMd5 = 2;   // AUTH CRAM-MD5

class TLitePOP3 : public TLiteSocket {
public:
    TNotifyEvent OnLoggedIn;
    cBeforeBodyEvent OnBeforeBody;
    TNotifyEvent OnAfterBody;
    cUIDLFetchProgressEvent UIDLFetchProgress;
    cBodyFetchProgressEvent BodyFetchProgress;

    int MessageCount = 0;  // from the last STAT
    int AuthMethod = kPop3AuthUserPass;

    bool IsGreetingOK() override { return statusCode_ == "+OK"; }
    // With kSecurityStartTls, asks CAPA and upgrades with STLS before
    // anything else is said; a server that does not offer STLS is an error,
    // never a plain session.
    bool Connect() override;

    bool Login(const std::string& UserName, const std::string& Password, bool SendPassword);
    bool GetStat();
    // Fills list with the unique ids in server order: entry i belongs to
    // message i + 1.
    bool GetUIDLs(std::vector<std::string>& list);
    // Writes the message text (or its header with HeadersOnly) to out with
    // the byte-stuffing removed and without the line end of its last line.
    bool RetrieveMessage(int MsgNum, bool HeadersOnly, std::ostream& out);
    // LIST n: the size the server gives for message n.
    bool GetSize(int MsgNum, int64_t& Size);
    bool DeleteMessage(int MsgNum);
    bool Quit();

    // CAPA: the capability lines the server announces, as sent (for
    // example "PIPELINING", "SASL PLAIN"). False when the server refuses
    // the command, as servers older than RFC 2449 do.
    bool GetCapabilities(std::vector<std::string>& caps);
    // True when caps holds the keyword (a line's first word, any case).
    static bool HasCapability(const std::vector<std::string>& caps, const std::string& keyword);
    // LIST for every message at once: sizes[n - 1] is the size the server
    // gives for message n, for n up to MessageCount (from the last STAT);
    // -1 for a message it left out. Lines outside that range are ignored.
    bool GetSizes(std::vector<int64_t>& sizes);

    // Commands sent ahead: each Send... writes its command at once, and the
    // responses are read later with the matching Read..., oldest first.
    // Bytes that a read takes beyond the end of its response are kept for
    // the next. Only for a server that announced PIPELINING, unless one
    // command at a time is outstanding.
    bool SendRetrieve(int MsgNum) { return SendRetrieves({MsgNum}); }
    // Several RETR commands in one write.
    bool SendRetrieves(const std::vector<int>& MsgNums);
    bool SendDelete(int MsgNum);
    // The response to the oldest command sent ahead, which was RETR: as
    // RetrieveMessage, with the size the caller knows (from GetSizes) for
    // the progress events.
    bool ReadRetrieved(int64_t MsgSize, std::ostream& out);
    // The response to the oldest command sent ahead, which was DELE.
    bool ReadDeleted();
    int CommandsAhead() const { return ahead_; }

protected:
    bool ReadOK(bool ParseStatus, bool Append);
    bool StartTlsUpgrade();
    bool LoginApop(const std::string& UserName, const std::string& Password);
    bool LoginCramMd5(const std::string& UserName, const std::string& Password);

private:
    // Reads the status line of the next response sent ahead into the
    // buffer (after what was carried over) and parses it.
    bool ReadStatusAhead();
    // Reads a multi-line listing after its "+OK" line, handing each line
    // (without its line end) to fn.
    bool ReadListing(const std::function<void(std::string_view)>& fn);

    std::string carried_;
    int ahead_ = 0;
};
