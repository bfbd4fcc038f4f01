// quillmoor-demo: Quillmoor with a mail server of its own, for a first look.
//
//   quillmoor-demo --home DIR --cli QUILLMOOR_CLI -- PROGRAM [ARGS...]
//   quillmoor-demo --home DIR --cli QUILLMOOR_CLI --check
//
// Makes a self-signed certificate for 127.0.0.1, starts a private Dovecot
// (POP3 with STLS, and POP3S) and SMTP server (aiosmtpd, SMTPS) with it on
// free loopback ports, the same ones the integration tests run, puts some
// sample mail into the POP3 mailbox, makes DIR a fresh home folder with an
// account "Demo" that fetches over POP3S and sends over SMTPS, the
// certificate trusted for it by its fingerprint, and runs PROGRAM with
// QUILLMOOR_HOME=DIR. When PROGRAM ends (or the demo gets SIGINT or
// SIGTERM), the servers stop.
//
// With --check there is no PROGRAM: QUILLMOOR_CLI fetches the sample mail
// and sends a message through the demo's servers, the tool checks that
// everything arrived where it should, and exits 0 when it did.
//
// The demo's passwords are not the person's: they stay in the demo home
// folder and never go to the desktop keyring.
//
// While PROGRAM runs, QM_DEMO_SMTP_OUT names the folder where the SMTP
// server writes what it accepted (N.eml), so that a script can check that
// sending works. DIR starts afresh each time (the servers and their mail
// do too); it must be missing, empty, or a home folder this tool made
// before (it holds ".quillmoor-demo"), so that no real home folder is ever
// wiped.

#include "../../tests/integration/ChildProcess.cpp"
#include "../../tests/integration/DovecotServer.cpp"
#include "../../tests/integration/SmtpServer.cpp"
#include "../../tests/integration/TestCertificates.cpp"

#include "base/Files.h"

#include <iconv.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const char* const kMarker = ".quillmoor-demo";
volatile sig_atomic_t gStop = 0;

std::string Convert(const std::string& utf8, const char* charset)
{
    iconv_t cd = ::iconv_open(charset, "UTF-8");
    if (cd == (iconv_t)-1) return utf8;
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    ::iconv(cd, &in, &inLeft, &o, &outLeft);
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Quoted-printable for a body whose lines are short.
std::string QuotedPrintable(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n' || (c >= 32 && c < 127 && c != '=')) out += (char)c;
        else out += std::string("=") + kHex[c >> 4] + kHex[c & 15];
    }
    return out;
}

std::string Base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        if ((line += 4) >= 76) {
            out += '\n';
            line = 0;
        }
    }
    return out + "\n";
}

// "=?charset?B?...?=" for a header text.
std::string EncodedWord(const std::string& utf8, const char* charset)
{
    std::string b64 = Base64(Convert(utf8, charset));
    b64.erase(std::remove(b64.begin(), b64.end(), '\n'), b64.end());
    return std::string("=?") + charset + "?B?" + b64 + "?=";
}

std::string Head(const std::string& from, const std::string& subject, int day)
{
    return "From: " + from + "\nTo: Demo User <demo@quillmoor.invalid>\nSubject: " + subject +
           "\nDate: " + std::to_string(day) + " Mar 2026 09:" + std::to_string(10 + day) +
           ":00 +0100\nMessage-ID: <demo" + std::to_string(day) + "@quillmoor.invalid>\nMIME-Version: 1.0\n";
}

