#pragma once
// TfraMessage: the message view embedded in the main window and the viewer
// window: a header pane (subject, sender, recipients), the body, and the
// attachments below it. The frame keeps its own copy of the shown message.

#include "message/Message.h"
#include "message/TextToHtml.h"

#include <QHash>
#include <QImage>
#include <QWidget>
#include <memory>
#include <functional>
#include <string>

class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSplitter;
class cFolderTree;
class cMessageBrowser;
class cRemotePictureLoader;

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
    // "Save message as": as text, or as the raw message (.eml).
    void SaveMessageAsText();
    // Header lines, an empty line and the body's text (the text of the HTML
    // part when the plain body is empty).
    bool SaveMessageAsTextTo(const std::string& path);
    // Header lines, an empty line and the body as stored (the HTML part for
    // a message that is HTML only).
    bool SaveMessageAsRawTo(const std::string& path);
    // The body's text as saved: the plain body, or the HTML part's text.
    QString BodyText() const;
    // The file name offered for saving: the subject without \ / : * ? " < > |.
    QString SuggestedTextFileName() const;
    void PrintMessage();
    void ShowProperties();
    void ScrollBody(int pixels);
    void SaveAttachPaneHeight();

    // Remote pictures: fetched for the shown message only when asked (the
    // bar above the body), or at once for a sender the person chose.
    void LoadRemotePictures();
    void AlwaysLoadRemotePictures();
    QFrame* RemotePicturesBar() const { return pnlRemotePictures; }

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
    // Asks where to save (ChooseSaveTarget) and copies the file there; a
    // failed copy is reported.
    void SaveAttachmentAs(int index);
    // What "Save as" proposes: the attachment's own name (without the
    // number that kept it unique among the stored attachments), with an
    // extension from its content when it has none, in the folder last saved
    // to or else the person's Downloads folder.
    QString SuggestedSavePath(int index) const;
    // The save dialog, given the suggestion; empty when cancelled. Replaced
    // by tests.
    std::function<QString(const QString& suggestion)> ChooseSaveTarget;
    // Copies the attachment to target, replacing a file there. A new file
    // gets the permissions the person's umask gives, as any file they save.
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
    // A web or ftp link (already handed to the browser launch).
    void LinkOpened(const QString& url);
    // A link of any other kind: shown, never opened.
    void LinkRefused(const QString& url);
    // The remote pictures asked for have arrived (or failed) and are shown.
    void RemotePicturesLoaded();

protected:
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void LinkClicked(const QUrl& url);
    void BodyMenu(const QPoint& pos);
    void AttachmentsMenu(const QPoint& pos);
    int SelectedAttachment() const;
    void FillAttachments();
    void LoadBody();
    void UpdatePicturesBar();
    void PicturesFinished();
    void ArrangePicturesBar(bool wide);

    std::unique_ptr<cMessage> msg_;
    // The body lines as stored, before wrapping or headers changed the copy.
    cLineList storedBody_;
    QString content_;
    bool contentIsHtml_ = false;
    QHash<QString, QImage> remoteImages_;
    bool picturesRequested_ = false;
    cRemotePictureLoader* pictureLoader_ = nullptr;
    bool hasMessage_ = false;
    bool showingHtml_ = false;
    bool scanForLinks_ = true;
    bool showHtmlPart_ = true;
    bool completeHeaders_ = false;
    cRenderSettings render_;  // how a plain body is shown

    QFrame* bvlTopLine = nullptr;
    QFrame* pnlHeaders = nullptr;
    QLabel* lblSubject_hdr = nullptr;
    QLabel* lblSubject = nullptr;
    QLabel* lblFrom_hdr = nullptr;
    QLabel* lblFrom = nullptr;
    QLabel* lblTo_hdr = nullptr;
    QLabel* lblTo = nullptr;
    QFrame* pnlRemotePictures = nullptr;
    QGridLayout* barGrid_ = nullptr;
    QLabel* barIcon_ = nullptr;
    bool barWide_ = true;
    QLabel* lblRemotePictures = nullptr;
    QPushButton* btnLoadPictures = nullptr;
    QPushButton* btnAlwaysLoadPictures = nullptr;
    QSplitter* AttachPaneSplitter = nullptr;
    cMessageBrowser* MsgViewer = nullptr;
    QListWidget* lstAttachments = nullptr;
    QMenu* popBody = nullptr;
    QMenu* popAttachments = nullptr;
    QFont baseFont_;
};
