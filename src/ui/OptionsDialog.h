#pragma once
// TfrmOptions: the program-wide settings of "Options.ini" on pages chosen
// from a list on the left. Every control is bound to its key through
// cPropertyBag with the default the program itself uses for a missing key,
// so opening the dialog and pressing OK changes no setting in effect.

#include "ui/Persistence.h"
#include "ui/PropertyBag.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class cFolderNode;
class cFolderTree;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // addNode adds a folder or mailbox below a node of tree from the
    // common-inbox picker (see TfrmBrowseMailboxes); tree may be null, the
    // picker is then unavailable.
    using AddNodeFn = std::function<cFolderNode*(cFolderNode* selected, bool mailbox)>;
    explicit TfrmOptions(cFolderTree* tree = nullptr, AddNodeFn addNode = {}, QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // Asked on OK for every data folder whose box names another folder than
    // the one in use (key "Mail", "Contacts", "Temp" or "Attachments"; both
    // paths with "$APPDIR" replaced). False keeps the old folder. Accepts
    // everything unless set.
    std::function<bool(QWidget* parent, const std::string& key, const std::string& oldPath,
                       const std::string& newPath)>
        locationChangeHandler;

    // The file choosers' filters, in the order offered.
    static QStringList SoundFileFilters();
    static QStringList ProgramFileFilters();

    // The pages, in the order of the list.
    int PageCount() const;
    int ActivePage() const;
    void SetActivePage(int page);
    QString PageTitle(int page) const;
    QWidget* Page(int page) const;

    const cPropertyBag& Bag() const { return bag_; }

    void done(int r) override;

    // Controls, named as the settings they edit.
    // General
    QCheckBox* chkStartInTray = nullptr;
    QCheckBox* chkCheckMailUponOpen = nullptr;
    QCheckBox* chkSelectInboxOfDefaultAccount = nullptr;
    QCheckBox* chkVerifyDefClient = nullptr;
    QCheckBox* chkShowTrayIcon = nullptr;
    QCheckBox* chkMinToTray = nullptr;
    QCheckBox* chkSendUnsentMail = nullptr;
    QCheckBox* chkEmptyTrash = nullptr;
    QCheckBox* chkHangUpConnection = nullptr;
    // Mail handling
    QCheckBox* chkVerifyMail = nullptr;
    QLineEdit* edtVerifyMailInterval = nullptr;
    QCheckBox* chkSendUnsentAfterFetch = nullptr;
    QCheckBox* chkPromptEmptyTrash = nullptr;
    QCheckBox* chkSuppressErrors = nullptr;
    QCheckBox* chkHangUpAfterOp = nullptr;
    QCheckBox* chkWaitBeforeHangup = nullptr;
    QCheckBox* chkUseUniversalInbox = nullptr;
    QLineEdit* edtUniversalInbox = nullptr;
    QPushButton* btnUniversalInbox = nullptr;
    // Reading
    QCheckBox* chkMarkMsgRead = nullptr;
    QLineEdit* edtMarkMsgReadTimeout = nullptr;
    QCheckBox* chkUseHTMLPortion = nullptr;
    QCheckBox* chkScanForLinks = nullptr;
    QCheckBox* chkShowHeaders = nullptr;
    QComboBox* cboDoubleClickAction = nullptr;
    QCheckBox* chkShowFullName = nullptr;
    QComboBox* cboAccountColumnPolicy = nullptr;
    // Composing
    QCheckBox* chkAutoWrapMessage = nullptr;
    QLineEdit* edtWrapColumnSize = nullptr;
    QCheckBox* chkInsertDefSig = nullptr;
    QCheckBox* chkInsertDateTime = nullptr;
    QCheckBox* chkSpellCheckBeforeSend = nullptr;
    QCheckBox* chkColourQuotedText = nullptr;
    QCheckBox* chkIncrementSubject = nullptr;
    QCheckBox* chkAddAppID = nullptr;
    QLineEdit* edtIntroLine = nullptr;
    QLineEdit* edtReplyPrefix = nullptr;
    QLineEdit* edtForwardPrefix = nullptr;
    QLineEdit* edtMsgQuoteChar = nullptr;
    QCheckBox* chkQuoteReplies = nullptr;
    QCheckBox* chkQuoteForwards = nullptr;
    QComboBox* cboSignaturePosition = nullptr;
    // Colours and fonts
    QFrame* pnlSingleQuote = nullptr;
    QFrame* pnlDoubleQuote = nullptr;
    QFrame* pnlLinkColour = nullptr;
    QFrame* pnlMsgBackground = nullptr;
    QFrame* pnlHeaderBackground = nullptr;
    QFrame* SubjectHeaderColour = nullptr;
    QFrame* FromHeaderColour = nullptr;
    QFrame* MailToHeaderColour = nullptr;
    QLabel* lblMainWindowFont = nullptr;
    QLabel* lblMsgPreviewFont = nullptr;
    QLabel* lblMsgCompFont = nullptr;
    QPushButton* btnMainWindowFont = nullptr;
    QPushButton* btnMsgPreviewFont = nullptr;
    QPushButton* btnMsgCompFont = nullptr;
    // Attachments
    QComboBox* cboAttachOrganization = nullptr;
    QButtonGroup* grpDeleteAttachmentsBehavior = nullptr;
    QCheckBox* chkDontDeleteOutsideAttachsFolder = nullptr;
    // Sounds
    QLineEdit* edtNewMailSound = nullptr;
    QLineEdit* edtMailSentSound = nullptr;
    QLineEdit* edtMailErrorSound = nullptr;
    QPushButton* btnNewMailSound = nullptr;
    QPushButton* btnMailSentSound = nullptr;
    QPushButton* btnMailErrorSound = nullptr;
    // Printing
    QRadioButton* optUsePreviewFont = nullptr;
    QRadioButton* optUserCustomFont = nullptr;
    QLabel* lblPrintingFont = nullptr;
    QPushButton* btnPrintingFont = nullptr;
    QLineEdit* edtLeftMargin = nullptr;
    QLineEdit* edtRightMargin = nullptr;
    QLineEdit* edtTopMargin = nullptr;
    QLineEdit* edtBottomMargin = nullptr;
    // Locations
    QLineEdit* edtMail = nullptr;
    QLineEdit* edtContacts = nullptr;
    QLineEdit* edtTempFolder = nullptr;
    QLineEdit* edtAttachmentsFolder = nullptr;
    // Security and logging
    QCheckBox* chkPromptStartupPwd = nullptr;
    QLineEdit* edtStartupPwd = nullptr;
    QCheckBox* chkLogPOP3 = nullptr;
    QCheckBox* chkLogSMTP = nullptr;
    QCheckBox* chkLogErrors = nullptr;
    // Browser
    QCheckBox* chkUseCustomBrowser = nullptr;
    QLineEdit* edtCustomBrowser = nullptr;
    QPushButton* btnCustomBrowser = nullptr;

    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The fonts as they stand in the dialog.
    const cFontSetting& MainWindowFont() const { return fonts_[0]; }
    const cFontSetting& MsgPreviewFont() const { return fonts_[1]; }
    const cFontSetting& MsgCompFont() const { return fonts_[2]; }
    const cFontSetting& PrintingFont() const { return fonts_[3]; }
    void SetFont(int which, const QFont& font);

    // When set, file and folder choosers are handed here instead of being
    // shown: the function may select a file and accept() the chooser (tests
    // use it to read the filters and pick a file).
    std::function<void(QFileDialog&)> onFileDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildGeneralPage();
    void BuildMailPage();
    void BuildReadingPage();
    void BuildComposingPage();
    void BuildDisplayPage();
    void BuildAttachmentsPage();
    void BuildSoundsPage();
    void BuildPrintingPage();
    void BuildLocationsPage();
    void BuildSecurityPage();
    void BuildBrowserPage();
    QWidget* AddPage(const QString& title);

    void BindControls();
    void btnOKClick();
    void ChooseColour(QFrame* panel);
    void ChooseFont(int which);
    void ChooseSound(QLineEdit* edit);
    void ChooseFolder(QLineEdit* edit);
    void ChooseBrowser();
    void ChooseUniversalInbox();
    bool RunFileDialog(QFileDialog& dialog, QString& chosen);
    void ApplyLocationChanges();

    cFolderTree* tree_;
    AddNodeFn addNode_;
    cPropertyBag bag_;
    QListWidget* lstPages_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* currentPage_ = nullptr;  // the page the Build* functions fill
    std::array<cFontSetting, 4> fonts_;
    std::array<QLabel*, 4> fontLabels_{};
    // The four location boxes with their keys and what they showed at first.
    struct cLocationBox {
        const char* Key;
        QLineEdit* Edit;
        QString Loaded;
    };
    std::array<cLocationBox, 4> locations_{};
};
