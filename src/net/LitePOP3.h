#pragma once
// TLitePOP3: the POP3 client (USER/PASS, STAT, UIDL, LIST, RETR, TOP n 0,
// DELE, QUIT) over a plain connection. One command, one response; never
// pipelined.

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
    // CAPA: the capability lines, upper-cased; false when the server does
    // not know CAPA.
    bool ReadCapabilities(std::vector<std::string>& caps);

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

protected:
    bool ReadOK(bool ParseStatus, bool Append);
    bool StartTlsUpgrade();
    bool LoginApop(const std::string& UserName, const std::string& Password);
    bool LoginCramMd5(const std::string& UserName, const std::string& Password);
};
