#pragma once
// Rules: one condition on one field of a message plus a set of actions. An
// account keeps two ordered lists, in "Incoming Rules.ini" and "Outgoing
// Rules.ini": one section per rule, the section name being the rule's name,
// the section order being the order in which rules are tried.

#include "base/IniFile.h"

#include <cstdint>
#include <string>
#include <vector>

// Tested fields.
enum eRuleField : uint8_t { rfSubject = 0, rfAuthor = 1, rfTo = 2, rfCc = 3, rfHeader = 4, rfBody = 5, rfSize = 6 };
// Comparisons.
enum eRuleType : uint8_t {
    rtIs = 0, rtIsNot = 1, rtBeginsWith = 2, rtNotBeginsWith = 3, rtEndsWith = 4, rtNotEndsWith = 5,
    rtContains = 6, rtNotContains = 7, rtWildcards = 8, rtGreater = 9, rtGreaterEqual = 10, rtLess = 11,
    rtLessEqual = 12
};

// The texts of the rule editor's lists.
extern const char* const kRuleFieldNames[7];
extern const char* const kRuleTypeNames[13];

struct cRule_Condition {
    uint8_t Field = 0;
    uint8_t Type = rtContains;
    std::string Text;
};

struct cRule {
    std::string Name;
    bool Active = true;
    cRule_Condition Condition;
    bool CopyToFolder = false;
    bool MoveToFolder = false;
    bool RedirectMessage = false;
    bool PlaySoundFile = false;
    bool ShowAlert = false;
    bool SetFlag = false;
    bool OpenInSeparateWindow = false;
    bool PrintMessage = false;
    bool DownloadButDontDelete = false;
    bool DontDownload = false;
    bool DeleteFromServer = false;
    std::string CopyDestination;
    std::string MoveDestination;
    std::string RedirectDestination;
    std::string SoundFileName;
    std::string AlertText;
    int FlagStatus = 0;
};

using cRuleList = std::vector<cRule>;

// The fresh rule: all empty, false or zero except Active and "contains".
void ResetRule(cRule& rule);

std::string RuleFilePath(const std::string& account, bool outgoing);

// Fills every field but Name from the section Name, with the defaults of a
// rule file (active, subject, "is", flag colour 1).
void ReadRule(const cIniFile& file, cRule& rule);
// The first free name among name, "name (1)", "name (2)", ...
std::string MakeNameUnique(const cIniFile& file, const std::string& name);
// Writes every key in its fixed order; a new section goes to the end of the
// file. With makeNameUnique the rule's Name becomes the first free form.
bool WriteRule(cIniFile& file, cRule& rule, bool makeNameUnique);
bool SaveRule(const std::string& account, bool outgoing, cRule& rule, bool makeNameUnique);
// Every section of the file in file order (a missing file: no rules).
cRuleList LoadRules(const std::string& account, bool outgoing);
cRuleList LoadRulesFromFile(const std::string& path);

// The rules viewer's rename: written under the new name at the end of the
// file, then the old section erased, so the rule is tried last afterwards.
bool RenameRule(const std::string& account, bool outgoing, const std::string& oldName, cRule& rule);
bool DeleteRule(const std::string& account, bool outgoing, const std::string& name);

// The display name of a sender text as the block-sender rule names it
// (control characters become blanks).
std::string BlockSenderDisplayName(std::string_view sender);
// The bare address of a sender text, without control characters, blanks or
// angle brackets; empty when there is none.
std::string BlockSenderAddress(std::string_view sender);
// "&Block sender": an incoming rule deleting from the server every message
// whose author contains the sender's address; tells the user. Returns the
// rule as written, or a rule without a Name (nothing written, the user
// told) when the sender has no address or the file cannot be written.
cRule CreateBlockSenderRule(const std::string& account, const std::string& sender);
