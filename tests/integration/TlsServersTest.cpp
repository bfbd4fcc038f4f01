// Encrypted connections, certificate checks and the challenge log-ins
// against real servers: Dovecot (POP3S, STLS, APOP, CRAM-MD5) and aiosmtpd
// (SMTPS, STARTTLS, CRAM-MD5), with certificates made by the test.

#include "DovecotServer.h"
#include "SmtpServer.h"
#include "TestCertificates.h"
#include "../tasks/TaskFixture.h"

#include "base/Files.h"
#include "net/LitePOP3.h"
#include "people/Account.h"
#include "store/AccountFiles.h"
#include "tasks/TaskFetchMail.h"
#include "net/LiteSMTP.h"
#include "support/CliRunner.h"
#include "support/SilentServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// Function-local static, so the folder is made on the first call and kept until the program ends.
// Every server and client in the run reads certificate files from it, so it has to outlive all the
// tests.
cTempDir& CertDir()
{
    static cTempDir dir;
    return dir;
}

const cTestCertificates& Certs()
{
    static cTestCertificates certs;
    // A static initialised from Make runs Make once, on the first call; later calls reuse both the
    // result and the files. The EXPECT on the next line runs on every call, so each test that gets
    // a failed set reports the error, not only the first one.
    static bool made = certs.Make(CertDir().Path());
    EXPECT_TRUE(made) << certs.Error();
    return certs;
}

// One Dovecot per certificate kind ("" = no TLS at all), started on first
// use and kept for the run. Every one knows APOP and CRAM-MD5 besides PLAIN.
cDovecotServer& Dovecot(const std::string& kind)
{
    // One server per kind, kept for the whole run. servers[kind] inserts an empty pointer on the
    // first lookup of a kind, so the block below starts each kind once. The kind "" skips UseTls
    // and gives a server without TLS. files.at throws std::out_of_range for a kind missing from
    // the map.
    static std::map<std::string, std::unique_ptr<cDovecotServer>> servers;
    auto& s = servers[kind];
    if (!s) {
        s = std::make_unique<cDovecotServer>();
        const cTestCertificates& c = Certs();
        const std::map<std::string, const cCertFiles*> files = {
            {"good", &c.Good}, {"wronghost", &c.WrongHost}, {"expired", &c.Expired}, {"selfsigned", &c.SelfSigned}};
        if (!kind.empty()) s->UseTls(files.at(kind)->Cert, files.at(kind)->Key);
        // APOP and CRAM-MD5 have to be on, or the challenge log-in test has nothing to talk to. A
        // failed Start is only EXPECTed, so the server is still returned and the caller's own
        // connect fails with its log attached.
        s->SetAuthMechanisms("plain login apop cram-md5");
        EXPECT_TRUE(s->Start()) << s->Error();
    }
    return *s;
}

// Collects what one client socket reports. Errors holds "kind: text" lines. Traffic holds reads
// marked "< " as they arrive and writes marked "> " with a newline added. The tests search Traffic
// for markers such as "> USER" to prove what was or was not sent, and in what order.
struct cClientLog {
    std::string Errors, Traffic;
    void Hook(TLiteSocket& s)
    {
        // The callbacks capture this, so the log must stay alive as long as the socket can call
        // them. The clients below keep it as a member and disconnect in their own destructor,
        // before that member is destroyed.
        s.OnError = [this](TLiteSocket*, ErrorTypes kind, const std::string& text) {
            Errors += std::to_string(kind) + ": " + text + "\n";
        };
        s.OnReadFromSocket = [this](TLiteSocket*, const std::string& t) { Traffic += "< " + t; };
        s.OnWriteToSocket = [this](TLiteSocket*, const std::string& t) { Traffic += "> " + t + "\n"; };
    }
    // Errors come first so that a failure message shows the cause before the raw exchange.
    std::string All() const { return Errors + Traffic; }
};

