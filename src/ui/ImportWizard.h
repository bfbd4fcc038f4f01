#pragma once
// TfrmImport: the import wizard. It brings the mail, address book and
// signatures of an earlier installation, or the mail of an Outlook Express
// store, into this installation. It runs as the program's only window (the
// program is started with "-import" for it), so nothing else holds a
// mailbox while it writes.
//
// The import runs in the main thread, which owns the mailboxes; the window
// stays responsive because every progress report lets pending events run.
// "&Exit" during an import asks, and stops it between two messages.

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

class TfrmImport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImport(QWidget* parent = nullptr);

    // Adds one entry to the log, after a separator line when the log is not
    // empty; an error is also shown in a message box.
    void LogMessage(const std::string& text, bool isError = false);
    bool ImportPerformed() const { return performed_; }
    bool Importing() const { return running_; }

    // Controls, for tests.
    QTabWidget* pgcPages = nullptr;
    QWidget* tsEarlier = nullptr;
    QWidget* tsOutlookExpress = nullptr;
    QWidget* tsProgress = nullptr;
    QLineEdit* edtSourceFolder = nullptr;
    QPushButton* btnSourceFolder = nullptr;
    QCheckBox* chkMail = nullptr;
    QCheckBox* chkAddressBook = nullptr;
    QCheckBox* chkSignatures = nullptr;
    QRadioButton* radMoveAttachments = nullptr;
    QRadioButton* radCopyAttachments = nullptr;
    QComboBox* cboAccounts = nullptr;
    QRadioButton* chkDefaultOEFolder = nullptr;
    QLineEdit* edtDefaultOEFolder = nullptr;
    QRadioButton* chkCustomOEFolder = nullptr;
    QLineEdit* edtCustomOEFolder = nullptr;
    QPushButton* btnCustomOEFolder = nullptr;
    QLabel* lblProgressStatus = nullptr;
    QProgressBar* PB = nullptr;
    QPlainTextEdit* memProgressMsgs = nullptr;
    QPushButton* btnBegin = nullptr;
    QPushButton* btnExit = nullptr;

public slots:
    void btnBeginClick();
    void btnExitClick();
    // Esc and the window's close button go through "&Exit" too.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* CreateEarlierPage();
    QWidget* CreateOutlookExpressPage();
    QWidget* CreateProgressPage();
    void UpdateBegin();
    void ChooseFolder(QLineEdit* edit);
    void SetStatus(const std::string& text);
    void SetProgress(int64_t position, int64_t maximum);
    // Lets the window repaint and answer clicks; at most every few
    // milliseconds unless forced.
    void Pump(bool force);
    void RunEarlier();
    void RunOutlookExpress();
    // Asks whether to stop the running import; true when it will stop.
    bool AskStop();

    bool performed_ = false;
    bool running_ = false;
    bool stopRequested_ = false;
    bool closeAfterRun_ = false;
    qint64 lastPump_ = 0;
};

// The password of a protected record file of an earlier installation: the
// mailbox password prompt, and at most 255 characters of what is typed;
// nothing when cancelled.
std::optional<std::string> AskRecordFilePassword(const std::string& recordFile);
