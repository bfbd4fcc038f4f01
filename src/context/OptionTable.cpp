/*
 * Builds, once, the list of every option key the program reads and gives text access to it. Each
 * entry points at a key constant, and std::get_if or std::visit on that pointer variant picks the
 * key's type. FindOption turns a section/key pair into an entry. EffectiveOptionText renders the
 * value in use as text. SetOptionText parses text by the key's type before it writes anything.
 */
#include "context/OptionTable.h"

#include "base/TextUtils.h"

namespace {

// The keys of the four font sections (see ui/Persistence).
constexpr cTextKey kFontName[4] = {{opt::MainWindowFont, "Name", opt::FontDefaultName},
                                   {opt::MsgPreviewFont, "Name", opt::FontDefaultName},
                                   {opt::MsgCompFont, "Name", opt::FontDefaultName},
                                   {opt::PrintingFont, "Name", opt::FontDefaultName}};
// Size, Colour and Charset of each font section, in the same order of sections as kFontName, so
// index f names one font in all three tables.
constexpr cIntKey kFontInts[4][3] = {
    {{opt::MainWindowFont, "Size", opt::FontDefaultSize}, {opt::MainWindowFont, "Colour", 0}, {opt::MainWindowFont, "Charset", 0}},
    {{opt::MsgPreviewFont, "Size", opt::FontDefaultSize}, {opt::MsgPreviewFont, "Colour", 0}, {opt::MsgPreviewFont, "Charset", 0}},
    {{opt::MsgCompFont, "Size", opt::FontDefaultSize}, {opt::MsgCompFont, "Colour", 0}, {opt::MsgCompFont, "Charset", 0}},
    {{opt::PrintingFont, "Size", opt::FontDefaultSize}, {opt::PrintingFont, "Colour", 0}, {opt::PrintingFont, "Charset", 0}},
};
constexpr cBoolKey kFontStyles[4][3] = {
    {{opt::MainWindowFont, "Bold", false}, {opt::MainWindowFont, "Italic", false}, {opt::MainWindowFont, "Underline", false}},
    {{opt::MsgPreviewFont, "Bold", false}, {opt::MsgPreviewFont, "Italic", false}, {opt::MsgPreviewFont, "Underline", false}},
    {{opt::MsgCompFont, "Bold", false}, {opt::MsgCompFont, "Italic", false}, {opt::MsgCompFont, "Underline", false}},
    {{opt::PrintingFont, "Bold", false}, {opt::PrintingFont, "Italic", false}, {opt::PrintingFont, "Underline", false}},
};

// Entries hold addresses of the opt:: constants and of the namespace-scope tables above, all of
// static storage, so the pointers stay valid for the whole run.
std::vector<cOptionInfo> MakeTable()
{
    std::vector<cOptionInfo> t = {
        {&opt::StartInTray},
        {&opt::CheckMailUponOpen},
        {&opt::SelectInboxOfDefaultAccount},
        {&opt::HangUpConnection},
        {&opt::SendUnsentMail},
        {&opt::EmptyTrash},
        {&opt::SendUnsentAfterFetch},
        {&opt::PromptEmptyTrash},
        {&opt::MinToTray},
        {&opt::ShowTrayIcon},
        {&opt::SuppressErrors},
        {&opt::HangUpAfterOp},
        {&opt::WaitBeforeHangup},
        {&opt::DoubleClickBehavior},
        {&opt::VerifyMail},
        {&opt::VerifyMailInterval},
        {&opt::MarkMsgRead},
        {&opt::MarkMsgReadTimeout},
        {&opt::ShowHTMLPart},
        {&opt::ScanForLinks},
        {&opt::ShowCompleteHeaders},
        {&opt::AttachmentsOrganization},
        {&opt::DeleteAttachmentsBehavior},
        {&opt::DontDeleteOutsideAttachsFolder},
        {&opt::VerifyDefClient},
        {&opt::AddAppID},
        {&opt::UseUniversalInbox},
        {&opt::UniversalInbox},
        {&opt::PromptStartupPwd},
        {&opt::StartupPwd},
        {&opt::DefaultAccount},
        {&opt::LimitQuotedLines},
        {&opt::QuotedLinesLimit},
        {&opt::ScrambleKey},
        {&opt::SingleQuoteColour},
        {&opt::DoubleQuoteColour},
        {&opt::URLColour},
        {&opt::PreviewPaneBackground},
        {&opt::HeaderPaneBackground},
        {&opt::SubjectFieldColour},
        {&opt::FromFieldColour},
        {&opt::ToFieldColour},
        {&opt::SignatureColour},
        {&opt::ShowFullName},
        {&opt::ShowAccountColumn},
        {&opt::AutoWrapMessage},
        {&opt::WrapColumnSize},
        {&opt::InsertSignature},
        {&opt::InsertDateTime},
        {&opt::InsertJewishDateTime},
        {&opt::SpellBeforeSend},
        {&opt::ColorQuotedText},
        {&opt::IncrementSubject},
        {&opt::IntroLine},
        {&opt::ReplySubjectPrefix},
        {&opt::ForwardSubjectPrefix},
        {&opt::QuoteChar},
        {&opt::QuoteReplies},
        {&opt::QuoteForwards},
        {&opt::ReplyAboveQuote},
        {&opt::PreserveSenderCC},
        {&opt::NewMailSound},
        {&opt::MailSentSound},
        {&opt::MailErrorSound},
        {&opt::LogPOP3},
        {&opt::LogSMTP},
        {&opt::LogErrors},
        {&opt::PrintUseCustomFont},
        {&opt::PrintLeftMargin},
        {&opt::PrintRightMargin},
        {&opt::PrintTopMargin},
        {&opt::PrintBottomMargin},
        {&opt::BrowserUseCustom},
        {&opt::BrowserPath},
        {&opt::DefaultSig},
        {&opt::OptionsActivePage},
    };
    // Each font section adds seven entries: its name, then its three numbers, then its three
    // styles. The four sections add 28 entries after the listed keys.
    for (int f = 0; f < 4; ++f) {
        t.push_back({&kFontName[f]});
        for (const cIntKey& k : kFontInts[f]) t.push_back({&k});
        for (const cBoolKey& k : kFontStyles[f]) t.push_back({&k});
    }
    return t;
}

bool ParseBoolText(std::string_view text, bool& out)
{
    // Blanks are trimmed and case is ignored first, so " Yes " becomes "yes" and sets out to true.
    // Any text outside the eight words returns false and leaves out unchanged.
    std::string t = ToLowerAscii(std::string(TrimBlanks(text)));
    if (t == "1" || t == "true" || t == "yes" || t == "on") out = true;
    else if (t == "0" || t == "false" || t == "no" || t == "off") out = false;
    else return false;
    return true;
}

}  // namespace