struct cPopClient : TLitePOP3 {
    cClientLog Log;
    cPopClient(int port, int security, bool withCa)
    {
        Server = "127.0.0.1";
        Port = port;
        TimeOut = 10;
        Security = security;
        if (withCa) Tls.CAFile = Certs().CaFile;
        Log.Hook(*this);
    }
    // Disconnect runs here, while Log still exists. The socket callbacks that fire during the
    // disconnect can then still write into it.
    ~cPopClient() override { Disconnect(); }
};

// Counts matches over the server's whole log, including earlier tests that used the same server,
// so callers compare the count against a value taken before they start.
int LoginsOverTls(const cDovecotServer& d)
{
    // Dovecot marks a log-in that came over TLS with ", TLS" in its log line.
    const std::string log = d.Log();
    int n = 0;
    // Each match is checked only up to its own line end. If there is no newline, eol is npos and
    // substr takes the rest of the log. ++pos moves the next search past the match just found.
    for (size_t pos = 0; (pos = log.find("Login: user=<", pos)) != std::string::npos; ++pos) {
        size_t eol = log.find('\n', pos);
        if (log.substr(pos, eol - pos).find(", TLS") != std::string::npos) ++n;
    }
    return n;
}

}  // namespace

TEST(TlsPop3, GoodCertificateOnBothPortsAndThePasswordOnlyOverTls)
{
    cDovecotServer& d = Dovecot("good");
    d.ClearMailbox();
    d.AddMessage("Subject: over TLS\n\nbody\n");
    const int before = LoginsOverTls(d);
    // Implicit TLS uses the server's TLS port and STLS uses its plain port. Both paths must
    // encrypt before the log-in.
    for (int security : {kSecurityTls, kSecurityStartTls}) {
        SCOPED_TRACE(security);
        cPopClient pop(security == kSecurityTls ? d.TlsPort() : d.Port(), security, true);
        pop.AllowPlainLogin = false;  // USER/PASS must still go: the connection is encrypted
        ASSERT_TRUE(pop.Connect()) << pop.Log.All();
        EXPECT_TRUE(pop.Encrypted());
        ASSERT_TRUE(pop.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true)) << pop.Log.All();
        ASSERT_TRUE(pop.GetStat());
        EXPECT_EQ(pop.MessageCount, 1);
        std::ostringstream out;
        ASSERT_TRUE(pop.RetrieveMessage(1, false, out)) << pop.Log.All();
        // The message was stored with bare LF line ends. The retrieved text has CRLF line ends and
        // no trailing line end.
        EXPECT_EQ(out.str(), "Subject: over TLS\r\n\r\nbody");
        EXPECT_TRUE(pop.Quit());
        if (security == kSecurityStartTls) {
            const std::string& t = pop.Log.Traffic;
            // With STLS, the command must appear in the traffic, and the TLS-established marker
            // must come before USER. That shows the password only went over the encrypted link.
            ASSERT_NE(t.find("> STLS"), std::string::npos) << t;
            EXPECT_LT(t.find("[TLS established"), t.find("> USER")) << t;
        }
    }
    // Dovecot's log process writes a moment later.
    for (int i = 0; i < 50 && LoginsOverTls(d) < before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(LoginsOverTls(d), before + 2) << d.Log();
}

TEST(TlsPop3, UnknownAuthorityIsRefusedWithoutTheTestCa)
{
    // The system's store alone does not know the test's authority: nothing
    // in the client lets a certificate through unchecked.
    cPopClient pop(Dovecot("good").TlsPort(), kSecurityTls, false);
    // The certificate is valid and signed by the test authority. Without CAFile it still fails,
    // and RefusedCertificate carries the details of the rejected certificate.
    EXPECT_FALSE(pop.Connect());
    ASSERT_NE(pop.RefusedCertificate(), nullptr) << pop.Log.All();
    EXPECT_EQ(pop.RefusedCertificate()->Fingerprint, Certs().Good.Fingerprint);
    EXPECT_NE(pop.Log.Errors.find("local issuer"), std::string::npos) << pop.Log.Errors;
}

