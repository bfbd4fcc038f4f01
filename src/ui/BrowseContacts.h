#pragma once
// "Browse contacts": the recipient chooser of the composition window's
// address labels, the redirect dialog and the rule editor. Groups on the
// left; a group's contacts above the chosen recipients on the right.

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

class QListWidget;
class QPushButton;
class QSplitter;
class QTreeWidget;

// (name, address) pairs of a recipient text split at every "," outside
// double quotes.
std::vector<std::pair<std::string, std::string>> SplitRecipients(const std::string& text);
// "name <address>" (only the address when the name is empty), joined by ", ".
std::string JoinRecipients(const std::vector<std::pair<std::string, std::string>>& recipients);

class TfrmBrowseContacts : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBrowseContacts(const std::string& current, QWidget* parent = nullptr);
    std::string Result() const;
    QListWidget* lstGroups;
    QTreeWidget* lstContacts;
    QTreeWidget* lstDestination;
    QPushButton *btnAdd, *btnAddAll, *btnRemove, *btnRemoveAll, *btnOK;
    void done(int r) override;

private:
    void LoadContacts();
    void MoveToDestination(bool all);
    void UpdateOk();
    QSplitter *hsplit_, *vsplit_;
};

// The chosen recipients text in result; false when cancelled.
bool ChooseRecipients(QWidget* parent, const std::string& current, std::string& result);
