#pragma once
// TfrmCompose: the window in which a message is written. The text it starts
// with, the checks and the storing are the composition core's
// (people/Composition.h); the window shows a draft, lets it be edited and
// hands it back.
#include "people/Composition.h"

#include <QHash>
#include <QMainWindow>
#include <QTextCharFormat>
#include <QTimer>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QTextEdit;
class QToolBar;
class QWidget;
class cLiteStatusBar;
class cSpellChecker;
class cSpellHighlighter;

class TfrmCompose : public QMainWindow {
    Q_OBJECT

public:
    // tree: the folder tree the message is stored in (the main window's).
    explicit TfrmCompose(cFolderTree& tree, QWidget* parent = nullptr);
    ~TfrmCompose() override;

    // Shows draft in the fields and the editor; the window is then unmodified.
    void LoadDraft(const cComposeDraft& draft);
    // The fields and the editor as a draft (stored place and reply reference kept).
    cComposeDraft& CurrentDraft();
    const cComposeOptions& Options() const { return options_; }
    bool HasAccounts() const;

    // Store in target; move a stored copy there; then send at once. The
    // window stays open; true when the message was stored.
    bool SaveComposed(eSpecial target, bool move, bool sendNow);
    void SendNow();
    void SendLater();
    void FinishLater();
    void Save();

    void SelectAccount(const std::string& account);
    std::string SelectedAccount() const;
    void AddAttachment(const QString& path);
    void RemoveSelectedAttachments();
    QStringList AttachmentPaths() const;
    void AppendSignature(const QString& name, bool keepCaret);
    void AppendLines(const QStringList& lines, eTextTone tone = eTextTone::Normal);
    void PasteQuoted();
    void Rewrap();
    void SetPriority(int priority);
    int Priority() const { return priority_; }
    void RunSpellCheck(bool endMessage);
    void SetLiveSpelling(bool on);
    void RebuildSignatureMenu();
    // The editor's lines (a final line break adds no line).
    QStringList EditorLines() const;
    bool IsModified() const { return modified_; }
    void SetModified(bool on);
    void UpdateEditorStatus();
    void UpdateLockIndicators();

    QAction* Action(const QString& name) const { return actions_.value(name); }
    QTextEdit* Editor() const { return RichEdit; }
    cLiteStatusBar* StatusBar() const { return statusBar_; }
    QMenu* SignatureMenu() const { return popSignatures; }
    QListWidget* Attachments() const { return lstAttachments; }
    QTimer* CompletionTimer() { return &tmrComplete; }
    cSpellChecker* SpellChecker() const { return speller_.get(); }
    cSpellHighlighter* Highlighter() const { return highlighter_; }
    // Where a click on a recipient label asks for recipients; null: a plain
    // input dialog. Returns false when cancelled.
    using cRecipientChooser = std::function<bool(QWidget* parent, QString& recipients)>;
    static void SetRecipientChooser(cRecipientChooser chooser);

signals:
    // A mailbox of the tree gained or lost a message through this window.
    void MailboxChanged(cFolderNode* node);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ComposeWindow.cpp
    void BuildLayout();
    void LoadSettings();
    void SaveSettings();
    void AccountChosen();
    void UpdateCaption();
    QTextCharFormat ToneFormat(eTextTone tone) const;
    // ComposeCommands.cpp
    QAction* Act(const QString& name, const QString& caption, const QKeySequence& key, std::function<void()> handler,
                 const QIcon& icon = {});
    QAction* Check(const QString& name, const QString& caption, std::function<void()> handler);
    void CreateActions();
    void CreateMenus();
    void InsertTextFile();
    void InsertAttachment();
    void InsertDate(int kind);
    void ManageSignatures();
    void SpellSettings();
    void ApplyViewChecks();
    void ShowEditorMenu(const QPoint& pos);
    // ComposeAddresses.cpp
    void SetupAddressField(QLabel* label, QLineEdit* field);
    void AddressKeyReleased(QKeyEvent* event);
    void CompleteFocusedAddress();
    void ChooseRecipientsFor(QLineEdit* field);
    void ShowContactMenu(QLineEdit* field, const QPoint& globalPos);

    cFolderTree& tree_;
    cComposeOptions options_;
    cComposeDraft draft_;
    bool modified_ = false;
    bool loading_ = false;
    bool overwrite_ = false;
    int priority_ = prNormal;
    QColor quote1_, quote2_, signature_;
    QByteArray loadedToolbarState_;
    std::vector<std::string> autoComplete_;
    QTimer tmrComplete;
    std::unique_ptr<cSpellChecker> speller_;
    cSpellHighlighter* highlighter_ = nullptr;
    QHash<QString, QAction*> actions_;

    QWidget *rowFrom = nullptr, *rowCC = nullptr, *rowBCC = nullptr;
    QLineEdit *edtFrom = nullptr, *edtTo = nullptr, *edtCC = nullptr, *edtBCC = nullptr, *edtSubject = nullptr;
    QLabel *lblTo = nullptr, *lblCC = nullptr, *lblBCC = nullptr, *lblSubject = nullptr;
    QComboBox* cboServers = nullptr;
    QComboBox* tbPriority = nullptr;
    QTextEdit* RichEdit = nullptr;
    QSplitter* Splitter = nullptr;
    QListWidget* lstAttachments = nullptr;
    QToolBar* toolBar_ = nullptr;
    cLiteStatusBar* statusBar_ = nullptr;
    QMenu *popEditor = nullptr, *popSignatures = nullptr, *popAttachment = nullptr;
    QString panelTexts_[5];
};

// Lets the person choose recipients starting from recipients (the labels of
// the address fields and the redirect dialog's "..." button). Through the
// chooser set on TfrmCompose, else a plain input dialog; false: cancelled.
bool PickRecipients(QWidget* parent, QString& recipients);
