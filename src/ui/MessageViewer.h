#pragma once
// TfrmMessageViewer: one stored message in a window of its own, with reply,
// forward, copy, print, full screen, save, properties and headers commands.

#include <QMainWindow>
#include <string>

class QAction;
class TfraMessage;
class cFolderTree;
class cLiteStatusBar;

class TfrmMessageViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMessageViewer(QWidget* parent = nullptr);
    ~TfrmMessageViewer() override;

    // Shows the message; the caption becomes its subject.
    bool ShowMessageRef(const cFolderTree& tree, const std::string& messageRef);
    const std::string& MessageRef() const { return ref_; }
    TfraMessage* Frame() const { return msgViewer; }
    QAction* Action(const char* name) const;

signals:
    // Composition and the address book are the main window's to open.
    void ReplyRequested(const QString& messageRef);
    void ForwardRequested(const QString& messageRef);
    void AddToAddressBookRequested(const QString& name, const QString& address);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QAction* Act(const char* name, const QString& caption, const QKeySequence& key, const char* icon);
    void Reply(bool forward);
    void AddSender();
    void NotAvailable(const QString& what);

    std::string ref_;
    TfraMessage* msgViewer = nullptr;
    cLiteStatusBar* statusBar_ = nullptr;
};

// Opens a new viewer window for a stored message (not modal). Null when the
// message could not be fetched.
TfrmMessageViewer* OpenMessageViewer(const cFolderTree& tree, const std::string& messageRef);