const char* cOptionInfo::Section() const
{
    // All three key structs have Section and Key members, so one generic lambda serves every
    // alternative of the variant.
    return std::visit([](auto* k) { return k->Section; }, Key);
}

const char* cOptionInfo::Name() const
{
    return std::visit([](auto* k) { return k->Key; }, Key);
}

std::string cOptionInfo::DefaultText() const
{
    // A switch's default becomes "1" or "0", a number is written in decimal, and a text stands as
    // it is, matching how EffectiveOptionText renders stored values.
    if (auto* b = std::get_if<const cBoolKey*>(&Key)) return (*b)->Default ? "1" : "0";
    if (auto* i = std::get_if<const cIntKey*>(&Key)) return std::to_string((*i)->Default);
    return std::get<const cTextKey*>(Key)->Default;
}

const std::vector<cOptionInfo>& KnownOptions()
{
    // A function-local static builds the table on the first call only. Later calls return the same
    // vector, so the addresses FindOption hands out stay valid.
    static const std::vector<cOptionInfo> table = MakeTable();
    return table;
}

const cOptionInfo* FindOption(const std::string& section, const std::string& key)
{
    // A linear scan: if two entries matched, the first in table order would win.
    for (const cOptionInfo& o : KnownOptions())
        if (EqualsNoCase(o.Section(), section) && EqualsNoCase(o.Name(), key)) return &o;
    return nullptr;
}

std::string EffectiveOptionText(const cIniFile& ini, const cOptionInfo& info)
{
    // Get falls back to the key's default when the file lacks the key, so a switch comes out as
    // "1" or "0" here even when it is unset.
    if (auto* b = std::get_if<const cBoolKey*>(&info.Key)) return Get(ini, **b) ? "1" : "0";
    if (auto* i = std::get_if<const cIntKey*>(&info.Key)) return std::to_string(Get(ini, **i));
    return Get(ini, *std::get<const cTextKey*>(info.Key));
}

std::string SetOptionText(cIniFile& ini, const cOptionInfo& info, const std::string& value)
{
    if (auto* b = std::get_if<const cBoolKey*>(&info.Key)) {
        bool v = false;
        // Parsing comes before any write, so a refused value leaves the file as it was.
        if (!ParseBoolText(value, v)) return "not a switch (use 1 or 0)";
        return Set(ini, **b, v) ? std::string() : "could not write the options file";
    }
    if (auto* i = std::get_if<const cIntKey*>(&info.Key)) {
        int v = 0;
        if (!ParseInt(TrimBlanks(value), v)) return "not a whole number";
        return Set(ini, **i, v) ? std::string() : "could not write the options file";
    }
    // A carriage return or line feed would split the value across lines of the INI file, so
    // multi-line text is refused.
    if (value.find_first_of("\r\n") != std::string::npos) return "a value is one line";
    // Set's quoted default wraps the text in double quotes, which keeps its leading and trailing
    // blanks.
    return Set(ini, *std::get<const cTextKey*>(info.Key), value) ? std::string() : "could not write the options file";
}
