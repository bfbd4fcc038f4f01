/*
 * Loads, saves and manages mail accounts. Each account is a folder under the Mail folder with a
 * Settings.ini whose User, POP3, SMTP and Server sections hold the dialog's fields.
 * LoadAccountSettings and SaveAccountSettings round-trip cAccountSettings, quoting free text
 * through WriteText and routing passwords through ReadAccountPassword and WriteAccountPassword.
 * ReadServerSettings instead gives the mail tasks integers with fallbacks. Create, rename and
 * delete act on the folder first and only then bring the keyring passwords and the DefaultAccount
 * option into step. A prompter installed with SetPOP3PasswordPrompter is shared under a mutex and
 * used by PromptPOP3Password, which asks through a lambda handed to RunInMainThread.
 */
#include "people/Account.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "context/MainThread.h"
#include "context/UserInterface.h"
#include "people/AccountPassword.h"
#include "base/Files.h"
#include "platform/Trash.h"
#include "store/AccountFiles.h"

#include <mutex>

namespace {

// Dialog text is written in double quotes so that leading and trailing
// blanks survive; the reader removes them again.
void WriteText(cIniFile& ini, const char* sec, const char* key, const std::string& v)
{
    ini.WriteString(sec, key, "\"" + v + "\"");
}

// Returns def whenever ParseInt refuses the stored text, so a port or time-out typed as
// non-numeric text falls back instead of becoming 0; v is used only on success.
int ReadIntText(const cIniFile& ini, const char* sec, const char* key, int def)
{
    int v = 0;
    return ParseInt(ini.ReadString(sec, key, ""), v) ? v : def;
}

// The mutex guards gPrompter in both places that touch it: the assignment in
// SetPOP3PasswordPrompter and the copy taken in PromptPOP3Password.
std::mutex gPrompterMutex;
cPOP3PasswordPrompter gPrompter;

}  // namespace

// Only security 1 (SSL/TLS) gets the implicit-TLS port 995; 0 and 2 keep 110, because STARTTLS
// upgrades the ordinary connection.
int StandardPOP3Port(int security) { return security == 1 ? 995 : 110; }
// Three-way choice: 1 gives 465, 2 gives 587, and anything else, including 0, gives 25.
int StandardSMTPPort(int security) { return security == 1 ? 465 : security == 2 ? 587 : 25; }

namespace {

// An out-of-range Security value, e.g. 7 or -1, falls back to 0 rather than being passed on to the
// connection code.
cServerSecurity ReadSecurity(cIniFile& ini, const char* section)
{
    cServerSecurity s;
    s.Security = ini.ReadInteger(section, "Security", 0);
    if (s.Security < 0 || s.Security > 2) s.Security = 0;
    s.AllowPlainLogin = ini.ReadBool(section, "AllowPlainLogin", true);
    s.TrustedCertificate = ini.ReadString(section, "TrustedCertificate", "");
    return s;
}

void WriteSecurity(cIniFile& ini, const char* section, const cServerSecurity& s)
{
    ini.WriteInteger(section, "Security", s.Security);
    ini.WriteBool(section, "AllowPlainLogin", s.AllowPlainLogin);
    // The fingerprint is free text like the user fields, so it goes through WriteText and is
    // stored quoted.
    WriteText(ini, section, "TrustedCertificate", s.TrustedCertificate);
}

}  // namespace

// Starts from the struct defaults and overrides only security and ports. The ports come from the
// same helpers that ReadServerSettings uses as fallbacks, giving "995" and "465", so a new account
// and an unwritten Port key agree.
cAccountSettings NewAccountSettings()
{
    cAccountSettings s;
    s.POP3Security.Security = s.SMTPSecurity.Security = 1;
    s.POP3Security.AllowPlainLogin = s.SMTPSecurity.AllowPlainLogin = false;
    s.POP3Port = std::to_string(StandardPOP3Port(1));
    s.SMTPPort = std::to_string(StandardSMTPPort(1));
    return s;
}

