// quillmoor-cli account add|list|show|trust: accounts from scripts. Passwords come
// only from standard input, never from arguments, and are never printed; show
// tells only whether one is stored and where ("keyring" or "settings").

#include "CliCommand.h"

#include "base/TextUtils.h"
#include "people/Account.h"
#include "base/Files.h"
#include "store/AccountFiles.h"

#include <nlohmann/json.hpp>

#include <iostream>

using json = nlohmann::ordered_json;

namespace {

// "host" or "host:port"; the port must be a number.
void SplitHostPort(const std::string& text, std::string& host, std::string& port, const char* defPort)
{
    // The last colon splits host from port, so "mail.host:995" gives host "mail.host" and port
    // "995".
    size_t colon = text.rfind(':');
    host = text;
    port = defPort;
    if (colon != std::string::npos) {
        int p = 0;
        // ParseInt also takes "$" and "0x" hex, so "host:0x6E" yields port "110"; the port is
        // stored in decimal.
        if (!ParseInt(text.substr(colon + 1), p) || p <= 0 || p > 65535)
            throw cCliError("invalid port in '" + text + "'");
        host = text.substr(0, colon);
        port = std::to_string(p);
    }
    // Without a colon the default port stays; an empty host, as in ":110", is refused.
    if (host.empty()) throw cCliError("missing host in '" + text + "'");
}

json PasswordPlace(ePasswordPlace place)
{
    // ePasswordPlace::None becomes JSON null, so passwordKept shows no place when none is kept.
    return place == ePasswordPlace::None ? json(nullptr) : json(PasswordPlaceName(place));
}

// Each name's index is the number stored in the settings and read back by NameOf, so reordering a
// list changes what stored accounts mean.
const std::vector<std::string> kSecurityNames = {"none", "ssl", "starttls"};
const std::vector<std::string> kPop3AuthNames = {"user", "apop", "cram-md5"};
const std::vector<std::string> kSmtpAuthNames = {"none", "plain", "login", "cram-md5"};

int IndexOf(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return (int)i;
    // An unknown name gives 0; the IsMember checks on the options below keep unknown names from
    // reaching here.
    return 0;
}

std::string NameOf(const std::vector<std::string>& names, int i)
{
    // A stored number out of range is shown as the list's first name.
    return i >= 0 && i < (int)names.size() ? names[(size_t)i] : names[0];
}

json DescribeSecurity(const cServerSecurity& s)
{
    return {{"security", NameOf(kSecurityNames, s.Security)},
            {"allowPlainLogin", s.AllowPlainLogin},
            {"trustedCertificate", s.TrustedCertificate.empty() ? json(nullptr) : json(s.TrustedCertificate)}};
}

json Describe(const std::string& name)
{
    cAccountSettings s = LoadAccountSettings(name);
    json j;
    j["name"] = name;
    // The account is default only when its name equals the default account's exactly.
    j["default"] = GetDefaultAccount() == name;
    j["user"] = {{"name", s.Name}, {"email", s.Email}, {"replyAddress", s.ReplyAddress},
                 {"organization", s.Organization}, {"signature", s.Signature}};
    j["pop3"] = {{"host", s.POP3Addr}, {"port", s.POP3Port}, {"timeout", s.POP3Timeout}, {"user", s.POP3UserName},
                 {"serverNeedsAuth", s.ServerNeedsAuth}, {"passwordStored", !s.POP3Password.empty()},
                 {"passwordKept", PasswordPlace(s.POP3PasswordPlace)}, {"auth", NameOf(kPop3AuthNames, s.POP3AuthMethod)}};
    // update merges the security keys into the pop3 object beside its other fields.
    j["pop3"].update(DescribeSecurity(s.POP3Security));
    j["smtp"] = {{"host", s.SMTPAddr}, {"port", s.SMTPPort}, {"timeout", s.SMTPTimeout},
                 {"auth", NameOf(kSmtpAuthNames, s.SMTPAuth)}, {"user", s.SMTPUserName},
                 {"passwordStored", !s.SMTPPassword.empty()}, {"passwordKept", PasswordPlace(s.SMTPPasswordPlace)}};
    j["smtp"].update(DescribeSecurity(s.SMTPSecurity));
    j["server"] = {{"leaveMailOnServer", s.LeaveMailOnServer}, {"doNotCheckMail", s.DoNotCheckMail},
                   {"hideWhenComposing", s.HideWhenComposing}};
    return j;
}

void AddAccount(CLI::App& app)
{
    auto* acc = app.add_subcommand("account", "Add, list and show accounts");
    acc->require_subcommand(1);

    // Static, because CLI11 writes parsed values into these fields and the callback reads them
    // after AddAccount has returned; the callback has no captures.
    static struct {
        std::string name, pop3, smtp, user, smtpAuth = "none", smtpUser, email, fullName;
        std::string pop3Security = "none", smtpSecurity = "none", pop3Auth = "user", caFile;
        bool passwordStdin = false, leave = false, noPlainLogin = false;
    } a;
    auto* add = acc->add_subcommand("add", "Create an account");
    add->add_option("NAME", a.name, "Account name (its folder name)")->required();
    add->add_option("--pop3", a.pop3, "POP3 server")->type_name("HOST[:PORT]")->required();
    add->add_option("--smtp", a.smtp, "SMTP server")->type_name("HOST[:PORT]")->required();
    add->add_option("--user", a.user, "POP3 user name")->required();
    add->add_option("--smtp-auth", a.smtpAuth, "SMTP authentication")->check(CLI::IsMember(kSmtpAuthNames));
    add->add_option("--pop3-auth", a.pop3Auth, "POP3 log-in")->check(CLI::IsMember(kPop3AuthNames));
    add->add_option("--pop3-security", a.pop3Security, "POP3 connection: none, ssl (POP3S) or starttls (STLS)")
        ->check(CLI::IsMember(kSecurityNames));
    add->add_option("--smtp-security", a.smtpSecurity, "SMTP connection: none, ssl (SMTPS) or starttls")
        ->check(CLI::IsMember(kSecurityNames));
    add->add_flag("--no-plain-login", a.noPlainLogin,
                  "Never send a password in the clear on a connection that is not encrypted");
    add->add_option("--ca-file", a.caFile, "Certificate authorities trusted beside the system's (PEM file)");
    add->add_option("--smtp-user", a.smtpUser, "SMTP user name");
    add->add_flag("--password-stdin", a.passwordStdin,
                  "Read the POP3 password from the first line of standard input and the SMTP password from the second");
    add->add_flag("--leave-on-server", a.leave, "Leave fetched mail on the server");
    add->add_option("--email", a.email, "The user's address");
    add->add_option("--name", a.fullName, "The user's display name");
    add->callback([] {
        // OpenHome runs inside the callback, so only running this sub-command needs a home folder.
        OpenHome();
        cAccountSettings s;
        // Security is set first because the default ports below depend on it: with --pop3-security
        // ssl and no port given, StandardPOP3Port picks the port.
        s.POP3Security.Security = IndexOf(kSecurityNames, a.pop3Security);
        s.SMTPSecurity.Security = IndexOf(kSecurityNames, a.smtpSecurity);
        // One flag sets the plain-login rule for both servers.
        s.POP3Security.AllowPlainLogin = s.SMTPSecurity.AllowPlainLogin = !a.noPlainLogin;
        const std::string pop3Port = std::to_string(StandardPOP3Port(s.POP3Security.Security));
        const std::string smtpPort = std::to_string(StandardSMTPPort(s.SMTPSecurity.Security));
        SplitHostPort(a.pop3, s.POP3Addr, s.POP3Port, pop3Port.c_str());
        SplitHostPort(a.smtp, s.SMTPAddr, s.SMTPPort, smtpPort.c_str());
        s.POP3UserName = a.user;
        s.POP3AuthMethod = IndexOf(kPop3AuthNames, a.pop3Auth);
        s.SMTPAuth = IndexOf(kSmtpAuthNames, a.smtpAuth);
        s.SMTPUserName = a.smtpUser;
        s.LeaveMailOnServer = a.leave;
        s.Email = a.email;
        s.Name = a.fullName;
        if (a.passwordStdin) {
            std::string line;
            // The first line is the POP3 password and the second the SMTP one; a missing line
            // leaves that password empty. TrimControls drops blanks and control bytes at the ends,
            // such as the CR of CR LF input.
            if (std::getline(std::cin, line)) s.POP3Password = std::string(TrimControls(line));
            if (std::getline(std::cin, line)) s.SMTPPassword = std::string(TrimControls(line));
        }
        // The cleaned name, which may differ from the argument, is what is checked, created and
        // described.
        std::string name = CleanAccountName(a.name);
        std::string why = CheckNewAccountName(name);
        if (!why.empty()) throw cCliError(why);
        std::string error;
        if (!CreateAccount(name, s, nullptr, error)) throw cCliError(error);
        if (!a.caFile.empty()) {
            // The CA file goes into the new account's settings under Security/CAFile, with the
            // path stored as given.
            auto ini = AccountSettings(name);
            if (!ini->WriteString("Security", "CAFile", a.caFile)) throw cCliError(ini->LastError());
        }
        std::cout << Describe(name).dump(2) << "\n";
    });

    // list builds each account's full description and keeps five of its fields.
    acc->add_subcommand("list", "List the accounts as JSON")->callback([] {
        OpenHome();
        json out = json::array();
        for (const std::string& n : ListAccounts(false)) {
            json j = Describe(n);
            out.push_back({{"name", n}, {"default", j["default"]}, {"email", j["user"]["email"]},
                           {"pop3", j["pop3"]["host"]}, {"smtp", j["smtp"]["host"]}});
        }
        std::cout << out.dump(2) << "\n";
    });

    static std::string showName;
    auto* show = acc->add_subcommand("show", "Show one account's settings as JSON (without passwords)");
    show->add_option("NAME", showName, "Account name")->required();
    show->callback([] {
        OpenHome();
        bool found = false;
        // The account must be listed, matched exactly, case included.
        for (const std::string& n : ListAccounts(false)) found |= n == showName;
        if (!found) throw cCliError("no account named '" + showName + "'");
        std::cout << Describe(showName).dump(2) << "\n";
    });

    static struct {
        std::string name, fingerprint, server = "both";
    } t;
    auto* trust = acc->add_subcommand(
        "trust", "Trust a server certificate for an account by its SHA-256 fingerprint (as a failed fetch or send "
                 "names it), even when it fails the check");
    trust->add_option("NAME", t.name, "Account name")->required();
    trust->add_option("FINGERPRINT", t.fingerprint, "SHA-256 fingerprint, with or without colons")->required();
    // Without --server, both servers trust the fingerprint.
    trust->add_option("--server", t.server, "Which server it is for")->check(CLI::IsMember({"pop3", "smtp", "both"}));
    trust->callback([] {
        OpenHome();
        bool found = false;
        for (const std::string& n : ListAccounts(false)) found |= n == t.name;
        if (!found) throw cCliError("no account named '" + t.name + "'");
        std::string error;
        // pop3 and both trust it for the POP3 server, smtp and both for SMTP; with both, a POP3
        // failure throws before SMTP is tried.
        if (t.server != "smtp" && !TrustServerCertificate(t.name, true, t.fingerprint, error)) throw cCliError(error);
        if (t.server != "pop3" && !TrustServerCertificate(t.name, false, t.fingerprint, error)) throw cCliError(error);
        // Prints the account after the change, trusted fingerprints included, as show would.
        std::cout << Describe(t.name).dump(2) << "\n";
    });
}

}  // namespace

// Registers AddAccount in CliCommands during static initialisation.
QM_CLI_COMMAND(AddAccount)
