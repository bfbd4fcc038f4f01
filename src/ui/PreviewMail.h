#pragma once
// TfrmPreviewMail, "Previewing mail on account '...'": the messages waiting
// on an account's POP3 server as the preview task found them, with check
// marks; the checked ones can be downloaded or erased on the server. The
// window outlives its task: it hands on, with each number, the id (or size
// and header digest) it showed, so that a later session acts on a number
// only while it still holds that message.

#include "tasks/TaskHost.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmPreviewMail : public QWidget {
    Q_OBJECT
public:
    enum eColumn { clnCheckbox, clnSubject, clnAuthor, clnTo, clnDateTime, clnSize };

    explicit TfrmPreviewMail(const cPreviewMailData& data, QWidget* parent = nullptr);
    ~TfrmPreviewMail() override;

    const std::string& Account() const { return account_; }
    // The server numbers of the checked rows, from the last row to the first.
    std::vector<int> CheckedNumbers() const;
    int RowNumber(int row) const;  // server number of the row shown at row
    void ToggleRow(int row);

    void btnDownloadSelectedClick();
    void btnEraseSelectedClick();

    QLabel* lblStats = nullptr;
    QTreeWidget* lstMsgs = nullptr;
    QPushButton* btnDownloadSelected = nullptr;
    QPushButton* btnEraseSelected = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the checked rows out of the list (last row first).
    std::vector<cServerMessageRef> TakeCheckedRows();
    void BackToFront();

    std::string account_;
    std::map<int, cServerMessageRef> refs_;  // by server number
};

// Opens a preview window (non-modal, top-level, focused) for the data of a
// finished preview task; it deletes itself when closed.
TfrmPreviewMail* ShowPreviewWindow(const cPreviewMailData& data);