bool TrustServerCertificate(const std::string& account, bool pop3, const std::string& fingerprint,
                            std::string& error)
{
    // NormalizeFingerprint signals rejection with an empty result; the text as typed is echoed in
    // the error so the user sees what was refused.
    std::string normal = NormalizeFingerprint(fingerprint);
    if (normal.empty()) {
        error = "'" + fingerprint + "' is not a SHA-256 fingerprint (64 hexadecimal digits, colons allowed)";
        return false;
    }
    // Writes only this one key, quoted by hand as WriteText would, without a BeginUpdate batch;
    // the WriteString result is the only failure reported.
    auto ini = AccountSettings(account);
    if (!ini->WriteString(pop3 ? "POP3" : "SMTP", "TrustedCertificate", "\"" + normal + "\"")) {
        error = "cannot write the settings of account '" + account + "'";
        return false;
    }
    return true;
}

// Each key is read with the same default the struct carries, so an account without a file yields
// the struct defaults, apart from passwords, which may still come from the keyring.
cAccountSettings LoadAccountSettings(const std::string& account)
{
    auto ini = AccountSettings(account);
    cAccountSettings s;
    s.Name = ini->ReadString("User", "Name", "");
    s.Email = ini->ReadString("User", "Email", "");
    s.ReplyAddress = ini->ReadString("User", "ReplyAddress", "");
    s.Organization = ini->ReadString("User", "Organization", "");
    s.Signature = ini->ReadString("User", "Signature", "");
    s.POP3Addr = ini->ReadString("POP3", "Addr", "");
    s.POP3UserName = ini->ReadString("POP3", "UserName", "");
    // Reading can move the password into the keyring and blank it in this ini, so the ini is
    // passed by reference; the place found is recorded for the dialog.
    s.POP3Password = ReadAccountPassword(account, *ini, ePasswordKind::POP3, &s.POP3PasswordPlace);
    s.POP3Port = ini->ReadString("POP3", "Port", "110");
    s.POP3Timeout = ini->ReadString("POP3", "Timeout", "15");
    s.ServerNeedsAuth = ini->ReadBool("POP3", "ServerNeedsAuth", true);
    s.POP3AuthMethod = ini->ReadInteger("POP3", "AuthMethod", 0);
    // An unknown method reverts to 0 (USER/PASS); SMTPAuth below is clamped the same way to 0..3.
    if (s.POP3AuthMethod < 0 || s.POP3AuthMethod > 2) s.POP3AuthMethod = 0;
    s.POP3Security = ReadSecurity(*ini, "POP3");
    s.SMTPAddr = ini->ReadString("SMTP", "Addr", "");
    s.SMTPPort = ini->ReadString("SMTP", "Port", "25");
    s.SMTPTimeout = ini->ReadString("SMTP", "Timeout", "15");
    s.SMTPAuth = ini->ReadInteger("SMTP", "Auth", 0);
    if (s.SMTPAuth < 0 || s.SMTPAuth > 3) s.SMTPAuth = 0;
    s.SMTPSecurity = ReadSecurity(*ini, "SMTP");
    s.SMTPUserName = ini->ReadString("SMTP", "UserName", "");
    s.SMTPPassword = ReadAccountPassword(account, *ini, ePasswordKind::SMTP, &s.SMTPPasswordPlace);
    s.LeaveMailOnServer = ini->ReadBool("Server", "LeaveMailOnServer", false);
    s.DoNotCheckMail = ini->ReadBool("Server", "DoNotCheckMail", false);
    s.HideWhenComposing = ini->ReadBool("Server", "HideWhenComposing", false);
    return s;
}

