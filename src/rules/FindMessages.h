#pragma once
// Finding stored messages by a list of criteria (field, method, value), all
// of which must hold, in the mailboxes below a node of the folder tree. The
// find window and `quillmoor-cli find` share it.
//
// A search runs on a thread of its own: the targets (which mailboxes, under
// which names) are taken from the folder tree beforehand in the main thread,
// every mailbox is opened privately for reading (never through the
// registry), and matches are handed out one by one as they are found. A
// stop flag ends the search between two messages.
//
// Texts compared are the decoded ones the store keeps: header fields from
// the index (searched without reading the data file), the plain body and
// attachment list as the parser stored them (already converted to UTF-8),
// and header lines with their encoded words decoded. Without case
// sensitivity both sides are folded (base/CaseFold.h), so non-ASCII letters
// compare without regard to case too.

#include "rules/Wildcard.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct cFolderNode;

enum class eFindField : uint8_t { Subject, Author, MailTo, CC, MessageID, Headers, Body, Attachments, Size, Date, Count };
enum class eFindMethod : uint8_t { Is, IsNot, Contains, DoesntContain, BeginsWith, EndsWith, Greater, GreaterEq, Less, LessEq, Count };

inline constexpr const char* kFindFieldNames[] = {"Subject", "Author",      "MailTo", "CC",  "MessageID",
                                                  "Headers", "Body", "Attachments", "Size", "Date"};
inline constexpr const char* kFindMethodNames[] = {" is", " is not", " contains", " doesn't contain", " begins with",
                                                   " ends with", " >", " >=", " <", " <="};
inline constexpr int kFindFieldCount = (int)eFindField::Count;
inline constexpr int kFindMethodCount = (int)eFindMethod::Count;

struct cFindOptions {
    bool CaseSensitive = false;
    bool UseWildcards = false;
};

// One prepared criterion.
struct cSearchCriteria {
    uint8_t FieldIndex = 0;
    uint8_t MethodIndex = (uint8_t)eFindMethod::Contains;
    std::string Condition;        // folded unless case-sensitive
    int32_t ConditionLength = 0;
    int32_t NumberValue = 0;      // the text as a decimal integer, 0 when it is not one
    double DateValue = 0;         // whole days
    std::shared_ptr<const cWildcardPattern> Pattern;  // with wildcards
};

// text is the typed value; date the picked date (its time of day is dropped).
cSearchCriteria PrepareCriteria(int field, int method, const std::string& text, double date, const cFindOptions& options);

// Field and method by name, for the command line: a field's name in any case
// ("subject", "Body"), a method as listed (" doesn't contain"), without its
// leading blank, or with blanks written as "-" ("doesnt-contain" too).
// -1 when unknown.
int FindFieldByName(std::string_view name);
int FindMethodByName(std::string_view name);

// One mailbox to search and the name it is shown by.
struct cFindTarget {
    std::string IndexPath;
    std::string NodePath;  // its folder-tree path: the " Folder" column and the message references
};

// The mailboxes below root in search order: a mailbox is searched itself;
// of any other node the mailboxes directly in it, and those in its
// sub-nodes only with subfolders. Main thread (reads the folder tree).
std::vector<cFindTarget> FindTargets(const cFolderNode* root, bool subfolders);

struct cFindResult {
    std::string NodePath;
    std::string MessageRef;  // NodePath + "/" + PK
    int32_t PK = 0;
    std::string Subject;
    std::string FromName;
    double Date = 0;
    int32_t Size = 0;
};

struct cFindProgress {
    size_t MailboxIndex = 0;  // of the mailbox being searched
    size_t MailboxCount = 0;
    std::string NodePath;
};

struct cFindCallbacks {
    std::function<void(const cFindResult&)> OnResult;
    std::function<void(const cFindProgress&)> OnMailbox;  // before each mailbox
    std::function<void(const std::string&)> OnError;      // a mailbox skipped, a message unreadable
};

struct cFindSummary {
    size_t Mailboxes = 0;  // searched (skipped ones not counted)
    size_t Messages = 0;   // tested
    size_t Matches = 0;
    size_t Errors = 0;
    bool Stopped = false;
};

// A message as the matcher sees it: the header record's fields, and the four
// stored blocks (the line lists joined by CR LF) when the message was read
// in full.
struct cFindMessageView {
    const class cMessage* Header = nullptr;
    std::string_view HeaderBlock, BodyBlock, HtmlBlock, AttachmentBlock;
};

class cMessageFinder {
public:
    cMessageFinder(std::vector<cSearchCriteria> criteria, cFindOptions options);

    // A criterion on "Headers", "Body" or "Attachments" makes every message
    // be read in full; otherwise the index is enough.
    bool NeedsFullRead() const { return fullRead_; }
    bool Matches(const cFindMessageView& msg) const;

    cFindSummary Run(const std::vector<cFindTarget>& targets, const cFindCallbacks& callbacks,
                     const std::atomic<bool>* stop = nullptr) const;

private:
    bool TestText(const cSearchCriteria& c, std::string_view text) const;
    bool SearchMailbox(const cFindTarget& target, const cFindCallbacks& callbacks, const std::atomic<bool>* stop,
                       cFindSummary& summary) const;

    std::vector<cSearchCriteria> criteria_;
    cFindOptions options_;
    bool fullRead_ = false;
    mutable std::string folded_;   // scratch of one search (a finder runs one search at a time)
    mutable std::string decoded_;
};