TEST(TlsPop3, RefusedCertificatesAreAcceptedOnlyOnceTrusted)
{
    const cTestCertificates& c = Certs();
    // Each row pairs a server kind with its certificate files and with a word expected in the
    // refusal reason. withCa is true throughout, so these refusals cannot come from an unknown
    // authority alone.
    struct {
        const char* kind;
        const cCertFiles* files;
        const char* reason;
    } cases[] = {
        {"wronghost", &c.WrongHost, "mismatch"},
        {"expired", &c.Expired, "expired"},
        {"selfsigned", &c.SelfSigned, "self-signed"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        cDovecotServer& d = Dovecot(k.kind);
        for (int security : {kSecurityTls, kSecurityStartTls}) {
            SCOPED_TRACE(security);
            const int port = security == kSecurityTls ? d.TlsPort() : d.Port();
            {
                cPopClient pop(port, security, true);
                EXPECT_FALSE(pop.Connect());
                const cCertificateInfo* cert = pop.RefusedCertificate();
                ASSERT_NE(cert, nullptr) << pop.Log.All();
                EXPECT_EQ(cert->Fingerprint, k.files->Fingerprint);
                EXPECT_NE(cert->Reason.find(k.reason), std::string::npos) << cert->Reason;
                EXPECT_NE(cert->Subject.find("Quillmoor tests"), std::string::npos) << cert->Subject;
                EXPECT_FALSE(cert->NotBefore.empty());
                EXPECT_FALSE(cert->NotAfter.empty());
                EXPECT_NE(pop.Log.Errors.find(k.files->Fingerprint), std::string::npos) << pop.Log.Errors;
                // The refusal happens before any credentials are sent.
                EXPECT_EQ(pop.Log.Traffic.find("> USER"), std::string::npos);
            }
            {
                // Another certificate's fingerprint does not open the door.
                cPopClient pop(port, security, true);
                // Trusting a fingerprint applies only when it equals the presented certificate's
                // own fingerprint. Here it is the good certificate's fingerprint while the server
                // shows another one, so the connection stays refused.
                pop.Tls.TrustedFingerprint = c.Good.Fingerprint;
                EXPECT_FALSE(pop.Connect());
                EXPECT_NE(pop.RefusedCertificate(), nullptr);
            }
            {
                cPopClient pop(port, security, true);
                // Typed without colons and in lower case, as people copy it.
                std::string typed;
                // For example, "AB:CD:EF" becomes "abcdef". The client must normalise both forms
                // before it compares them.
                for (char ch : k.files->Fingerprint)
                    if (ch != ':') typed += (char)std::tolower((unsigned char)ch);
                pop.Tls.TrustedFingerprint = typed;
                ASSERT_TRUE(pop.Connect()) << pop.Log.All();
                EXPECT_TRUE(pop.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true)) << pop.Log.All();
                EXPECT_TRUE(pop.Quit());
            }
        }
    }
}

TEST(TlsPop3, ServerWithoutStlsIsRefusedBeforeAnythingIsSent)
{
    // The server without TLS does not offer STLS. The client gives up before it sends STLS or
    // USER, and it ends up disconnected.
    cPopClient pop(Dovecot("").Port(), kSecurityStartTls, true);
    EXPECT_FALSE(pop.Connect());
    EXPECT_NE(pop.Log.Errors.find("does not offer STLS"), std::string::npos) << pop.Log.All();
    EXPECT_EQ(pop.Log.Traffic.find("> USER"), std::string::npos);
    EXPECT_EQ(pop.Log.Traffic.find("> STLS"), std::string::npos);
    EXPECT_FALSE(pop.Connected());
}