// The folder has to exist before the ini can be written. BeginUpdate batches every write,
// including the password keys written by WriteAccountPassword, and the caller gets the result of
// EndUpdate.
bool SaveAccountSettings(const std::string& account, const cAccountSettings& s)
{
    if (!CreateDirs(AccountFolder(account))) return false;
    auto ini = AccountSettings(account);
    ini->BeginUpdate();
    WriteText(*ini, "User", "Name", s.Name);
    WriteText(*ini, "User", "Email", s.Email);
    WriteText(*ini, "User", "ReplyAddress", s.ReplyAddress);
    WriteText(*ini, "User", "Organization", s.Organization);
    WriteText(*ini, "User", "Signature", s.Signature);
    WriteText(*ini, "POP3", "Addr", s.POP3Addr);
    WriteText(*ini, "POP3", "UserName", s.POP3UserName);
    WriteAccountPassword(account, *ini, ePasswordKind::POP3, s.POP3Password);
    // Ports and time-outs are written unquoted, exactly as typed; an emptied field is stored
    // empty.
    ini->WriteString("POP3", "Port", s.POP3Port);
    ini->WriteString("POP3", "Timeout", s.POP3Timeout);
    ini->WriteBool("POP3", "ServerNeedsAuth", s.ServerNeedsAuth);
    ini->WriteInteger("POP3", "AuthMethod", s.POP3AuthMethod);
    WriteSecurity(*ini, "POP3", s.POP3Security);
    WriteText(*ini, "SMTP", "Addr", s.SMTPAddr);
    ini->WriteString("SMTP", "Port", s.SMTPPort);
    ini->WriteString("SMTP", "Timeout", s.SMTPTimeout);
    ini->WriteInteger("SMTP", "Auth", s.SMTPAuth);
    WriteText(*ini, "SMTP", "UserName", s.SMTPUserName);
    WriteAccountPassword(account, *ini, ePasswordKind::SMTP, s.SMTPPassword);
    WriteSecurity(*ini, "SMTP", s.SMTPSecurity);
    ini->WriteBool("Server", "LeaveMailOnServer", s.LeaveMailOnServer);
    ini->WriteBool("Server", "DoNotCheckMail", s.DoNotCheckMail);
    ini->WriteBool("Server", "HideWhenComposing", s.HideWhenComposing);
    return ini->EndUpdate();
}

// Unlike LoadAccountSettings, this turns text into integers through ReadIntText and does not
// report where passwords were found. The security sections are read before the ports because the
// port fallbacks depend on them.
cServerSettings ReadServerSettings(const std::string& account)
{
    auto ini = AccountSettings(account);
    cServerSettings s;
    s.POP3Addr = ini->ReadString("POP3", "Addr", "");
    s.POP3UserName = ini->ReadString("POP3", "UserName", "");
    s.POP3Password = ReadAccountPassword(account, *ini, ePasswordKind::POP3);
    s.POP3Timeout = ReadIntText(*ini, "POP3", "TimeOut", 25);
    s.ServerNeedsAuth = ini->ReadBool("POP3", "ServerNeedsAuth", true);
    s.SMTPAddr = ini->ReadString("SMTP", "Addr", "");
    s.SMTPTimeout = ReadIntText(*ini, "SMTP", "TimeOut", 25);
    s.SMTPAuth = ReadIntText(*ini, "SMTP", "Auth", 0);
    s.SMTPUserName = ini->ReadString("SMTP", "UserName", "");
    s.SMTPPassword = ReadAccountPassword(account, *ini, ePasswordKind::SMTP);
    s.LeaveMailOnServer = ini->ReadBool("Server", "LeaveMailOnServer", false);
    s.DoNotCheckMail = ini->ReadBool("Server", "DoNotCheckMail", false);
    s.POP3AuthMethod = ReadIntText(*ini, "POP3", "AuthMethod", 0);
    s.POP3Security = ReadSecurity(*ini, "POP3");
    s.SMTPSecurity = ReadSecurity(*ini, "SMTP");
    // Ports follow the protection when none is written.
    s.POP3Port = ReadIntText(*ini, "POP3", "Port", StandardPOP3Port(s.POP3Security.Security));
    // For example, SMTP Security 2 with no Port key gives 587, while a written "25" is kept even
    // under TLS.
    s.SMTPPort = ReadIntText(*ini, "SMTP", "Port", StandardSMTPPort(s.SMTPSecurity.Security));
    s.CAFile = ini->ReadString("Security", "CAFile", "");
    return s;
}

