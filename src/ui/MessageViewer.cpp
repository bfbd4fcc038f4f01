/*
 * Shows one stored message in a window of its own, with a TfraMessage frame above a slim status
 * bar. The constructor makes every command a named QAction owned by the window, connects most of
 * them straight to the frame's slots, and places the same actions in the menus and the tool bar.
 * ShowMessageRef loads the message and keeps its reference for reply and forward. Reply, forward
 * and add-sender emit a signal when something listens, else fall back locally. On close, placement
 * and the attachment pane height are saved and the message is released; WA_DeleteOnClose then
 * destroys the window.
 */
#include "ui/MessageViewer.h"

#include "people/Contacts.h"
#include "ui/ContactDialogs.h"

#include "ui/AboutBox.h"
#include "ui/IconTheme.h"
#include "ui/LiteStatusBar.h"
#include "ui/MessageFrame.h"
#include "ui/Persistence.h"

#include "context/AppContext.h"
#include "base/IniFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QFrame>
#include <QMetaMethod>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }
}  // namespace

TfrmMessageViewer::TfrmMessageViewer(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmMessageViewer");
    // Closing deletes the window, so a pointer returned by OpenMessageViewer must not be used
    // after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Message Viewer");
    setWindowIcon(AppIcon());

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    msgViewer = new TfraMessage(central);
    lay->addWidget(msgViewer, 1);
    statusBar_ = new cLiteStatusBar(central);
    statusBar_->setFixedHeight(24);
    lay->addWidget(statusBar_);
    setCentralWidget(central);

    // Each action is also added to the window in Act, so its shortcut fires whenever the window is
    // active, not only through a menu or button.
    QAction* reply = Act("tbReply", "&Reply", QKeySequence("Ctrl+R"), "mail-reply-sender");
    QAction* forward = Act("tbForward", "&Forward", QKeySequence("Ctrl+F"), "mail-forward");
    QAction* copy = Act("tbCopy", "&Copy selection", QKeySequence("Ctrl+C"), "edit-copy");
    QAction* print = Act("tbPrint", "&Print", QKeySequence("Ctrl+P"), "document-print");
    // Checkable so that the toggled signal carries the on/off state the lambda below needs.
    QAction* full = Act("tbFullScreen", "&Full Screen", QKeySequence(Qt::Key_Return), "view-fullscreen");
    full->setCheckable(true);
    QAction* close = Act("tbClose", "&Close", QKeySequence(Qt::Key_Escape), "window-close");
    QAction* save = Act("mnuFile_Save", "&Save as...", QKeySequence("Ctrl+S"), "document-save-as");
    QAction* props = Act("mnuFile_Properties", "&Properties...", QKeySequence("Alt+Return"), "document-properties");
    // A null icon makes Act skip setting any icon.
    QAction* headers = Act("mnuMessage_ShowHeaders", "&Show Headers", QKeySequence("Ctrl+H"), nullptr);
    QAction* addSender = Act("mnuMessage_AddSenderToAddrBook", "&Add to address book", QKeySequence("Ctrl+B"),
                             "contact-new");
    // An empty key sequence makes Act set no shortcut.
    QAction* about = Act("mnuHelp_About", "&About...", QKeySequence(), "help-about");

    connect(reply, &QAction::triggered, this, [this] { Reply(false); });
    connect(forward, &QAction::triggered, this, [this] { Reply(true); });
    connect(copy, &QAction::triggered, msgViewer, &TfraMessage::CopySelection);
    connect(print, &QAction::triggered, msgViewer, &TfraMessage::PrintMessage);
    // On maximises and off restores; closeEvent skips saving placement while maximised.
    connect(full, &QAction::toggled, this, [this](bool on) { on ? showMaximized() : showNormal(); });
    connect(close, &QAction::triggered, this, &QWidget::close);
    connect(save, &QAction::triggered, msgViewer, &TfraMessage::SaveMessageAsText);
    connect(props, &QAction::triggered, msgViewer, &TfraMessage::ShowProperties);
    connect(headers, &QAction::triggered, msgViewer, &TfraMessage::ShowHeadersOnce);
    connect(addSender, &QAction::triggered, this, &TfrmMessageViewer::AddSender);
    connect(about, &QAction::triggered, this, [this] { ShowAboutBox(this); });

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(save);
    file->addAction(print);
    file->addSeparator();
    file->addAction(props);
    file->addSeparator();
    file->addAction(close);
    QMenu* message = menuBar()->addMenu("&Message");
    message->addAction(reply);
    message->addAction(forward);
    message->addSeparator();
    message->addAction(copy);
    message->addAction(headers);
    message->addAction(addSender);
    message->addSeparator();
    message->addAction(full);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(about);

    QToolBar* bar = addToolBar("Message");
    bar->setObjectName("tbMessageViewer");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addAction(reply);
    bar->addAction(forward);
    bar->addSeparator();
    bar->addAction(copy);
    bar->addAction(print);
    bar->addSeparator();
    bar->addAction(full);
    bar->addAction(close);

    msgViewer->LoadViewSettings();
    // The thin line under the tool bar belongs to the flat look, which the
    // main window keeps.
    msgViewer->TopLine()->setVisible(App().Options && App().Options->ReadBool("View", "FlatLook", true));
    // A default size that LoadPlacement then replaces when a placement is stored.
    resize(760, 560);
    LoadPlacement(this, "MessageViewer", false);
}