TEST(TlsPop3, ChallengeLoginsOnAPlainConnection)
{
    cDovecotServer& d = Dovecot("");
    // Each challenge method is tried with the right and the wrong password. Login must return
    // exactly whether the password was right.
    for (int method : {kPop3AuthApop, kPop3AuthCramMd5}) {
        SCOPED_TRACE(method);
        for (bool right : {true, false}) {
            cPopClient pop(d.Port(), kSecurityNone, false);
            pop.AllowPlainLogin = false;
            pop.AuthMethod = method;
            ASSERT_TRUE(pop.Connect()) << pop.Log.All();
            EXPECT_EQ(pop.Login(cDovecotServer::kUser, right ? cDovecotServer::kPassword : "wrong", true), right)
                << pop.Log.All() << d.Log();
            // In both cases only a digest of the challenge goes over the wire, never the password
            // itself.
            EXPECT_EQ(pop.Log.Traffic.find(cDovecotServer::kPassword), std::string::npos);
            if (right) {
                EXPECT_TRUE(pop.GetStat()) << pop.Log.All();
            }
        }
    }
    // USER/PASS in the clear only where the account allows it.
    cPopClient refused(d.Port(), kSecurityNone, false);
    refused.AllowPlainLogin = false;
    ASSERT_TRUE(refused.Connect());
    EXPECT_FALSE(refused.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true));
    EXPECT_EQ(refused.Log.Traffic.find("> USER"), std::string::npos);
    EXPECT_NE(refused.Log.Errors.find("not encrypted"), std::string::npos);
    // AllowPlainLogin is left at its default, which this test expects to allow USER/PASS in the
    // clear.
    cPopClient allowed(d.Port(), kSecurityNone, false);
    ASSERT_TRUE(allowed.Connect());
    EXPECT_TRUE(allowed.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true)) << allowed.Log.All();
}

namespace {

struct cSmtpClient : TLiteSMTP {
    cClientLog Log;
    cSmtpClient(int port, int security)
    {
        Server = "127.0.0.1";
        Port = port;
        TimeOut = 10;
        Security = security;
        // Unlike cPopClient, the test authority is always set here. No SMTP test checks an unknown
        // authority.
        Tls.CAFile = Certs().CaFile;
        Log.Hook(*this);
    }
    ~cSmtpClient() override { Disconnect(); }
    bool SendOne()
    {
        // Sends one three-line message (subject, blank line, body) from one sender to one
        // recipient.
        return SendMessage({"Subject: tls", "", "body"}, "me@example.org", {"you@example.org"});
    }
};

}  // namespace

TEST(TlsSmtp, ImplicitTlsAndStartTlsCarryTheLogin)
{
    for (const char* mode : {"implicit", "starttls"}) {
        SCOPED_TRACE(mode);
        // A new server for each mode, with the good certificate. "implicit" pairs with
        // kSecurityTls and "starttls" with kSecurityStartTls.
        cSmtpServer server;
        ASSERT_TRUE(server.StartTls(mode, Certs().Good.Cert, Certs().Good.Key)) << server.Error();
        const bool implicit = std::string(mode) == "implicit";
        cSmtpClient smtp(server.Port(), implicit ? kSecurityTls : kSecurityStartTls);
        smtp.AllowPlainLogin = false;
        ASSERT_TRUE(smtp.Connect()) << smtp.Log.All();
        EXPECT_TRUE(smtp.Encrypted());
        ASSERT_TRUE(smtp.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword)) << smtp.Log.All();
        ASSERT_TRUE(smtp.SendOne()) << smtp.Log.All();
        ASSERT_EQ(server.Received().size(), 1u);
        // The server records the mechanism and whether the session was encrypted. "PLAIN tls"
        // shows that the plain log-in went over TLS even though AllowPlainLogin is false.
        EXPECT_EQ(server.AuthLog(), std::vector<std::string>{"PLAIN tls"});
        if (!implicit) {
            // EHLO, STARTTLS, and EHLO again once encrypted.
            const std::string& t = smtp.Log.Traffic;
            size_t first = t.find("> ehlo"), starttls = t.find("> STARTTLS"), tls = t.find("[TLS established"),
                   second = t.find("> ehlo", tls);
            EXPECT_LT(first, starttls) << t;
            EXPECT_LT(starttls, tls) << t;
            EXPECT_NE(second, std::string::npos) << t;
        }
    }
}