// The option is returned as stored, without checking that the account still exists; only an empty
// option falls back to the first of ListAccounts(false).
std::string GetDefaultAccount()
{
    std::string name = App().Options ? Get(*App().Options, opt::DefaultAccount) : std::string();
    if (!name.empty()) return name;
    auto accounts = ListAccounts(false);
    return accounts.empty() ? std::string() : accounts.front();
}

// Without loaded options the call does nothing, so the choice is not kept.
void SetDefaultAccount(const std::string& account)
{
    if (App().Options) Set(*App().Options, opt::DefaultAccount, account);
}

// Characters are removed, not replaced: "a/b:c" becomes "abc". Spaces and dots are kept, so "."
// and ".." survive and are refused by CheckNewAccountName.
std::string CleanAccountName(std::string_view typed)
{
    std::string out;
    for (char c : typed)
        if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) out += c;
    return out;
}

std::string CheckNewAccountName(const std::string& name)
{
    if (name.empty()) return "The name of the account is empty or holds only characters that a folder name cannot hold.";
    if (name == "." || name == "..") return "'" + name + "' cannot be the name of an account.";
    // Every entry under the Mail folder is compared, not only accounts, because accounts share the
    // root with folders and mailboxes.
    for (const cDirEntry& e : ListDirectory(App().Loc.MailFolder)) {
        // The captions of the root's children: accounts, folders without
        // ".FLD", mailboxes without ".idx".
        std::string caption = e.Name;
        std::string ext = ExtractFileExt(e.Name);
        // Both suffixes are four characters long, hence the fixed cut: "Work.FLD" and "Work.idx"
        // both yield "Work". Any other directory counts by its full name, and plain files with
        // other extensions are skipped.
        if (e.IsDir && ext == ".FLD") caption = e.Name.substr(0, e.Name.size() - 4);
        else if (!e.IsDir && ext == ".idx") caption = e.Name.substr(0, e.Name.size() - 4);
        else if (!e.IsDir) continue;
        // CreateAccount matches this exact text to choose the "Duplicate name" title, so both
        // strings must change together.
        if (EqualsNoCase(caption, name)) return "There is already an item with this name under the root node";
    }
    return {};
}

// Cleans, checks and saves in that order; nothing is written when the check fails.
bool CreateAccount(const std::string& typedName, const cAccountSettings& s, const std::vector<std::string>* extraHeaders,
                   std::string& error)
{
    std::string name = CleanAccountName(typedName);
    error = CheckNewAccountName(name);
    if (!error.empty()) {
        // A taken name is recognised only by comparing with the message CheckNewAccountName
        // returns for it; any other refusal is titled "Invalid name".
        bool duplicate = error == "There is already an item with this name under the root node";
        UI().ShowMessage(error, duplicate ? "Duplicate name" : "Invalid name", eIcon::Warning);
        return false;
    }
    if (!SaveAccountSettings(name, s)) {
        error = "Could not write the settings of account '" + name + "': " + LastSystemError();
        UI().ShowMessage(error, "Error", eIcon::Error);
        return false;
    }
    // Extra headers are written only when a list is passed, and their result does not change the
    // return value.
    if (extraHeaders) SaveExtraHeaders(name, *extraHeaders);
    return true;
}