TfrmMessageViewer::~TfrmMessageViewer() = default;

// Creates a window-owned action; the object name is what Action() later finds it by.
QAction* TfrmMessageViewer::Act(const char* name, const QString& caption, const QKeySequence& key, const char* icon)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    if (icon) a->setIcon(ThemeIcon({icon}));
    addAction(a);
    return a;
}

// Looks the action up by object name, for example "tbPrint"; gives null when no child has that
// name.
QAction* TfrmMessageViewer::Action(const char* name) const { return findChild<QAction*>(name); }

bool TfrmMessageViewer::ShowMessageRef(const cFolderTree& tree, const std::string& messageRef)
{
    // Stored before loading, so MessageRef reports the attempted reference even when loading
    // fails.
    ref_ = messageRef;
    if (!msgViewer->ShowMessageRef(tree, messageRef)) return false;
    // The caption changes only after a successful load, when the frame holds the message.
    setWindowTitle(Q(msgViewer->Message()->Subject()));
    return true;
}

void TfrmMessageViewer::NotAvailable(const QString& what)
{
    QMessageBox::information(this, "Message Viewer", what + " is not available yet.");
}

// Both commands pass the stored reference as text; without any connected receiver the person sees
// a "not available yet" box instead.
void TfrmMessageViewer::Reply(bool forward)
{
    const QString ref = Q(ref_);
    if (forward) {
        if (isSignalConnected(QMetaMethod::fromSignal(&TfrmMessageViewer::ForwardRequested)))
            emit ForwardRequested(ref);
        else
            NotAvailable("The composition window");
    } else {
        if (isSignalConnected(QMetaMethod::fromSignal(&TfrmMessageViewer::ReplyRequested)))
            emit ReplyRequested(ref);
        else
            NotAvailable("The composition window");
    }
}

void TfrmMessageViewer::AddSender()
{
    // Does nothing when the frame holds no message.
    if (!msgViewer->HasMessage()) return;
    if (isSignalConnected(QMetaMethod::fromSignal(&TfrmMessageViewer::AddToAddressBookRequested)))
        emit AddToAddressBookRequested(Q(msgViewer->FromName()), Q(msgViewer->FromAddress()));
    else {
        // With no listener, the contact is built from the sender's name and address and offered in
        // the add dialog under kMainGroup.
        cContact c = ContactFromSender(msgViewer->FromName(), msgViewer->FromAddress());
        AddContactDialog(this, kMainGroup, c.Name, c.Email);
    }
}

void TfrmMessageViewer::closeEvent(QCloseEvent* e)
{
    // Skipped while maximised so that the maximised geometry does not overwrite the stored normal
    // placement.
    if (!isMaximized()) SavePlacement(this, "MessageViewer", false);
    msgViewer->SaveAttachPaneHeight();
    // Released after the pane height is saved, since that save reads the frame while it still
    // holds the message.
    msgViewer->ReleaseMessage();
    e->accept();
}

// Creates a top-level (parentless), non-modal window; it is deleted again and null returned when
// the message cannot be shown.
TfrmMessageViewer* OpenMessageViewer(const cFolderTree& tree, const std::string& messageRef)
{
    auto* w = new TfrmMessageViewer(nullptr);
    if (!w->ShowMessageRef(tree, messageRef)) {
        delete w;
        return nullptr;
    }
    w->show();
    return w;
}