TEST(TlsSmtp, TimeOutsHoldDuringAndAfterTheHandshake)
{
    using Clock = std::chrono::steady_clock;
    {
        // Accepts, and never answers the client's hello.
        cSilentServer silent;
        // The silent server accepts the connection but never answers the TLS hello. With TimeOut
        // set to 1, Connect must fail well under 4 s, with an error that names the handshake.
        cSmtpClient smtp(silent.port, kSecurityTls);
        smtp.TimeOut = 1;
        const auto t0 = Clock::now();
        EXPECT_FALSE(smtp.Connect());
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
        EXPECT_NE(smtp.Log.Errors.find("handshake timed out"), std::string::npos) << smtp.Log.All();
    }
    cSmtpServer server;
    ASSERT_TRUE(server.StartTls("implicit", Certs().Good.Cert, Certs().Good.Key)) << server.Error();
    cSmtpClient smtp(server.Port(), kSecurityTls);
    smtp.TimeOut = 1;
    ASSERT_TRUE(smtp.Connect()) << smtp.Log.All();
    // Nothing asked, nothing comes: the read over TLS gives up in time.
    const auto t0 = Clock::now();
    // Once connected, a read with no request outstanding must also time out. Afterwards the client
    // is marked broken.
    EXPECT_FALSE(smtp.ReadResponse(true, false));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
    EXPECT_NE(smtp.Log.Errors.find(kTimeoutText), std::string::npos) << smtp.Log.All();
    EXPECT_TRUE(smtp.Broken());
}

TEST(TlsSmtp, WritingToAServerThatWentAwayFailsWithoutKillingTheProgram)
{
    cSmtpServer server;
    ASSERT_TRUE(server.StartTls("implicit", Certs().Good.Cert, Certs().Good.Key)) << server.Error();
    cSmtpClient smtp(server.Port(), kSecurityTls);
    ASSERT_TRUE(smtp.Connect()) << smtp.Log.All();
    // Stopping the server closes the connection, but the kernel may still accept the first write.
    server.Stop();
    // The first write may still be taken by the kernel; a later one meets
    // the closed connection, which must be an error and not SIGPIPE.
    bool failed = false;
    // Up to 20 writes, 50 ms apart (about 1 s), until one fails. If the failed write raised
    // SIGPIPE instead of returning false, the whole test program would end here.
    for (int i = 0; i < 20 && !failed; ++i) {
        failed = !smtp.WriteLine("NOOP");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(smtp.Broken());
}

TEST(TlsSmtp, ServerWithoutStartTlsIsRefused)
{
    cSmtpServer server;
    // Start, not StartTls, so the server never offers STARTTLS.
    ASSERT_TRUE(server.Start()) << server.Error();
    cSmtpClient smtp(server.Port(), kSecurityStartTls);
    EXPECT_FALSE(smtp.Connect());
    EXPECT_NE(smtp.Log.Errors.find("does not offer STARTTLS"), std::string::npos) << smtp.Log.All();
    // A log-in attempted after the failed connect also fails. The empty AuthLog shows that nothing
    // reached the server.
    EXPECT_FALSE(smtp.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword));
    EXPECT_TRUE(server.AuthLog().empty());
}

TEST(TlsSmtp, CramMd5AndThePlainLoginGuard)
{
    cSmtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    {
        // No TLS and AllowPlainLogin false. Both PLAIN and LOGIN are refused by the client before
        // anything goes out, which the empty AuthLog below confirms.
        cSmtpClient smtp(server.Port(), kSecurityNone);
        smtp.AllowPlainLogin = false;
        ASSERT_TRUE(smtp.Connect()) << smtp.Log.All();
        EXPECT_FALSE(smtp.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword));
        EXPECT_FALSE(smtp.AuthLogin(cSmtpServer::kUser, cSmtpServer::kPassword));
        EXPECT_NE(smtp.Log.Errors.find("not encrypted"), std::string::npos);
    }
    EXPECT_TRUE(server.AuthLog().empty());
    // The wrong password comes first. Both attempts reach the server and each one is logged,
    // whatever its outcome. Only the successful one sends a message, hence a single received
    // message.
    for (bool right : {false, true}) {
        cSmtpClient smtp(server.Port(), kSecurityNone);
        smtp.AllowPlainLogin = false;
        ASSERT_TRUE(smtp.Connect()) << smtp.Log.All();
        EXPECT_EQ(smtp.AuthCramMd5(cSmtpServer::kUser, right ? cSmtpServer::kPassword : "nope"), right)
            << smtp.Log.All();
        if (right) {
            EXPECT_TRUE(smtp.SendOne()) << smtp.Log.All();
        }
    }
    EXPECT_EQ(server.AuthLog(), (std::vector<std::string>{"CRAM-MD5 plain", "CRAM-MD5 plain"}));
    EXPECT_EQ(server.Received().size(), 1u);
}

