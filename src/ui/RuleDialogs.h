#pragma once
// The rule editor (one rule: its condition and every action) and the rules
// viewer (an account's incoming or outgoing rules, in the order they are
// tried), plus the rules made from a message or a contact.

#include "rules/Rule.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class cLiteStatusBar;
struct cMessage;

// The mailbox browser for copy and move destinations: the chosen mailbox's
// node path, or empty when cancelled. Without one the "..." buttons are off.
using cBrowseMailboxFn = std::function<std::string()>;

class TfrmRuleEditor : public QDialog {
    Q_OBJECT
public:
    // prefill: a condition text per field index (may be empty).
    TfrmRuleEditor(bool outgoing, const cRule& rule, std::vector<std::string> prefill, cBrowseMailboxFn browse,
                   QWidget* parent = nullptr);
    // The rule as the controls say.
    void StoreInto(cRule& rule) const;

    QLineEdit* edtTitle;
    QComboBox *cboField, *cboCondition;
    QLineEdit* edtCondition;
    QCheckBox *chkCopyToFolder, *chkMoveToFolder, *chkRedirectTo, *chkPlaySound, *chkAlert, *chkFlag;
    QLineEdit *edtCopyDestination, *edtMoveDestination, *edtRedirectDestination, *edtSoundFileName, *edtAlert;
    QPushButton *btnCopyDestination, *btnMoveDestination, *btnRedirectDestination, *btnSoundFile;
    QComboBox* cboFlagColor;
    QCheckBox *chkOpenInSeparateWindow, *chkPrint, *chkDontDelete, *chkDontDownload, *chkDeleteRightAway;
    QToolButton* btnWildcardHelp;
    QPushButton* btnOK;

private:
    void FieldSelected();
    void ColourFlagList();
    std::vector<std::string> prefill_;
    cBrowseMailboxFn browse_;
    bool conditionTyped_ = false;
};

// True when closed with OK; rule then holds the edited values.
bool EditRule(QWidget* parent, bool outgoing, cRule& rule, const std::vector<std::string>& prefill,
              cBrowseMailboxFn browse);

// The text the wildcard help shows.
extern const char kWildcardHelp[];

class TfrmRulesViewer : public QDialog {
    Q_OBJECT
public:
    TfrmRulesViewer(bool outgoing, const std::string& account, cBrowseMailboxFn browse, QWidget* parent = nullptr);
    QListWidget* lstRules;
    QPushButton *btnNew, *btnProperties, *btnDelete, *btnClose;
    cLiteStatusBar* StatusBar() const { return status_; }
    // How the viewer edits a rule: EditRule unless a test says otherwise.
    std::function<bool(cRule&)> Editor;
    void NewRule();
    void EditSelected();
    void DeleteSelected();
    void done(int r) override;

private:
    bool TitleTaken(const std::string& title, int except) const;
    bool outgoing_;
    std::string account_;
    cRuleList rules_;
    cLiteStatusBar* status_;
};

void ShowRulesViewer(QWidget* parent, bool outgoing, const std::string& account, cBrowseMailboxFn browse);

// The pre-fill texts of a rule made from a message: subject, sender, To,
// CC, two empty ones and the size.
std::vector<std::string> RulePrefillFromMessage(const cMessage& msg);
// The fresh rule and pre-fill texts of a rule made from a contact: author,
// "name <address>" (the address alone when the name is empty).
std::vector<std::string> RulePrefillFromContact(const std::string& name, const std::string& address);
// Edit, then save for the account with a unique name; true when saved.
bool CreateRuleFromMessage(QWidget* parent, const std::string& account, bool outgoing, const cMessage& msg,
                           cBrowseMailboxFn browse);
bool CreateRuleFromContact(QWidget* parent, const std::string& account, bool outgoing, const std::string& name,
                           const std::string& address, cBrowseMailboxFn browse);
