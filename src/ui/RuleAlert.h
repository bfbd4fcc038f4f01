#pragma once
// TfrmRuleAlert, the window a rule opens to point at a message it filed, and
// the ui's side of the rule actions: viewer windows, alerts, sounds and
// printing.

#include "message/Message.h"
#include "rules/RuleEngine.h"

#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class cFolderTree;
struct cFolderNode;

class TfrmRuleAlert : public QWidget {
    Q_OBJECT
public:
    // selectNode shows a mailbox in the main window's tree (may be empty).
    TfrmRuleAlert(const cFolderTree& tree, const cMessage& msg, const std::string& alertText,
                  const std::string& messageRef, cFolderNode* mailbox,
                  std::function<void(cFolderNode*)> selectNode);

    QLabel* SubjectLabel() const { return lblSubject; }
    QLabel* FromLabel() const { return lblFrom; }
    QLabel* ToLabel() const { return lblTo; }
    QLabel* DateLabel() const { return lblDate; }
    QLabel* StoredInLabel() const { return lblStoredIn; }
    QLabel* AlertTextLabel() const { return lblAlertText; }
    QPushButton* btnOpenFolder = nullptr;
    QPushButton* btnOpenMessage = nullptr;
    QPushButton* btnClose = nullptr;

    void OpenFolder();
    void OpenMessage();

private:
    const cFolderTree& tree_;
    std::string ref_;
    std::string mailboxPath_;
    std::function<void(cFolderNode*)> selectNode_;
    QLabel* lblSubject;
    QLabel* lblFrom;
    QLabel* lblTo;
    QLabel* lblDate;
    QLabel* lblStoredIn;
    QLabel* lblAlertText;
};

// The rule actions that need windows, sounds or a printer.
class cUiRuleActionsHost : public cRuleActionsHost {
public:
    using cChanged = std::function<void(cFolderNode*, const cMessage&, bool)>;
    using cSelect = std::function<void(cFolderNode*)>;
    cUiRuleActionsHost(const cFolderTree& tree, cChanged changed = {}, cSelect selectNode = {});

    const cFolderTree& Tree() override { return tree_; }
    void MailboxChanged(cFolderNode* mailbox, const cMessage& header, bool added) override;
    void PlaySound(const std::string& fileName) override;
    void OpenViewer(const std::string& messageRef) override;
    void ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                       cFolderNode* mailbox) override;
    void PrintMessage(const cMessage& msg) override;

    // The last alert window opened (for tests).
    TfrmRuleAlert* LastAlert() const { return lastAlert_; }

private:
    const cFolderTree& tree_;
    cChanged changed_;
    cSelect select_;
    TfrmRuleAlert* lastAlert_ = nullptr;
};

// Prints a message without asking: to the default printer, or, when the
// machine has none, to a PDF file in the documents folder. The file or
// printer name is returned (empty: nothing printed).
std::string PrintMessageUnattended(const cMessage& msg);