// The sample mail: plain text in several character sets, HTML, and
// attachments, as a newcomer's first fetch might bring.
std::vector<std::string> SampleMail()
{
    std::vector<std::string> mail;
    mail.push_back(Head("Quillmoor <welcome@quillmoor.invalid>", "Welcome to Quillmoor", 1) +
                   "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n" +
                   QuotedPrintable("Hello!\n\nThis message came from a POP3 server that runs on this machine only,\n"
                                   "started for the demo. Write a message to anybody@example.com and send it:\n"
                                   "the demo's SMTP server takes it and keeps it (nothing leaves this machine).\n\n"
                                   "Some text beyond ASCII: naïve café, Ærø, Grüße, “quotes” – and €.\n"));
    mail.push_back(Head(EncodedWord("Jürgen Müller", "ISO-8859-1") + " <juergen@example.de>",
                        EncodedWord("Grüße aus München", "ISO-8859-1"), 2) +
                   "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: 8bit\n\n" +
                   Convert("Hallo,\n\ndiese Nachricht ist in ISO-8859-1 geschrieben: Äpfel, Öl, Übermaß, "
                           "Straße.\n\nViele Grüße\nJürgen\n",
                           "ISO-8859-1"));
    mail.push_back(Head(EncodedWord("Ольга Иванова", "KOI8-R") + " <olga@example.ru>",
                        EncodedWord("Привет из Москвы", "KOI8-R"), 3) +
                   "Content-Type: text/plain; charset=KOI8-R\nContent-Transfer-Encoding: 8bit\n\n" +
                   Convert("Здравствуйте!\n\nЭто письмо в кодировке KOI8-R.\n\nОльга\n", "KOI8-R"));
    mail.push_back(Head(EncodedWord("יעל כהן", "ISO-8859-8") + " <yael@example.co.il>",
                        EncodedWord("שלום", "ISO-8859-8"), 4) +
                   "Content-Type: text/plain; charset=windows-1255\nContent-Transfer-Encoding: quoted-printable\n\n" +
                   QuotedPrintable(Convert("שלום רב,\nזהו מכתב בעברית.\n", "WINDOWS-1255")));
    mail.push_back(Head("The Moor Gazette <news@example.org>", "This week on the moor (HTML)", 5) +
                   "Content-Type: multipart/alternative; boundary=\"alt-demo\"\n\n--alt-demo\n"
                   "Content-Type: text/plain; charset=UTF-8\n\nThis week: heather in bloom, new paths, a quill "
                   "found.\n\n--alt-demo\nContent-Type: text/html; charset=UTF-8\n\n"
                   "<html><body><h1 style=\"color:#4a6\">This week on the moor</h1>"
                   "<p>The <b>heather</b> is in bloom, and the <i>new paths</i> are open.</p>"
                   "<table border=\"1\" cellpadding=\"4\"><tr><th>Walk</th><th>Length</th></tr>"
                   "<tr><td>Ridge</td><td>7 km</td></tr><tr><td>Tarn</td><td>4 km</td></tr></table>"
                   "<p>Remote images are never fetched: <img src=\"http://example.org/track.gif\"></p>"
                   "</body></html>\n--alt-demo--\n");
    // A small picture and a short text file as attachments.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAB00lEQVR42g3LobKFIBRA0fc5NxINOxiJRKPRSDyFGcYigaDFccZyCsVisVAo\n"
        "/thz9fX3E4zQCb1gBScMwihMghdEiEISVuEQVPj7BUygC/QBG3CBITAGpoAPSCAGUmANHAENX5gxM91MP2Nn3MwwM85MM35GZuJMmllnjhmd\n"
        "v7BgFrqFfsEuuIVhYVyYFvyCLMSFtLAuHAu6fCFjMl2mz9iMywyZMTNlfEYyMZMya+bIaP7ChtnoNvoNu+E2ho1xY9rwG7IRN9LGunFs6PaF\n"
        "HbPT7fQ7dsftDDvjzrTjd2Qn7qSddefY0f0LJ+akO+lP7Ik7GU7Gk+nEn8hJPEkn68lxoucXFKN0Sq9YxSmDMiqT4hVRopKUVTkU1S8UTKEr\n"
        "9AVbcIWhMBamgi9IIRZSYS0cBS1fuDAX3UV/YS/cxXAxXkwX/kIu4kW6WC+OC72+cGNuupv+xt64m+FmvJlu/I3cxJt0s94cN3p/4cE8dA/9\n"
        "g31wD8PD+DA9+Ad5iA/pYX04HvT5QsVUukpfsRVXGSpjZar4ilRiJVXWylHR+oWGaXSNvmEbrjE0xsbU8A1pxEZqrI2joe0LL+ale+lf7It7\n"
        "GV7Gl+nFv8hLfEkv68vxoi//HgA9kPgjnJ0AAAAASUVORK5CYII=\n";
    mail.push_back(Head("Ann Walker <ann@example.com>", "Photos and the route", 6) +
                   "Content-Type: multipart/mixed; boundary=\"mix-demo\"\n\n--mix-demo\n"
                   "Content-Type: text/plain; charset=UTF-8\n\nHere are the picture and the route we talked about.\n\n"
                   "Ann\n--mix-demo\nContent-Type: image/png; name=\"moor.png\"\nContent-Transfer-Encoding: base64\n"
                   "Content-Disposition: attachment; filename=\"moor.png\"\n\n" + png +
                   "--mix-demo\nContent-Type: text/plain; charset=UTF-8; name=\"route.txt\"\n"
                   "Content-Disposition: attachment; filename=\"route.txt\"\n\n"
                   "1. Car park\n2. Ridge (7 km)\n3. Tarn\n4. Back along the beck\n--mix-demo--\n");
    return mail;
}

