// quillmoor-cli account add|list|show: accounts from scripts. Passwords come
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
    size_t colon = text.rfind(':');
    host = text;
    port = defPort;
    if (colon != std::string::npos) {
        int p = 0;
        if (!ParseInt(text.substr(colon + 1), p) || p <= 0 || p > 65535)
            throw cCliError("invalid port in '" + text + "'");
        host = text.substr(0, colon);
        port = std::to_string(p);
    }
    if (host.empty()) throw cCliError("missing host in '" + text + "'");
}

json PasswordPlace(ePasswordPlace place)
{
    return place == ePasswordPlace::None ? json(nullptr) : json(PasswordPlaceName(place));
}

json Describe(const std::string& name)
{
    cAccountSettings s = LoadAccountSettings(name);
    json j;
    j["name"] = name;
    j["default"] = GetDefaultAccount() == name;
    j["user"] = {{"name", s.Name}, {"email", s.Email}, {"replyAddress", s.ReplyAddress},
                 {"organization", s.Organization}, {"signature", s.Signature}};
    j["pop3"] = {{"host", s.POP3Addr}, {"port", s.POP3Port}, {"timeout", s.POP3Timeout}, {"user", s.POP3UserName},
                 {"serverNeedsAuth", s.ServerNeedsAuth}, {"passwordStored", !s.POP3Password.empty()},
                 {"passwordKept", PasswordPlace(s.POP3PasswordPlace)}};
    static const char* auth[] = {"none", "plain", "login"};
    j["smtp"] = {{"host", s.SMTPAddr}, {"port", s.SMTPPort}, {"timeout", s.SMTPTimeout},
                 {"auth", auth[s.SMTPAuth >= 0 && s.SMTPAuth <= 2 ? s.SMTPAuth : 0]}, {"user", s.SMTPUserName},
                 {"passwordStored", !s.SMTPPassword.empty()}, {"passwordKept", PasswordPlace(s.SMTPPasswordPlace)}};
    j["server"] = {{"leaveMailOnServer", s.LeaveMailOnServer}, {"doNotCheckMail", s.DoNotCheckMail},
                   {"hideWhenComposing", s.HideWhenComposing}};
    return j;
}

void AddAccount(CLI::App& app)
{
    auto* acc = app.add_subcommand("account", "Add, list and show accounts");
    acc->require_subcommand(1);

    static struct {
        std::string name, pop3, smtp, user, smtpAuth = "none", smtpUser, email, fullName;
        bool passwordStdin = false, leave = false;
    } a;
    auto* add = acc->add_subcommand("add", "Create an account");
    add->add_option("NAME", a.name, "Account name (its folder name)")->required();
    add->add_option("--pop3", a.pop3, "POP3 server")->type_name("HOST[:PORT]")->required();
    add->add_option("--smtp", a.smtp, "SMTP server")->type_name("HOST[:PORT]")->required();
    add->add_option("--user", a.user, "POP3 user name")->required();
    add->add_option("--smtp-auth", a.smtpAuth, "SMTP authentication")->check(CLI::IsMember({"none", "plain", "login"}));
    add->add_option("--smtp-user", a.smtpUser, "SMTP user name");
    add->add_flag("--password-stdin", a.passwordStdin,
                  "Read the POP3 password from the first line of standard input and the SMTP password from the second");
    add->add_flag("--leave-on-server", a.leave, "Leave fetched mail on the server");
    add->add_option("--email", a.email, "The user's address");
    add->add_option("--name", a.fullName, "The user's display name");
    add->callback([] {
        OpenHome();
        cAccountSettings s;
        SplitHostPort(a.pop3, s.POP3Addr, s.POP3Port, "110");
        SplitHostPort(a.smtp, s.SMTPAddr, s.SMTPPort, "25");
        s.POP3UserName = a.user;
        s.SMTPAuth = a.smtpAuth == "plain" ? 1 : a.smtpAuth == "login" ? 2 : 0;
        s.SMTPUserName = a.smtpUser;
        s.LeaveMailOnServer = a.leave;
        s.Email = a.email;
        s.Name = a.fullName;
        if (a.passwordStdin) {
            std::string line;
            if (std::getline(std::cin, line)) s.POP3Password = std::string(TrimControls(line));
            if (std::getline(std::cin, line)) s.SMTPPassword = std::string(TrimControls(line));
        }
        std::string name = CleanAccountName(a.name);
        std::string why = CheckNewAccountName(name);
        if (!why.empty()) throw cCliError(why);
        std::string error;
        if (!CreateAccount(name, s, nullptr, error)) throw cCliError(error);
        std::cout << Describe(name).dump(2) << "\n";
    });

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
        for (const std::string& n : ListAccounts(false)) found |= n == showName;
        if (!found) throw cCliError("no account named '" + showName + "'");
        std::cout << Describe(showName).dump(2) << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddAccount)
