#pragma once
// Every key of "Options.ini" with its default, in one place. Callers read and
// write through these constants so that no default is repeated elsewhere.

#include "base/IniFile.h"

#include <string>

struct cBoolKey {
    const char* Section;
    const char* Key;
    bool Default;
};
struct cIntKey {
    const char* Section;
    const char* Key;
    int Default;
};
struct cTextKey {
    const char* Section;
    const char* Key;
    const char* Default;
};

bool Get(const cIniFile& ini, const cBoolKey& k);
int Get(const cIniFile& ini, const cIntKey& k);
std::string Get(const cIniFile& ini, const cTextKey& k);
bool Set(cIniFile& ini, const cBoolKey& k, bool v);
bool Set(cIniFile& ini, const cIntKey& k, int v);
// Text values edited in dialogs are written in double quotes so that
// leading and trailing blanks survive; quoted=false writes the bare text.
bool Set(cIniFile& ini, const cTextKey& k, const std::string& v, bool quoted = true);

namespace opt {

// [Options]
inline constexpr cBoolKey StartInTray{"Options", "StartInTray", false};
inline constexpr cBoolKey CheckMailUponOpen{"Options", "CheckMailUponOpen", false};
inline constexpr cBoolKey SelectInboxOfDefaultAccount{"Options", "SelectInboxOfDefaultAccount", false};
inline constexpr cBoolKey HangUpConnection{"Options", "HangUpConnection", false};
inline constexpr cBoolKey SendUnsentMail{"Options", "SendUnsentMail", false};
inline constexpr cBoolKey EmptyTrash{"Options", "EmptyTrash", false};
inline constexpr cBoolKey SendUnsentAfterFetch{"Options", "SendUnsentAfterFetch", false};
inline constexpr cBoolKey PromptEmptyTrash{"Options", "PromptEmptyTrash", false};
inline constexpr cBoolKey MinToTray{"Options", "MinToTray", false};
inline constexpr cBoolKey ShowTrayIcon{"Options", "ShowTrayIcon", true};
inline constexpr cBoolKey SuppressErrors{"Options", "SuppressErrors", false};
inline constexpr cBoolKey HangUpAfterOp{"Options", "HangUpAfterOp", false};
inline constexpr cBoolKey WaitBeforeHangup{"Options", "WaitBeforeHangup", true};
inline constexpr cIntKey DoubleClickBehavior{"Options", "DoubleClickBehavior", 0};
inline constexpr cBoolKey VerifyMail{"Options", "VerifyMail", false};
inline constexpr cIntKey VerifyMailInterval{"Options", "VerifyMailInterval", 5};
inline constexpr cBoolKey MarkMsgRead{"Options", "MarkMsgRead", true};
inline constexpr cIntKey MarkMsgReadTimeout{"Options", "MarkMsgReadTimeout", 3};
inline constexpr cBoolKey ShowHTMLPart{"Options", "ShowHTMLPart", true};
inline constexpr cBoolKey ScanForLinks{"Options", "ScanForLinks", true};
inline constexpr cBoolKey ShowCompleteHeaders{"Options", "ShowCompleteHeaders", false};
inline constexpr cIntKey AttachmentsOrganization{"Options", "AttachmentsOrganization", 0};
inline constexpr cIntKey DeleteAttachmentsBehavior{"Options", "DeleteAttachmentsBehavior", 0};
inline constexpr cBoolKey DontDeleteOutsideAttachsFolder{"Options", "DontDeleteOutsideAttachsFolder", true};
inline constexpr cBoolKey VerifyDefClient{"Options", "VerifyDefClient", true};
inline constexpr cBoolKey AddAppID{"Options", "AddAppID", true};
inline constexpr cBoolKey UseUniversalInbox{"Options", "UseUniversalInbox", false};
inline constexpr cTextKey UniversalInbox{"Options", "UniversalInbox", ""};
inline constexpr cBoolKey PromptStartupPwd{"Options", "PromptStartupPwd", false};
inline constexpr cTextKey StartupPwd{"Options", "StartupPwd", ""};
inline constexpr cTextKey DefaultAccount{"Options", "DefaultAccount", ""};
inline constexpr cBoolKey LimitQuotedLines{"Options", "LimitQuotedLines", false};
inline constexpr cIntKey QuotedLinesLimit{"Options", "QuotedLinesLimit", 6};

// The key word of the password scrambler. Changing it makes every stored
// password unreadable, so it is a setting only for installations that must
// read files scrambled with another word.
inline constexpr cTextKey ScrambleKey{"Security", "ScrambleKey", "qmrx"};

// [Colours], 0x00BBGGRR
inline constexpr cIntKey SingleQuoteColour{"Colours", "SingleQuote", 3827653};
inline constexpr cIntKey DoubleQuoteColour{"Colours", "DoubleQuote", 10485760};
inline constexpr cIntKey URLColour{"Colours", "URL", 16711680};
inline constexpr cIntKey PreviewPaneBackground{"Colours", "PreviewPaneBackground", 16777215};
inline constexpr cIntKey HeaderPaneBackground{"Colours", "HeaderPaneBackground", 15724527};
inline constexpr cIntKey SubjectFieldColour{"Colours", "SubjectField", 16711680};
inline constexpr cIntKey FromFieldColour{"Colours", "FromField", 8421376};
inline constexpr cIntKey ToFieldColour{"Colours", "ToField", 8388608};
inline constexpr cIntKey SignatureColour{"Colours", "Signature", 4227200};

// [MainWindow] edited keys
inline constexpr cBoolKey ShowFullName{"MainWindow", "ShowFullName", false};
inline constexpr cIntKey ShowAccountColumn{"MainWindow", "ShowAccountColumn", 1};

// [Message]
inline constexpr cBoolKey AutoWrapMessage{"Message", "AutoWrapMessage", true};
inline constexpr cIntKey WrapColumnSize{"Message", "WrapColumnSize", 72};
inline constexpr cBoolKey InsertSignature{"Message", "InsertSignature", true};
inline constexpr cBoolKey InsertDateTime{"Message", "InsertDateTime", false};
inline constexpr cBoolKey InsertJewishDateTime{"Message", "InsertJewishDateTime", false};
inline constexpr cBoolKey SpellBeforeSend{"Message", "SpellBeforeSend", false};
inline constexpr cBoolKey ColorQuotedText{"Message", "ColorQuotedText", true};
inline constexpr cBoolKey IncrementSubject{"Message", "IncrementSubject", true};
inline constexpr cTextKey IntroLine{"Message", "IntroLine", " $FROM wrote on $DATE:"};
inline constexpr cTextKey ReplySubjectPrefix{"Message", "ReplySubjectPrefix", "Re: "};
inline constexpr cTextKey ForwardSubjectPrefix{"Message", "ForwardSubjectPrefix", "FW: "};
inline constexpr cTextKey QuoteChar{"Message", "QuoteChar", "> "};
inline constexpr cBoolKey QuoteReplies{"Message", "QuoteRepies", true};  // the stored key is spelled so
inline constexpr cBoolKey QuoteForwards{"Message", "QuoteForwards", true};
inline constexpr cIntKey ReplyAboveQuote{"Message", "ReplyAboveQuote", 0};
inline constexpr cBoolKey PreserveSenderCC{"Message", "PreserveSenderCC", false};

// [Sounds]
inline constexpr cTextKey NewMailSound{"Sounds", "NewMailSound", ""};
inline constexpr cTextKey MailSentSound{"Sounds", "MailSentSound", ""};
inline constexpr cTextKey MailErrorSound{"Sounds", "MailErrorSound", ""};

// [Logging]
inline constexpr cBoolKey LogPOP3{"Logging", "POP3", false};
inline constexpr cBoolKey LogSMTP{"Logging", "SMTP", false};
inline constexpr cBoolKey LogErrors{"Logging", "Errors", true};

// [Printing]
inline constexpr cBoolKey PrintUseCustomFont{"Printing", "UseCustomFont", false};
inline constexpr cTextKey PrintLeftMargin{"Printing", "LeftMargin", "1.00"};
inline constexpr cTextKey PrintRightMargin{"Printing", "RightMargin", "1.00"};
inline constexpr cTextKey PrintTopMargin{"Printing", "TopMargin", "1.00"};
inline constexpr cTextKey PrintBottomMargin{"Printing", "BottomMargin", "1.00"};

// [Browser]
inline constexpr cBoolKey BrowserUseCustom{"Browser", "UseCustom", false};
inline constexpr cTextKey BrowserPath{"Browser", "Path", ""};

// "RemotePictures.ini" in the Config folder: senders whose remote pictures
// are loaded without asking, one key per address (lower case) in section
// [Senders], value 1. A missing key (every sender by default) means remote
// pictures wait until the person asks for them in the message view.
inline constexpr const char* RemotePicturesFile = "RemotePictures.ini";
inline constexpr const char* RemotePicturesSenders = "Senders";

// [Signatures]
inline constexpr cTextKey DefaultSig{"Signatures", "DefaultSig", ""};

// [OptionsWindow]
inline constexpr cIntKey OptionsActivePage{"OptionsWindow", "ActivePage", 0};

// Font sections (keys of LoadFont/SaveFont).
inline constexpr const char* MainWindowFont = "MainWindowFont";
inline constexpr const char* MsgPreviewFont = "MsgPreviewFont";
inline constexpr const char* MsgCompFont = "MsgCompFont";
inline constexpr const char* PrintingFont = "PrintingFont";
inline constexpr const char* FontDefaultName = "Tahoma";
inline constexpr int FontDefaultSize = 8;

}  // namespace opt