// Runs argv with input on its standard input; its standard output goes to
// output when given, else to ours.
bool Run(const std::vector<std::string>& argv, const std::string& input, std::string* output = nullptr)
{
    int in[2], out[2] = {-1, -1};
    if (::pipe(in) != 0) return false;
    if (output && ::pipe(out) != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        if (output) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    if (output) {
        ::close(out[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) output->append(buf, (size_t)n);
        ::close(out[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int CountLines(const std::string& text)
{
    return (int)std::count(text.begin(), text.end(), '\n');
}

// What a newcomer would do first: fetch the sample mail over POP3S and
// send a message over SMTPS. Each step is checked where its result lands.
int Check(const std::string& cli, const std::string& home, const cDovecotServer& pop3, const cSmtpServer& smtp,
          int samples)
{
    auto fail = [](const std::string& what) {
        std::fprintf(stderr, "quillmoor-demo --check: %s\n", what.c_str());
        return 1;
    };
    if (!Run({cli, "fetch", "Demo"}, "")) return fail("the fetch failed\n" + pop3.Log());
    std::string listed;
    if (!Run({cli, "mailbox", "list", home + "Mail/Demo/Inbox.idx"}, "", &listed))
        return fail("the Inbox of the demo account cannot be read");
    if (CountLines(listed) != samples)
        return fail("the Inbox holds " + std::to_string(CountLines(listed)) + " messages, not " +
                    std::to_string(samples));
    if (listed.find("Grüße aus München") == std::string::npos || listed.find("Привет из Москвы") == std::string::npos)
        return fail("the subjects in other character sets did not arrive as written:\n" + listed);
    if (pop3.StoredMessageCount() != 0)
        return fail(std::to_string(pop3.StoredMessageCount()) + " messages are still on the POP3 server");
    if (!Run({cli, "compose", "--account", "Demo", "--to", "anybody@example.com", "--subject", "Hello from the demo",
              "--body-stdin", "--send-later"},
             "Sent through the demo's SMTP server.\n", &listed))
        return fail("the message could not be written");
    if (!Run({cli, "send", "Demo"}, "")) return fail("sending failed");
    const std::vector<cReceivedMail> sent = smtp.Received();
    if (sent.size() != 1 || sent[0].RcptTos != std::vector<std::string>{"anybody@example.com"} ||
        sent[0].Data.find("Hello from the demo") == std::string::npos)
        return fail("the SMTP server did not get the message sent");
    std::printf("quillmoor-demo --check: %d messages fetched over POP3S, one sent over SMTPS\n", samples);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: quillmoor-demo --home DIR --cli QUILLMOOR_CLI (-- PROGRAM [ARGS...] | --check)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string home, cli;
    bool check = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) home = argv[++i];
        else if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc) cli = argv[++i];
        else if (std::strcmp(argv[i], "--check") == 0) check = true;
        else return Usage();
    }
    if (home.empty() || cli.empty() || check == (i + 1 < argc)) return Usage();
    std::vector<std::string> program(argv + std::min(i + 1, argc), argv + argc);
    home = IncludeTrailingSlash(home);

    if (DirectoryExists(home)) {
        if (!ListDirectory(home).empty() && !FileExists(home + kMarker)) {
            std::fprintf(stderr, "quillmoor-demo: %s is not a demo home folder; not touching it\n", home.c_str());
            return 1;
        }
        RemoveTree(home);
    }
    CreateDirs(home);
    std::ofstream(home + kMarker) << "made by quillmoor-demo\n";

    cDovecotServer pop3;
    cSmtpServer smtp;
    // A certificate of the demo's own, made afresh each time, beside the
    // server's files (which go when it stops). Nobody vouches for it, so
    // the account trusts it by its fingerprint, as a person would after
    // looking at it.
    const std::string certFolder = pop3.Folder() + "certificate/";
    CreateDirs(certFolder);
    cTestCertificates certs;
    if (!certs.Make(certFolder)) {
        std::fprintf(stderr, "quillmoor-demo: %s\n", certs.Error().c_str());
        return 1;
    }
    const cCertFiles& cert = certs.SelfSigned;
    ::chmod(cert.Key.c_str(), 0600);
    pop3.UseTls(cert.Cert, cert.Key);
    const std::vector<std::string> samples = SampleMail();
    for (const std::string& text : samples) pop3.AddMessage(text);
    if (!pop3.Start()) {
        std::fprintf(stderr, "quillmoor-demo: %s\n", pop3.Error().c_str());
        return 1;
    }
    if (!smtp.StartTls("implicit", cert.Cert, cert.Key)) {
        std::fprintf(stderr, "quillmoor-demo: %s\n", smtp.Error().c_str());
        return 1;
    }

    ::setenv("QUILLMOOR_HOME", home.c_str(), 1);
    ::setenv("QUILLMOOR_KEYRING", "none", 1);
    // The mail check runs every minute, so the sample mail turns up by
    // itself too.
    std::ofstream(home + "Options.ini") << "[Options]\r\nVerifyDefClient=0\r\nVerifyMail=1\r\nVerifyMailInterval=1\r\n";
    std::string described;  // the account as JSON, which the summary below says shorter
    if (!Run({cli, "account", "add", "Demo", "--pop3", "127.0.0.1:" + std::to_string(pop3.TlsPort()),
              "--pop3-security", "ssl", "--smtp", "127.0.0.1:" + std::to_string(smtp.Port()), "--smtp-security",
              "ssl", "--no-plain-login", "--user", cDovecotServer::kUser, "--smtp-auth", "plain", "--smtp-user",
              cSmtpServer::kUser, "--email", "demo@quillmoor.invalid", "--name", "Demo User", "--password-stdin"},
             std::string(cDovecotServer::kPassword) + "\n" + cSmtpServer::kPassword + "\n", &described) ||
        !Run({cli, "account", "trust", "Demo", cert.Fingerprint}, "", &described)) {
        std::fprintf(stderr, "quillmoor-demo: could not create the demo account\n");
        return 1;
    }
    std::printf("Demo POP3 server on 127.0.0.1:%d (STLS offered), POP3S on 127.0.0.1:%d, SMTPS on 127.0.0.1:%d,\n"
                "certificate %s trusted for the account \"Demo\", home folder %s\n",
                pop3.Port(), pop3.TlsPort(), smtp.Port(), cert.Fingerprint.c_str(), home.c_str());
    std::fflush(stdout);
    if (check) {
        const int rc = Check(cli, home, pop3, smtp, (int)samples.size());
        std::printf("quillmoor-demo: stopping the servers\n");
        return rc;
    }
    ::setenv("QM_DEMO_SMTP_OUT", (smtp.Folder() + "mail").c_str(), 1);

    struct sigaction sa {};
    sa.sa_handler = [](int) { gStop = 1; };
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : program) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::perror(args[0]);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        // Passed on once, so that the program may close as it wishes.
        if (gStop == 1) {
            ::kill(pid, SIGTERM);
            gStop = 2;
        }
    }
    std::printf("quillmoor-demo: stopping the servers\n");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
