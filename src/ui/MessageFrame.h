#pragma once
// TfraMessage: the message view embedded in the main window and the viewer
// window: a header pane (subject, sender, recipients), the body, and the
// attachments below it. The frame keeps its own copy of the shown message.

#include "message/Message.h"

#include <QWidget>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;
class cFolderTree;
class cMessageBrowser;

// Whether opening a file could run something: programs, scripts, desktop
// entries, installers. why receives the reason for the person.
bool IsRunnableFile(const std::string& path, std::string& why);

class TfraMessage : public QWidget {
    Q_OBJECT
public:
    explicit TfraMessage(QWidget* parent = nullptr);
    ~TfraMessage() override;

    // Shows a copy of a full message.
    void ShowMessage(const cMessage& full);
    // Fetches the message (failures shown) and shows it; on failure the view
    // is cleared. False when nothing is shown.
    bool ShowMessageRef(const cFolderTree& tree, const std::string& messageRef);
    void ShowCurrentMessage();
    void Clear() { ClearView(); }
    void ClearView();
    void ReleaseMessage();
    void ReloadSettings() { LoadViewSettings(); }
    void LoadViewSettings();
    void ShowHeadersOnce();
    void SaveMessageAsText();
    bool SaveMessageAsTextTo(const std::string& path);
    // The file name offered for saving: the subject without \ / : * ? " < > |.
    QString SuggestedTextFileName() const;
    void PrintMessage();
    void ShowProperties();
    void ScrollBody(int pixels);
    void SaveAttachPaneHeight();

    bool HasMessage() const { return hasMessage_; }
    const cMessage* Message() const { return hasMessage_ ? msg_.get() : nullptr; }
    std::string Account() const;
    std::string FromName() const;
    std::string FromAddress() const;
    std::string From() const;
    QString SelectedText() const;
    void CopySelection();
    // "&Launch as hyperlink": the selected text as a link, when it is a web,
    // ftp or mail address.
    void LaunchSelection();

    // Attachments (index into the message's attachment list).
    int AttachmentCount() const;
    std::string AttachmentFullPath(int index) const;
    // Opens with the desktop unless the file could run something; then the
    // person is told why and offered "&Save as...".
    void OpenAttachment(int index);
    void SaveAttachmentAs(int index);
    // Copies the attachment to target, replacing a file there.
    static bool CopyAttachment(const std::string& source, const std::string& target);
    void OpenAttachmentsFolder(int index);

    // Parts, for the owning windows and tests.
    cMessageBrowser* Browser() const { return MsgViewer; }
    QListWidget* AttachmentList() const { return lstAttachments; }
    QFrame* HeaderPane() const { return pnlHeaders; }
    QFrame* TopLine() const { return bvlTopLine; }
    QLabel* SubjectLabel() const { return lblSubject; }
    QLabel* FromLabel() const { return lblFrom; }
    QLabel* ToLabel() const { return lblTo; }
    bool ShowsHtmlPart() const { return showingHtml_; }

signals:
    // A mailto link was clicked: its address and subject.
    void NewMessageRequested(const QString& address, const QString& subject);
    // Any other link (already handed to the browser launch).
    void LinkOpened(const QString& url);

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    void LinkClicked(const QUrl& url);
    void BodyMenu(const QPoint& pos);
    void AttachmentsMenu(const QPoint& pos);
    int SelectedAttachment() const;
    void FillAttachments();

    std::unique_ptr<cMessage> msg_;
    bool hasMessage_ = false;
    bool showingHtml_ = false;
    bool scanForLinks_ = true;
    bool showHtmlPart_ = true;
    bool completeHeaders_ = false;
    std::string single_, double_, signature_;

    QFrame* bvlTopLine = nullptr;
    QFrame* pnlHeaders = nullptr;
    QLabel* lblSubject_hdr = nullptr;
    QLabel* lblSubject = nullptr;
    QLabel* lblFrom_hdr = nullptr;
    QLabel* lblFrom = nullptr;
    QLabel* lblTo_hdr = nullptr;
    QLabel* lblTo = nullptr;
    QSplitter* AttachPaneSplitter = nullptr;
    cMessageBrowser* MsgViewer = nullptr;
    QListWidget* lstAttachments = nullptr;
    QMenu* popBody = nullptr;
    QMenu* popAttachments = nullptr;
    QFont baseFont_;
};
