/*
 * Builds account paths from the Mail folder in the application context, where each account is a
 * sub-folder and each of its files is that folder's path plus a file name. Listing reads the
 * directory once, and for composing it also reads each account's settings; the settings and
 * signature readers open the settings file again on every call.
 */
#include "store/AccountFiles.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "base/Files.h"

#include <algorithm>

namespace {

bool LessNoCase(const std::string& a, const std::string& b)
{
    std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
    // Compares case-insensitively first and falls back to the exact text as a tie-break, so "Work"
    // sorts before "work" ('W' < 'w') in a fixed order.
    return la != lb ? la < lb : a < b;
}

}  // namespace

std::vector<std::string> ListAccounts(bool forComposing)
{
    std::vector<std::string> out;
    for (const auto& e : ListDirectory(App().Loc.MailFolder)) {
        if (!e.IsDir || ExtractFileExt(e.Name) == ".FLD") continue;
        // Opens every account's settings file, so listing for composing costs one file read per
        // account.
        if (forComposing && AccountSettings(e.Name)->ReadBool("Server", "HideWhenComposing", false)) continue;
        out.push_back(e.Name);
    }
    std::sort(out.begin(), out.end(), LessNoCase);
    return out;
}

std::string AccountFolder(const std::string& account) { return App().Loc.MailFolder + account + "/"; }

std::string AccountFilePath(const std::string& account, const std::string& fileName)
{
    return AccountFolder(account) + fileName;
}

std::unique_ptr<cIniFile> AccountSettings(const std::string& account)
{
    return std::make_unique<cIniFile>(AccountFilePath(account, kSettingsFile));
}

std::string AccountExtraHeaders(const std::string& account)
{
    std::string text;
    if (!ReadWholeFile(AccountFilePath(account, kExtraHeadersFile), text)) return {};
    // Strips only trailing spaces, tabs, CR and LF, so "X-A: b\r\n\r\n" becomes "X-A: b" while
    // leading blanks stay.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string AccountSignatureName(const std::string& account)
{
    return AccountSettings(account)->ReadString("User", "Signature", "");
}