TEST(TlsSmtp, SelfSignedRefusedThenTrusted)
{
    cSmtpServer server;
    ASSERT_TRUE(server.StartTls("starttls", Certs().SelfSigned.Cert, Certs().SelfSigned.Key)) << server.Error();
    {
        cSmtpClient smtp(server.Port(), kSecurityStartTls);
        // Without a trust decision, the self-signed certificate is refused, and its fingerprint is
        // named in the error.
        EXPECT_FALSE(smtp.Connect());
        ASSERT_NE(smtp.RefusedCertificate(), nullptr) << smtp.Log.All();
        EXPECT_NE(smtp.Log.Errors.find(Certs().SelfSigned.Fingerprint), std::string::npos);
    }
    {
        // Asked while connecting: a yes carries the same connection on.
        cSmtpClient smtp(server.Port(), kSecurityStartTls);
        std::string shown;
        // Returning true from the callback accepts the certificate during Connect. The connection
        // then carries on without reconnecting.
        smtp.OnCertificateRefused = [&](TLiteSocket*, const cCertificateInfo& c) {
            shown = c.Fingerprint;
            return true;
        };
        ASSERT_TRUE(smtp.Connect()) << smtp.Log.All();
        EXPECT_EQ(shown, Certs().SelfSigned.Fingerprint);
        ASSERT_TRUE(smtp.AuthLogin(cSmtpServer::kUser, cSmtpServer::kPassword)) << smtp.Log.All();
        EXPECT_TRUE(smtp.SendOne()) << smtp.Log.All();
    }
    // Only the second client ever authenticated, so the log has exactly one entry.
    EXPECT_EQ(server.AuthLog(), std::vector<std::string>{"LOGIN tls"});
}

TEST(TlsCli, FetchNamesTheFingerprintAndTrustLetsItThrough)
{
    // cTestHome gives the CLI runs below a fresh home of their own.
    cTestHome home;
    cDovecotServer& d = Dovecot("selfsigned");
    d.ClearMailbox();
    d.AddMessage("Subject: trusted at last\n\nhello\n");
    // The POP3 address points at the self-signed server's TLS port, with plain log-in off. The
    // password comes from stdin, followed by an empty line.
    auto add = RunCli({"account", "add", "Acct", "--pop3", "127.0.0.1:" + std::to_string(d.TlsPort()),
                       "--pop3-security", "ssl", "--smtp", "127.0.0.1", "--user", cDovecotServer::kUser,
                       "--no-plain-login", "--password-stdin"},
                      std::string(cDovecotServer::kPassword) + "\n\n");
    ASSERT_EQ(add.ExitCode, 0) << add.Err;
    auto shown = nlohmann::json::parse(add.Out);
    EXPECT_EQ(shown["pop3"]["security"], "ssl");
    EXPECT_EQ(shown["pop3"]["allowPlainLogin"], false);

    auto refused = RunCli({"fetch", "Acct"});
    EXPECT_NE(refused.ExitCode, 0);
    const std::string fp = Certs().SelfSigned.Fingerprint;
    EXPECT_NE((refused.Out + refused.Err).find(fp), std::string::npos) << refused.Out << refused.Err;
    // The refusal includes the exact trust command to run, with this fingerprint and the server
    // name filled in.
    EXPECT_NE(refused.Err.find("account trust 'Acct' " + fp + " --server pop3"), std::string::npos) << refused.Err;
    // Nothing was fetched, so the message is still on the server.
    EXPECT_EQ(d.StoredMessageCount(), 1);

    // "12:34" is too short to be a SHA-256 fingerprint, so the command exits with 1.
    auto bad = RunCli({"account", "trust", "Acct", "12:34"});
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_NE(bad.Err.find("not a SHA-256 fingerprint"), std::string::npos) << bad.Err;

    auto trust = RunCli({"account", "trust", "Acct", fp, "--server", "pop3"});
    ASSERT_EQ(trust.ExitCode, 0) << trust.Err;
    auto after = nlohmann::json::parse(trust.Out);
    EXPECT_EQ(after["pop3"]["trustedCertificate"], fp);
    // --server pop3 stores the fingerprint only for POP3. The SMTP side stays null.
    EXPECT_EQ(after["smtp"]["trustedCertificate"], nullptr);

    auto fetched = RunCli({"fetch", "Acct"});
    EXPECT_EQ(fetched.ExitCode, 0) << fetched.Out << fetched.Err;
    // The second fetch takes the message and removes it from the server.
    EXPECT_EQ(d.StoredMessageCount(), 0);
}

