#pragma once
// The find window: criterion rows (field, method, value) below a chosen node
// of the folder tree, searched by the find core on a thread of its own, so
// that the window stays responsive and results appear as they are found.
// At most one find window exists at a time.

#include "rules/FindMessages.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QAction;
class cFolderTree;
struct cFolderNode;
class cLiteStatusBar;

// One criterion row.
class TfraFindMessageField : public QWidget {
    Q_OBJECT
public:
    explicit TfraFindMessageField(QWidget* parent = nullptr);
    int Field() const;
    int Method() const;
    QString Text() const;
    double Date() const;  // the picked day

    QToolButton* btnClose;
    QComboBox* cboFields;
    QComboBox* cboSearchMethod;
    QLineEdit* edtCondition;
    QDateEdit* edtDateCondition;

signals:
    void CloseClicked(TfraFindMessageField* row);

private:
    void FieldChanged();
};

class TfrmFindMessage : public QWidget {
    Q_OBJECT
public:
    // locate selects a node in the main window's folder tree.
    using LocateFn = std::function<void(cFolderNode*)>;
    TfrmFindMessage(cFolderTree& tree, LocateFn locate);
    ~TfrmFindMessage() override;

    // The one find window: created when there is none, else brought forward.
    static TfrmFindMessage* ShowFindWindow(cFolderTree& tree, LocateFn locate);
    static TfrmFindMessage* Instance();

    TfraFindMessageField* AddCriteria();
    int RowCount() const;
    TfraFindMessageField* Row(int i) const;
    void SetSearchRoot(cFolderNode* node);
    bool Searching() const { return worker_.joinable() && !finished_; }

    void btnSearchClick();
    void btnStopClick();
    void OpenMessage();
    void OpenFolder();

    QTabWidget* pages;
    QLineEdit* edtSearchIn;
    QPushButton* btnBrowse;
    QCheckBox* chkSubfolders;
    QCheckBox* chkCaseSensitive;
    QCheckBox* chkUseWildcards;
    QTreeWidget* lstResults;
    QPushButton* btnAddCriteria;
    QPushButton* btnSearch;
    QPushButton* btnStop;
    QPushButton* btnClose;
    QAction* popOpenMessage;
    QAction* popOpenFolder;
    cLiteStatusBar* statusBar;

signals:
    void SearchFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SetStatus(const QString& text);
    void AddResult(const cFindResult& r);
    void Finish(const cFindSummary& summary);
    void StopWorker();
    void UpdatePopup();

    cFolderTree& tree_;
    LocateFn locate_;
    std::string rootPath_;  // node path of the search root; empty: the tree's root
    QVBoxLayout* rows_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool finished_ = true;
    std::shared_ptr<cMessageFinder> finder_;
};
