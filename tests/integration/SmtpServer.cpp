/*
 * Runs the aiosmtpd script as a child process with its own temporary folder, and reads back what
 * the script records there. Start and StartTls both go through Launch, which picks a free loopback
 * port, passes the port, the mail folder, the user, the password and any TLS arguments on the
 * command line, and waits until the server can be reached. Received and AuthLog parse the files
 * the script writes under "mail/", and Clear deletes them. The destructor stops the child before
 * removing the folder.
 */
#include "SmtpServer.h"

#include "base/Files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#ifndef QM_SOURCE_DIR
#error "QM_SOURCE_DIR must name the source tree"
#endif

namespace {

// The interpreter that has the Debian packages (aiosmtpd) installed, not
// whatever a version manager put first in PATH.
std::string SystemPython()
{
    // Uses /usr/bin/python3 when it is executable; otherwise "python3" is looked up on PATH.
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace

cSmtpServer::cSmtpServer()
{
    // mkdtemp replaces the six X's in place and creates the folder. folder_ always ends with a
    // slash, so later names join directly.
    char tmpl[] = "/tmp/qm-smtp-XXXXXX";
    char* made = ::mkdtemp(tmpl);
    folder_ = made ? std::string(made) + "/" : "/tmp/";
    CreateDirs(folder_ + "mail");
}

cSmtpServer::~cSmtpServer()
{
    // The child is stopped first, so it no longer writes into the folder while that folder is
    // removed.
    Stop();
    RemoveTree(folder_);
}

bool cSmtpServer::Start() { return Launch({}, false); }

bool cSmtpServer::StartTls(const std::string& mode, const std::string& certFile, const std::string& keyFile)
{
    return Launch({mode, certFile, keyFile}, mode == "implicit");
}

bool cSmtpServer::Launch(std::vector<std::string> extra, bool implicitTls)
{
    port_ = FreeLoopbackPort();
    std::string script = std::string(QM_SOURCE_DIR) + "/tests/integration/smtp_server.py";
    // The script takes its arguments in this order: port, mail folder, user, password, then the
    // optional TLS mode, certificate and key.
    std::vector<std::string> argv = {SystemPython(), script, std::to_string(port_), folder_ + "mail", kUser, kPassword};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!process_.Start(argv, folder_ + "server.log")) {
        error_ = "cannot start " + script;
        return false;
    }
    // A TLS port greets nobody in the clear: the script says when it is up.
    bool up = false;
    if (implicitTls) {
        // Polls the log for up to 150 × 100 ms = 15 s, the same limit as the 15000 ms greeting
        // wait below.
        for (int i = 0; i < 150 && !up; ++i) {
            std::string log;
            ReadWholeFile(folder_ + "server.log", log);
            up = log.find("READY") != std::string::npos;
            if (!up) ::usleep(100 * 1000);
        }
    } else {
        // Without implicit TLS the server greets in the clear, so a 220 greeting shows that it is
        // up.
        up = WaitForGreeting(port_, "220", 15000);
    }
    if (!up) {
        std::string log;
        ReadWholeFile(folder_ + "server.log", log);
        error_ = "the SMTP server did not answer on port " + std::to_string(port_) + ":\n" + log;
        // The child is stopped on failure so it does not outlive a failed Launch; error_ carries
        // the server log for the test's message.
        Stop();
        return false;
    }
    return true;
}

std::vector<std::string> cSmtpServer::AuthLog() const
{
    std::string text;
    ReadWholeFile(folder_ + "mail/auth.log", text);
    std::vector<std::string> lines;
    size_t pos = 0;
    // Splits on '\n'. A last line without a newline still counts, and a trailing newline adds no
    // empty entry, so "A\nB\n" gives {"A", "B"}.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

void cSmtpServer::Stop()
{
    process_.Stop();
}

std::vector<cReceivedMail> cSmtpServer::Received() const
{
    // The server numbers messages from 1 for its whole run; Clear removes
    // files, so the numbers left need not start at 1.
    std::vector<int> numbers;
    // Takes only names longer than ".json" that end with it. atoi reads the leading number, so
    // "12.json" gives 12, and a numeric sort puts 10 after 9, where a sort by name would not.
    for (const auto& e : ListDirectory(folder_ + "mail"))
        if (e.Name.size() > 5 && e.Name.compare(e.Name.size() - 5, 5, ".json") == 0)
            numbers.push_back(std::atoi(e.Name.c_str()));
    std::sort(numbers.begin(), numbers.end());
    std::vector<cReceivedMail> all;
    for (int n : numbers) {
        std::string base = folder_ + "mail/" + std::to_string(n);
        std::string env;
        // Unreadable envelopes are skipped. Parsing is done without exceptions, so a malformed
        // envelope leaves the sender and recipients empty while the .eml data is still read.
        if (!ReadWholeFile(base + ".json", env)) continue;
        cReceivedMail m;
        auto j = nlohmann::json::parse(env, nullptr, false);
        if (j.is_object()) {
            m.MailFrom = j.value("mail_from", "");
            if (j.contains("rcpt_tos"))
                for (const auto& r : j["rcpt_tos"]) m.RcptTos.push_back(r.get<std::string>());
        }
        ReadWholeFile(base + ".eml", m.Data);
        all.push_back(std::move(m));
    }
    return all;
}

void cSmtpServer::Clear()
{
    // Deletes each entry listed in mail/. Later messages keep the server's running numbers, which
    // Received handles.
    for (const auto& e : ListDirectory(folder_ + "mail")) RemoveFile(folder_ + "mail/" + e.Name);
}