// Each branch only sets error, and the folder is renamed only while error stays empty. An
// unchanged name returns true without touching anything. A case-only change, such as "work" to
// "Work", skips CheckNewAccountName, which would otherwise find the account itself, and goes
// straight to the rename.
bool RenameAccount(const std::string& oldName, const std::string& typedNewName, std::string& error)
{
    std::string name = CleanAccountName(typedNewName);
    if (!DirectoryExists(AccountFolder(oldName))) {
        error = "There is no account named '" + oldName + "'.";
    } else if (name == oldName) {
        return true;
    } else if (!EqualsNoCase(name, oldName)) {
        error = CheckNewAccountName(name);
    } else if (name.empty()) {
        error = CheckNewAccountName(name);
    }
    // Both paths are given without a trailing separator before RenamePath moves the folder.
    if (error.empty() && !RenamePath(ExcludeTrailingSlash(AccountFolder(oldName)), ExcludeTrailingSlash(AccountFolder(name))))
        error = "Could not rename the account folder: " + LastSystemError();
    if (!error.empty()) {
        UI().ShowMessage(error, "Rename account", eIcon::Warning);
        return false;
    }
    // Passwords and the default account follow only after the folder has moved; on any earlier
    // failure both still point at the old name, which still exists.
    MoveAccountPasswords(oldName, name);
    if (App().Options && Get(*App().Options, opt::DefaultAccount) == oldName) SetDefaultAccount(name);
    return true;
}

bool DeleteAccount(const std::string& account, std::string& error)
{
    std::string folder = ExcludeTrailingSlash(AccountFolder(account));
    // Empty, "." and ".." are refused before any path is used, because as folder names they do not
    // denote an account folder.
    if (account.empty() || account == "." || account == ".." || !DirectoryExists(folder)) {
        error = "There is no account named '" + account + "'.";
        return false;
    }
    // Only Failed counts as failure; any other result of MoveToTrash lets the deletion go on.
    eTrashResult r = MoveToTrash(folder);
    if (r == eTrashResult::Failed) {
        error = "Could not remove the account folder: " + LastSystemError();
        return false;
    }
    // Keyring entries and the default are cleared only after the folder has left its place. Unlike
    // create and rename, no message is shown here, which is left to the caller.
    RemoveAccountPasswords(account);
    if (App().Options && Get(*App().Options, opt::DefaultAccount) == account) SetDefaultAccount("");
    return true;
}

bool SaveExtraHeaders(const std::string& account, const std::vector<std::string>& lines)
{
    return WriteFileAtomically(AccountFilePath(account, kExtraHeadersFile), JoinLines(lines), false);
}

std::vector<std::string> LoadExtraHeaders(const std::string& account)
{
    std::string text = AccountExtraHeaders(account);
    // An empty or absent file gives an empty list rather than a list holding one empty line.
    return text.empty() ? std::vector<std::string>{} : SplitLines(text);
}

void SetPOP3PasswordPrompter(cPOP3PasswordPrompter prompter)
{
    std::lock_guard<std::mutex> lock(gPrompterMutex);
    gPrompter = std::move(prompter);
}

bool PromptPOP3Password(const std::string& account, std::string& value)
{
    // ok and value are captured by reference in the lambda; ok is read once RunInMainThread
    // returns.
    bool ok = false;
    RunInMainThread([&] {
        cPOP3PasswordRequest req;
        req.Account = account;
        cPOP3PasswordPrompter prompter;
        {
            std::lock_guard<std::mutex> lock(gPrompterMutex);
            // The prompter is copied under the lock and called outside it, so a prompter that
            // waits on a dialog does not hold the mutex meanwhile.
            prompter = gPrompter;
        }
        std::string typed;
        bool remember = false;
        if (prompter) {
            ok = prompter(req, typed, remember);
        } else {
            // Generic fallback: a masked prompt with the request's texts. remember stays false
            // here, so nothing is stored.
            cPromptRequest p;
            p.Caption = req.Caption;
            p.Title = req.Title;
            p.Description = req.Text;
            p.Masked = true;
            ok = UI().Prompt(p, typed);
        }
        // OK is offered only while the trimmed input is not empty.
        if (ok && TrimControls(typed).empty()) ok = false;
        if (!ok) return;
        // value is changed only on a confirmed entry. The text as typed, not its trimmed form, is
        // returned and stored.
        value = typed;
        // The account's settings are opened afresh and written through WriteAccountPassword, so
        // the keyring is preferred exactly as when the dialog saves.
        if (remember) WriteAccountPassword(account, *AccountSettings(account), ePasswordKind::POP3, typed);
    });
    return ok;
}
