/*
 * Keeps an account's message rules as sections of an INI file, one section per rule named by the
 * rule, with its condition and actions as keys. ReadRule and WriteRule map one cRule to and from a
 * section. The load, save, rename and delete helpers open the account's incoming or outgoing rule
 * file around them. CreateBlockSenderRule builds an incoming rule that deletes mail from one
 * address on the server, saves it and reports the outcome through the user interface.
 */
#include "rules/Rule.h"

#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "message/Message.h"
#include "base/Files.h"
#include "store/AccountFiles.h"

const char* const kRuleFieldNames[7] = {" Subject", " Author", " To", " CC", " Header ", " Body", " Size"};
const char* const kRuleTypeNames[13] = {" Is", " Is not", " Begins with", " Doesn't begin with", " Ends with",
                                        " Doesn't end with", " Contains ", " Doesn't contain",
                                        " Matches (wildcards)", " >", " >=", " <", " <="};

namespace {

std::string QuotedStr(std::string_view s)
{
    // Quotes are doubled inside the text. For example, O'Brien becomes 'O''Brien'.
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Small integers read with the default for anything that is not a number or
// does not fit the field.
uint8_t ReadByte(const cIniFile& f, const std::string& sec, const char* key, uint8_t def)
{
    int v = f.ReadInteger(sec, key, def);
    // A stored -1 or 300, for example, reads as the default.
    return (v < 0 || v > 255) ? def : (uint8_t)v;
}

}  // namespace

void ResetRule(cRule& rule)
{
    // A reset rule has FlagStatus 0, while a section without that key reads it as 1.
    rule = cRule{};
    rule.Active = true;
    rule.Condition.Type = rtContains;
    rule.FlagStatus = 0;
}

std::string RuleFilePath(const std::string& account, bool outgoing)
{
    return AccountFilePath(account, outgoing ? kOutgoingRulesFile : kIncomingRulesFile);
}

void ReadRule(const cIniFile& f, cRule& r)
{
    // The section is r.Name, so the name must be set before calling.
    const std::string& s = r.Name;
    r.Active = f.ReadBool(s, "Active", true);
    r.Condition.Field = ReadByte(f, s, "Field", 0);
    r.Condition.Type = ReadByte(f, s, "Type", 0);
    r.Condition.Text = f.ReadString(s, "Condition", "");
    r.CopyToFolder = f.ReadBool(s, "Copy", false);
    r.MoveToFolder = f.ReadBool(s, "Move", false);
    r.RedirectMessage = f.ReadBool(s, "Redirect", false);
    r.PlaySoundFile = f.ReadBool(s, "PlaySound", false);
    r.ShowAlert = f.ReadBool(s, "Alert", false);
    r.SetFlag = f.ReadBool(s, "Flag", false);
    r.OpenInSeparateWindow = f.ReadBool(s, "OpenInSeparateWindow", false);
    r.PrintMessage = f.ReadBool(s, "Print", false);
    r.DownloadButDontDelete = f.ReadBool(s, "DownloadButDontDelete", false);
    r.DontDownload = f.ReadBool(s, "DontDownload", false);
    r.DeleteFromServer = f.ReadBool(s, "DeleteFromServer", false);
    r.CopyDestination = f.ReadString(s, "CopyDestination", "");
    r.MoveDestination = f.ReadString(s, "MoveDestination", "");
    r.RedirectDestination = f.ReadString(s, "RedirectDestination", "");
    r.SoundFileName = f.ReadString(s, "SoundFileName", "");
    r.AlertText = f.ReadString(s, "AlertText", "");
    r.FlagStatus = f.ReadInteger(s, "FlagStatus", 1);
}

std::string MakeNameUnique(const cIniFile& file, const std::string& name)
{
    std::string candidate = name;
    // Tries the name itself, then "name (1)", "name (2)" and so on until a free section is found.
    for (int n = 1; file.SectionExists(candidate); ++n) candidate = name + " (" + std::to_string(n) + ")";
    return candidate;
}

bool WriteRule(cIniFile& f, cRule& r, bool makeNameUnique)
{
    // The rule's own name may change here, and callers read the saved name back from the rule.
    if (makeNameUnique) r.Name = MakeNameUnique(f, r.Name);
    const std::string& s = r.Name;
    // All the keys are written between BeginUpdate and EndUpdate, and the result reported is
    // EndUpdate's.
    f.BeginUpdate();
    f.WriteBool(s, "Active", r.Active);
    f.WriteInteger(s, "Field", r.Condition.Field);
    f.WriteInteger(s, "Type", r.Condition.Type);
    f.WriteString(s, "Condition", r.Condition.Text);
    f.WriteBool(s, "Copy", r.CopyToFolder);
    f.WriteBool(s, "Move", r.MoveToFolder);
    f.WriteBool(s, "Redirect", r.RedirectMessage);
    f.WriteBool(s, "PlaySound", r.PlaySoundFile);
    f.WriteBool(s, "Alert", r.ShowAlert);
    f.WriteBool(s, "Flag", r.SetFlag);
    f.WriteBool(s, "OpenInSeparateWindow", r.OpenInSeparateWindow);
    f.WriteBool(s, "Print", r.PrintMessage);
    f.WriteBool(s, "DownloadButDontDelete", r.DownloadButDontDelete);
    f.WriteBool(s, "DontDownload", r.DontDownload);
    f.WriteBool(s, "DeleteFromServer", r.DeleteFromServer);
    f.WriteString(s, "CopyDestination", r.CopyDestination);
    f.WriteString(s, "MoveDestination", r.MoveDestination);
    f.WriteString(s, "RedirectDestination", r.RedirectDestination);
    f.WriteString(s, "SoundFileName", r.SoundFileName);
    f.WriteString(s, "AlertText", r.AlertText);
    f.WriteInteger(s, "FlagStatus", r.FlagStatus);
    return f.EndUpdate();
}

bool SaveRule(const std::string& account, bool outgoing, cRule& rule, bool makeNameUnique)
{
    cIniFile f(RuleFilePath(account, outgoing));
    return WriteRule(f, rule, makeNameUnique);
}

cRuleList LoadRulesFromFile(const std::string& path)
{
    cRuleList rules;
    if (!FileExists(path)) return rules;
    cIniFile f(path);
    for (const std::string& name : f.ReadSections()) {
        cRule r;
        r.Name = name;
        ReadRule(f, r);
        rules.push_back(std::move(r));
    }
    return rules;
}

cRuleList LoadRules(const std::string& account, bool outgoing)
{
    return LoadRulesFromFile(RuleFilePath(account, outgoing));
}

bool RenameRule(const std::string& account, bool outgoing, const std::string& oldName, cRule& rule)
{
    cIniFile f(RuleFilePath(account, outgoing));
    // An unchanged name only rewrites the rule's keys in place.
    if (rule.Name == oldName) return WriteRule(f, rule, false);
    // Written first, so a failure part-way never loses the rule.
    if (EqualsNoCase(rule.Name, oldName)) {
        // Only the letter case changes: the section is the same one to the
        // file, so it is rewritten under its new spelling.
        f.BeginUpdate();
        // Erasing first and writing after, inside one update, lets the section take on the new
        // spelling.
        f.EraseSection(oldName);
        WriteRule(f, rule, false);
        return f.EndUpdate();
    }
    // If erasing the old section then fails, both sections remain and false is returned.
    if (!WriteRule(f, rule, false)) return false;
    return f.EraseSection(oldName);
}

bool DeleteRule(const std::string& account, bool outgoing, const std::string& name)
{
    cIniFile f(RuleFilePath(account, outgoing));
    return f.EraseSection(name);
}

std::string BlockSenderDisplayName(std::string_view sender)
{
    std::string_view s = sender;
    std::string_view name;
    size_t lt = s.find('<');
    size_t lp = s.find('(');
    // "Ann <a@b>" gives "Ann", because the character just before '<' is dropped. A sender starting
    // with '<' is handled like one without it.
    if (lt != std::string_view::npos && lt > 0) {
        name = s.substr(0, lt - 1);
    } else if (lp != std::string_view::npos) {
        // For "a@b (Ann)" the slice runs from after '(' up to, but not including, the last
        // character, which gives "Ann".
        name = s.size() > lp + 1 ? s.substr(lp + 1, s.size() - lp - 2) : std::string_view{};
    } else {
        name = s;
    }
    auto unwrap = [](std::string_view v, char q) {
        if (v.size() > 1 && v.front() == q && v.back() == q) return v.substr(1, v.size() - 2);
        return v;
    };
    name = TrimControls(name);
    // Controls are trimmed before and after removing double quotes, so quotes around a padded name
    // are still found.
    name = TrimControls(unwrap(name, '"'));
    name = unwrap(name, '\'');
    // The name becomes a section of the rule file and a line of a message
    // box: control characters from the message become blanks.
    std::string out(name);
    for (char& c : out)
        if ((unsigned char)c < 32 || c == 127) c = ' ';
    return out;
}

std::string BlockSenderAddress(std::string_view sender)
{
    std::string address = FromAddressOf(sender);
    std::string out;
    for (char c : address)
        if ((unsigned char)c > 32 && c != 127 && c != '<' && c != '>') out += c;
    return out;
}

cRule CreateBlockSenderRule(const std::string& account, const std::string& sender)
{
    std::string display = BlockSenderDisplayName(sender);
    cRule r;
    ResetRule(r);
    // The condition names the address alone: the rest of the sender text is
    // the sender's to choose, and an empty condition would match, and delete
    // on the server, every message.
    std::string address = BlockSenderAddress(sender);
    if (address.empty()) {
        UI().ShowMessage("No rule was created: the sender has no address to block.", "Block sender", eIcon::Warning);
        // An empty Name tells the caller that no rule was made.
        r.Name.clear();
        return r;
    }
    r.Name = "Block all mail from " + QuotedStr(display);
    r.Condition.Field = rfAuthor;
    r.Condition.Type = rtContains;
    r.Condition.Text = address;
    r.DeleteFromServer = true;
    // Saved to the incoming rule file under a unique name, so the returned rule carries the name
    // that was actually written.
    if (!SaveRule(account, false, r, true)) {
        UI().ShowMessage("The rule could not be written to \"" + RuleFilePath(account, false) + "\".", "Block sender",
                         eIcon::Error);
        r.Name.clear();
        return r;
    }
    UI().ShowMessage("Rule created. All messages from " + QuotedStr(display) + " will now be deleted without fetching.",
                     "Rule created", eIcon::Information);
    return r;
}
