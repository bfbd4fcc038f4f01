#pragma once
// An account is a folder under the Mail folder; these name its files.

#include "base/IniFile.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr char kSettingsFile[] = "Settings.ini";
inline constexpr char kUidlsFile[] = "UIDLs.txt";
inline constexpr char kIncomingRulesFile[] = "Incoming Rules.ini";
inline constexpr char kOutgoingRulesFile[] = "Outgoing Rules.ini";
inline constexpr char kExtraHeadersFile[] = "ExtraHeaders.txt";

// Names of the sub-folders of the Mail folder that are not ".FLD" folders,
// sorted without regard to case. For composing, accounts whose settings say
// [Server] HideWhenComposing=1 are left out.
std::vector<std::string> ListAccounts(bool forComposing = false);
std::string AccountFolder(const std::string& account);  // with trailing "/"
std::string AccountFilePath(const std::string& account, const std::string& fileName);
std::unique_ptr<cIniFile> AccountSettings(const std::string& account);
// "ExtraHeaders.txt" without trailing blanks and line breaks ("" when missing).
std::string AccountExtraHeaders(const std::string& account);
std::string AccountSignatureName(const std::string& account);