namespace {

class TlsTask : public TaskTest {
protected:
    // Each call makes a new fetch task for "acct", starts it and drains the fixture's queue, so
    // the results are ready when Fetch returns.
    void Fetch()
    {
        auto t = std::make_shared<cTaskPOP3_FetchMail>();
        t->SetAccount("acct", true);
        t->Start();
        Drain();
    }
};

}  // namespace

TEST_F(TlsTask, FetchAsksAboutTheCertificateAndGoesOnOnceTrusted)
{
    cDovecotServer& d = Dovecot("expired");
    d.ClearMailbox();
    d.AddMessage("From: a@example.com\nSubject: expired but trusted\n\nhi\n");
    MakeAccount("acct", d.TlsPort());
    cAccountSettings s = LoadAccountSettings("acct");
    // The account uses implicit TLS with plain log-in off, and its CAFile points at the test
    // authority. The expired certificate is then refused for its date, not for its issuer.
    s.POP3Security.Security = kSecurityTls;
    s.POP3Security.AllowPlainLogin = false;
    ASSERT_TRUE(SaveAccountSettings("acct", s));
    ASSERT_TRUE(AccountSettings("acct")->WriteString("Security", "CAFile", Certs().CaFile));
    const std::string fp = Certs().Expired.Fingerprint;

    // The queued answer "no" is given to the one certificate prompt. The fetch fails, the
    // fingerprint appears in the errors, the message stays on the server and no fingerprint is
    // saved.
    home_.Ui().QueueTrustCertificate(false);
    Fetch();
    EXPECT_EQ(home_.Ui().Count("certificate"), 1u);
    std::string errors;
    for (const auto& e : host_.View.Errors) errors += e + "\n";
    EXPECT_NE(errors.find(fp), std::string::npos) << errors;
    EXPECT_EQ(d.StoredMessageCount(), 1);
    EXPECT_TRUE(ReadServerSettings("acct").POP3Security.TrustedCertificate.empty());
    // Closing the window removes the failed row, so the next fetch starts without it.
    ASSERT_TRUE(TaskQueue().CloseWindow());  // the failed row goes with the window

    // This time the answer is "yes". The fingerprint is saved in the account's server settings and
    // the fetch goes on, moving the message into acct/Inbox and off the server.
    home_.Ui().QueueTrustCertificate(true);
    Fetch();
    EXPECT_EQ(home_.Ui().Count("certificate"), 2u) << ::testing::PrintToString(host_.View.Errors)
                                                    << ::testing::PrintToString(host_.View.Rows);
    EXPECT_EQ(ReadServerSettings("acct").POP3Security.TrustedCertificate, fp);
    EXPECT_EQ(Subjects("acct/Inbox"), std::vector<std::string>{"expired but trusted"});
    EXPECT_EQ(d.StoredMessageCount(), 0);

    // Trusted now: the next fetch asks nothing.
    Fetch();
    EXPECT_EQ(home_.Ui().Count("certificate"), 2u);
}
