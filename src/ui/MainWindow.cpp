/*
 * Builds and runs the main mail window, TfrmMain. The constructor creates its named actions,
 * panes, menus, status bar and tray in a fixed order, then loads the folder tree, view settings
 * and contact groups. Every command is a QAction stored under its object name in actions_, and the
 * menus, tool bar and pop-ups are assembled from those names, so an action must exist before
 * CreateMenus looks it up. Handlers run inside Guard, which turns an escaping exception into an
 * error message. View settings are read from the options on start and written back in closeEvent,
 * which also stops the timers and releases the open mailbox.
 */
#include "ui/MainWindow.h"

#include "people/Composition.h"
#include "people/Contacts.h"
#include "ui/MainWindowParts.h"

#include "tasks/TaskFetchMail.h"
#include "tasks/TaskPreviewMail.h"
#include "tasks/TaskQueue.h"
#include "tasks/TaskSendMail.h"
#include "store/MailboxRepair.h"
#include "store/MessageTransfer.h"
#include "ui/FindMessage.h"
#include "people/Contacts.h"
#include "ui/ContactEvents.h"
#include "ui/MainWindowContacts.h"
#include "ui/MessageViewer.h"
#include "ui/QtTaskHost.h"

#include "context/AppContext.h"
#include "app/DesktopIntegration.h"
#include "context/Options.h"
#include "app/Startup.h"
#include "app/SystemInfo.h"
#include "base/TextUtils.h"
#include "people/Contacts.h"
#include "context/UserInterface.h"
#include "platform/DialUp.h"
#include "base/Files.h"
#include "platform/InstanceChannel.h"
#include "platform/Trash.h"
#include "store/AccountFiles.h"
#include "store/Maintenance.h"
#include "ui/AboutBox.h"
#include "ui/AccountDialog.h"
#include "ui/BrowseMailboxesDialog.h"
#include "ui/FolderTreeModel.h"
#include "ui/FolderTreeView.h"
#include "ui/MessageListView.h"
#include "ui/IconTheme.h"
#include "ui/LiteStatusBar.h"
#include "ui/MessageFrame.h"
#include "ui/MessageListModel.h"
#include "ui/Persistence.h"
#include "ui/PlainText.h"
#include "ui/SignatureWindows.h"
#include "ui/ToolbarCustomiser.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <sys/stat.h>

// The window's small helpers (Q, S, Ini, its section names) read
// unqualified in the files that define its members, and only there.
using namespace mainwindow;

namespace {

// What the send commands say when no account has anything in "Unsent".
const char* const kNothingToSend = "There are no unsent messages to send";
// How long a status text stays before the panel empties.
constexpr int kStatusTextSeconds = 60;

// The window MainWindow() returns: set by the constructor and cleared by the destructor only while
// it still points to that window.
TfrmMain* g_main = nullptr;

QIcon StatusPicture(const char* a, const char* b, const char* c) { return ThemeIcon({a, b, c}); }

// The tray picture of a state: the program picture with a small badge.
QIcon TrayPicture(int state)
{
    QIcon base = AppIcon();
    if (state == 0) return base;
    QPixmap pm = base.pixmap(32, 32);
    // When the icon has no 32-pixel picture, a transparent canvas is used so that at least the
    // badge shows.
    if (pm.isNull()) {
        pm = QPixmap(32, 32);
        pm.fill(Qt::transparent);
    }
    QPainter p(&pm);
    QIcon badge = state == 1 ? ThemeIcon({"view-refresh", "emblem-synchronizing", "process-working"})
                  : state == 2 ? ThemeIcon({"mail-unread", "mail-mark-unread", "emblem-new"})
                               : ThemeIcon({"dialog-error", "emblem-important", "error"});
    // The 18x18 badge at (14,14) ends at 32 on both axes, so it fills the lower right corner of
    // the 32x32 picture.
    badge.paint(&p, QRect(14, 14, 18, 18));
    return QIcon(pm);
}

}  // namespace

// Null before the window is built and after it is destroyed; callers must check.
TfrmMain* MainWindow() { return g_main; }

// ---------------------------------------------------------------- creation

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    // Set before any setup step runs, so MainWindow() already returns this window during
    // construction.
    g_main = this;
    setObjectName("frmMain");
    setWindowTitle(kRootCaption);
    setWindowIcon(AppIcon());
    // A sensible first size: most of a laptop screen, never more than the screen.
    QSize avail = screen() ? screen()->availableGeometry().size() : QSize(1280, 800);
    // Capped at 1100x720 and at nine tenths of the free screen: 1920x1080 gives 1100x720, and
    // 1024x600 gives 921x540.
    resize(std::min(1100, avail.width() * 9 / 10), std::min(720, avail.height() * 9 / 10));

    tmrMarkRead.setObjectName("tmrMarkRead");
    tmrCheckMail.setObjectName("tmrCheckMail");
    // Both timers run their work through Guard, so an exception in a timed step shows an error
    // instead of leaving the event loop.
    connect(&tmrMarkRead, &QTimer::timeout, this, [this] { Guard([this] { MarkReadTimerFired(); }); });
    connect(&tmrCheckMail, &QTimer::timeout, this, [this] { Guard([this] { CheckMailOnAllAccounts(false); }); });

    // Actions come first because CreateMenus, the tool bar and the pane handlers look them up by
    // name; CreatePanes must precede CreateStatusBar, which places centralStack_ in the central
    // widget.
    CreateActions();
    InstallComposeHandler();
    CreatePanes();
    CreateMenus();
    CreateStatusBar();  // step 1
    CreateTray();
    // Parented to the window, so Qt deletes it with the window; it gets the tool bar, the menu bar
    // and the tool bar layout file.
    new cToolbarCustomiser(this, mainToolBar_, menuBar_, Q(App().Loc.MainToolbarFile));

    // step 3: statistics, tree, side bar (before the settings that name
    // columns and the side-bar page)
    tree_.LoadMailboxStats();
    tree_.BuildFolderTree();
    // Recorded once here from the account list.
    hasAccounts_ = !ListAccounts().empty();
    folderModel_ = new cFolderTreeModel(&tree_, this);
    lstFolders->setModel(folderModel_);
    // The name column stretches and the two count columns keep a fixed, interactive width.
    lstFolders->header()->setStretchLastSection(false);
    lstFolders->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Counts need a few digits only; the names get the rest of the pane.
    int digits = lstFolders->fontMetrics().horizontalAdvance(" 00000 ");
    for (int c : {1, 2}) {
        lstFolders->header()->setSectionResizeMode(c, QHeaderView::Interactive);
        // Each count column is as wide as the text " 00000 " in the tree's font, but at least 30
        // pixels.
        lstFolders->header()->resizeSection(c, std::max(30, digits));
    }
    // The handler is gated by folderHandlerAttached_, which closeEvent clears so that selection
    // changes during shutdown do not load a mailbox.
    connect(lstFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (folderHandlerAttached_) Guard([this] { FolderSelectionChanged(); });
    });
    // Index (0,0) is the root; collapsing it is undone in CreatePanes.
    lstFolders->expand(folderModel_->index(0, 0));
    // Every folder above a mailbox with unread messages is expanded, so the unread counts are
    // visible at start: an unread Inbox under an account opens that account's branch.
    for (cFolderNode* n : tree_.AllNodes())
        if (n->Info.NodeKind == nkMailbox && n->Info.Unread > 0)
            for (cFolderNode* p = n->Parent; p; p = p->Parent) lstFolders->expand(folderModel_->IndexOf(p));
    RebuildSideBar();

    InstallTaskHost();
    // View settings come after the folder model and its columns exist, because they restore column
    // layouts and pane states on them.
    LoadViewSettings();  // step 2
    LoadContactGroups(); // step 5
    FollowContactEvents(*this);
    // After LoadContactGroups, because the tray menu lists the groups from cboContactGroups.
    RebuildTrayMenu();   // step 7
    // Starts idle, which clears the working picture in status panel 0.
    SetTasksRunning(false);
    UpdateFolderCommands();
    UpdateMessageCommands();
}

TfrmMain::~TfrmMain()
{
    // The task host is removed only when one is installed, and the open mailbox is dereferenced.
    if (QtTaskHost()) RemoveQtTaskHost();
    if (currentMailbox_) DereferenceMailbox(currentMailbox_);
    // Only the registered window clears g_main and the compose handler, so a window that has since
    // replaced it keeps its own.
    if (g_main == this) {
        g_main = nullptr;
        SetComposeHandler({});
    }
}

// Runs fn and reports any exception, standard or not, through HandleUnhandledError without
// rethrowing, so no exception reaches Qt's event loop from a wrapped handler.
void TfrmMain::Guard(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        HandleUnhandledError(e.what());
    } catch (...) {
        HandleUnhandledError("unknown error");
    }
}

void TfrmMain::HandleUnhandledError(const std::string& what)
{
    std::string quoted = what;
    // Single quotes inside the text are doubled, so the quotes around it stay unambiguous: can't
    // becomes can''t.
    ReplaceAll(quoted, "'", "''");
    std::string text = "An unhandled error has occured: '" + quoted + "'";
    UI().ShowMessage(text, "Error", eIcon::Error);
    // The log gets the unquoted text.
    LogUnhandledError(what);  // the log line carries the same text
}

void TfrmMain::NotAvailable(const QString& what)
{
    UI().ShowMessage(S(what) + " is not available yet.", "Quillmoor", eIcon::Information);
}

// Creates an action owned by the window, named by its lookup key; the key, the caption, the
// shortcut and the icon are optional apart from the name.
QAction* TfrmMain::Act(const QString& name, const QString& caption, const QKeySequence& key,
                       std::function<void()> handler, const QIcon& icon)
{
    auto* a = new QAction(icon, caption, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    // WindowShortcut lets the key work wherever the focus is inside this window, not only in the
    // menu that holds the action.
    a->setShortcutContext(Qt::WindowShortcut);
    a->setIconVisibleInMenu(true);
    QString tip = caption;
    // The tooltip is the caption without mnemonic marks: "&New message" shows as "New message".
    tip.remove('&');
    a->setToolTip(tip);
    // An empty handler gets no connection, so the action only toggles or does nothing.
    if (handler) connect(a, &QAction::triggered, this, [this, handler] { Guard(handler); });
    // Adding the action to the window keeps its shortcut active even when it sits in no visible
    // menu or tool bar.
    addAction(a);
    actions_.insert(name, a);
    return a;
}

// Qt changes the checked state before emitting triggered, so the handler already reads the new
// state through Checked.
QAction* TfrmMain::Check(const QString& name, const QString& caption, const QKeySequence& key,
                         std::function<void()> handler)
{
    QAction* a = Act(name, caption, key, std::move(handler));
    a->setCheckable(true);
    return a;
}

// An unknown name reads as unchecked.
bool TfrmMain::Checked(const char* name) const
{
    QAction* a = actions_.value(name);
    return a && a->isChecked();
}

// trigger() flips a checkable action and runs its handler, as a person's click would;
// LoadViewSettings uses it to move an action away from its default state. Unknown names are
// ignored.
void TfrmMain::Click(const char* name)
{
    if (QAction* a = actions_.value(name)) a->trigger();
}

void TfrmMain::CreateActions()
{
    // Rule destinations are picked among the mailboxes of this window's tree.
    cBrowseMailboxFn browse = [this]() -> std::string {
        cFolderNode* n = BrowseMailboxes(this, tree_, 1, nullptr,
                                         [this](cFolderNode* s, bool mailbox) { return AddNodeBelow(s, mailbox); });
        return n ? NodePath(n) : std::string();
    };
    // Message
    Act("tbNewMessage", "&New message", QKeySequence("Ctrl+N"), [this] { ComposeNew(0); }, ThemeIcon({"mail-message-new", "document-new"}));
    Act("tbReplyToMessage", "&Reply", QKeySequence("Ctrl+R"), [this] { ReplyCommand(false, 0); }, ThemeIcon({"mail-reply-sender", "mail-reply"}));
    Act("popMsgs_ReplyQuoted", "Reply &quoted", QKeySequence("Ctrl+Q"), [this] { ReplyCommand(false, cfForceQuote); });
    Act("popMsg_ReplyAll", "Reply &all", QKeySequence("Ctrl+Shift+A"), [this] { ReplyCommand(false, cfReplyToAll); }, ThemeIcon({"mail-reply-all"}));
    Act("mnuMsg_WithSelectionOnly", "Reply with &selection only", QKeySequence("Ctrl+Shift+S"),
        [this] { ReplyCommand(false, cfQuoteGivenLines); });
    Act("tbForwardMessage", "&Forward", QKeySequence("Ctrl+F"), [this] { ReplyCommand(true, 0); }, ThemeIcon({"mail-forward"}));
    Act("popMsgs_ContinueEditing", "Continue Editing", {}, [this] { ContinueEditingCommand(false); }, ThemeIcon({"document-edit"}));
    Act("popMsgs_EditAsNew", "&Edit message as new", QKeySequence("Ctrl+S"), [this] { ContinueEditingCommand(true); });
    Act("popMsgs_SendNow", "&Send now", {}, [this] { SendSelectedNow(); }, ThemeIcon({"mail-send"}));
    Act("mnuMessage_OpenInWindow", "&Open in new window", QKeySequence("Ctrl+Return"), [this] { OpenFocusedInViewer(); },
        ThemeIcon({"window-new", "document-open"}));
    Act("mnuMessage_Redirect", "Redirect to...", QKeySequence("Ctrl+Shift+R"), [this] { RedirectCommand(); });
    Act("mnuMessage_MarkAsRead", "Mark as &read", QKeySequence("Alt+R"), [this] { MarkSelected(true); },
        ThemeIcon({"mail-mark-read", "mail-read"}));
    Act("mnuMessage_MarkAsUnread", "Mark as &unread", QKeySequence("Alt+U"), [this] { MarkSelected(false); },
        ThemeIcon({"mail-mark-unread", "mail-unread"}));
    Act("tbDelete", "&Delete", QKeySequence(Qt::Key_Delete), [this] { DeleteSelected(); },
        ThemeIcon({"edit-delete", "mail-delete"}));
    Act("popMsgs_Props", "&Properties", QKeySequence("Alt+Return"), [this] { if (MsgViewer->HasMessage()) MsgViewer->ShowProperties(); },
        ThemeIcon({"document-properties"}));
    Act("mnuTools_AddSenderToAddressBook", "&Add sender to address book", QKeySequence("Ctrl+B"),
        [this] { AddSenderToAddressBook(*this); }, ThemeIcon({"contact-new", "list-add-user"}));
    // Ctrl+Shift+B is the address book's key; blocking a sender has none.
    Act("popMsgs_BlockSender", "&Block sender", {}, [this] { BlockSenderOfMessage(*this); }, ThemeIcon({"action-unavailable", "dialog-cancel"}));
    Act("mnuActions_ShowHeaders", "&Show Headers", QKeySequence("Ctrl+H"), [this] { if (MsgViewer->HasMessage()) MsgViewer->ShowHeadersOnce(); });
    // Flags 1 to 5 get Ctrl+1 to Ctrl+5, with names and pictures from the message list model;
    // Ctrl+0 removes the flag.
    for (int f = 1; f <= 5; ++f)
        Act(QString("mnuFlag_%1").arg(f), cMessageListModel::FlagName(f), QKeySequence(QString("Ctrl+%1").arg(f)),
            [this, f] { FlagSelected(f); }, cMessageListModel::FlagIcon(f));
    Act("mnuFlag_0", "&Remove flag", QKeySequence("Ctrl+0"), [this] { FlagSelected(0); });
    Act("popMsg_CreateIncomingRule", "&Create an incoming rule", QKeySequence("Ctrl+K"), [this, browse] { RuleFromMessage(*this, false, browse); });
    Act("popMsg_CreateOutgoingRule", "Create an outgoing rule", {}, [this, browse] { RuleFromMessage(*this, true, browse); });
    // Next and previous take the plain period and comma keys.
    Act("mnuMessage_Next", "Next message", QKeySequence(Qt::Key_Period), [this] { NextMessage(1); },
        ThemeIcon({"go-down", "go-next"}));
    Act("mnuMessage_Previous", "Previous message", QKeySequence(Qt::Key_Comma), [this] { NextMessage(-1); },
        ThemeIcon({"go-up", "go-previous"}));
    Act("mnuMessage_NextUnread", "Next unread message", QKeySequence(Qt::Key_N), [this] { NextUnread(); });
    // File
    Act("mnuFile_CopyMessage", "&Copy message to...", {}, [this] { CopyOrMoveCommand(true); }, ThemeIcon({"edit-copy"}));
    Act("mnuFile_MoveMessage", "&Move message to...", {}, [this] { CopyOrMoveCommand(false); });
    Act("mnuFile_SaveMsgAs", "&Save message as...", {}, [this] { if (MsgViewer->HasMessage()) MsgViewer->SaveMessageAsText(); },
        ThemeIcon({"document-save-as"}));
    Act("tbPrint", "Print", QKeySequence("Ctrl+P"), [this] { if (MsgViewer->HasMessage()) MsgViewer->PrintMessage(); },
        ThemeIcon({"document-print"}));
    // Refused while tasks run. Otherwise it asks for a restart with "-import" and closes the
    // window, and closeEvent may still refuse the close through CanClose.
    Act("mnuFile_Import", "&Import...", {}, [this] {
        if (tasksRunning_) {
            UI().ShowMessage("You cannot run this command while tasks are running", "Error", eIcon::Information);
            return;
        }
        App().RestartRequested = true;
        App().RestartParameters = "-import";
        close();
    }, ThemeIcon({"document-import"}));
    Check("mnuFile_WorkOffline", "&Work offline", QKeySequence("Ctrl+W"),
          [this] { SetWorkingOffline(Checked("mnuFile_WorkOffline")); });
    Act("mnuFile_Exit", "Exit", {}, [this] { close(); }, ThemeIcon({"application-exit"}));
    // Folders and mailboxes
    Act("mnuFolder_New", "&New folder", {}, [this] { NewFolder(false); }, ThemeIcon({"folder-new"}));
    Act("mnuFolder_Rename", "&Rename", {}, [this] { RenameNode(); }, ThemeIcon({"edit-rename"}));
    Act("mnuFolder_Delete", "&Delete", {}, [this] { DeleteFolder(); }, ThemeIcon({"edit-delete"}));
    Act("mnuMailbox_New", "&New mailbox", {}, [this] { NewFolder(true); }, ThemeIcon({"folder-new", "document-new"}));
    Act("mnuMailbox_Rename", "&Rename", {}, [this] { RenameNode(); }, ThemeIcon({"edit-rename"}));
    Act("mnuMailbox_Delete", "&Delete", {}, [this] { DeleteMailbox(); }, ThemeIcon({"edit-delete"}));
    Act("mnuMailbox_Empty", "Empty", {}, [this] { EmptyMailbox(); }, ThemeIcon({"edit-clear"}));
    Act("mnuMailbox_Compress", "Compress mailbox", {}, [this] { CompressMailbox(); });
    Act("mnuMailbox_CompressAll", "Compress &all", {}, [this] { CompressAll(); });
    Act("mnuMailbox_Repair", "Repair mailbox", {}, [this] { RepairSelectedMailbox(); });
    Act("mnuMailbox_Import", "&Import mbox/Maildir...", {}, [this] { ImportIntoMailbox(); });
    Act("mnuMailbox_Export", "E&xport...", {}, [this] { ExportMailbox(); });
    // View
    Check("mnuView_ContactPane", "Contact &Pane", QKeySequence(Qt::Key_F4), [this] { ApplyContactPane(); });
    // F5 fetches mail from the default account; the left pane has no key.
    Check("mnuView_LeftPane", "&Left side pane", {}, [this] { ApplyLeftPane(); });
    Check("mnuView_OutlookBar", "&Outlook Bar", QKeySequence(Qt::Key_F6), [this] { ApplyOutlookBar(); });
    Check("mnuView_StatusBar", "&Status bar", {}, [this] { ApplyStatusBar(); });
    Check("mnuView_MailboxStats", "&Mailbox stats &columns", {}, [this] { ApplyMailboxStats(); });
    Check("mnuView_MailToColumn", "&MailTo column (always)", {}, [this] { ApplyToColumnRule(); });
    Check("mnuView_MsgHeaders", "Message &headers", {}, [this] {
        Ini().WriteBool(kView, "MsgHeaders", Checked("mnuView_MsgHeaders"));
        if (MsgViewer) MsgViewer->ReloadSettings();
    });
    Check("mnuView_MsgBody", "Message &body", {}, [this] { ApplyMsgBody(); });
    Check("mnuView_ColorMsgsAsFlags", "&Color msgs as flags", {},
          [this] { msgModel_->SetColourAsFlags(Checked("mnuView_ColorMsgsAsFlags")); });
    Check("mnuView_ModernLook", "&Modern look", {}, [this] { ApplyLook(); });
    Check("mnuView_FlatLook", "&Flat look", {}, [this] { ApplyLook(); });
    // The group makes the modern and flat looks exclusive; flat is the starting state.
    auto* looks = new QActionGroup(this);
    looks->addAction(Action("mnuView_ModernLook"));
    looks->addAction(Action("mnuView_FlatLook"));
    Action("mnuView_FlatLook")->setChecked(true);
    Act("mnuView_FocusList", "Focus message &list", QKeySequence(Qt::Key_V), [this] { lstMsgs->setFocus(); });
    Act("mnuView_FocusBody", "Focus message b&ody", QKeySequence(Qt::Key_B), [this] {
        // The body takes focus only where it can be seen: in its pane or in full screen.
        if (pnlMsgViewer->isVisible() || fullScreen_) MsgViewer->setFocus();
    });
    // These six start checked, and LoadViewSettings clicks off the ones the options turned off.
    for (const char* n : {"mnuView_ContactPane", "mnuView_LeftPane", "mnuView_StatusBar", "mnuView_MailboxStats",
                          "mnuView_MsgHeaders", "mnuView_MsgBody"})
        Action(n)->setChecked(true);
    // Return toggles the full-screen view of the message, whose tooltip replaces the caption.
    QAction* full = Check("tbViewFullScreen", "View full screen", QKeySequence(Qt::Key_Return), [this] { ViewFullScreenClick(); });
    full->setIcon(ThemeIcon({"view-fullscreen", "zoom-fit-best"}));
    full->setToolTip("Maximize Message Pane");
    // Server
    Act("mnuServer_IncomingRules", "Manage &incoming rules", {}, [this, browse] { ManageRules(*this, false, browse); });
    Act("mnuServer_OutgoingRules", "Manage &outgoing rules", {}, [this, browse] { ManageRules(*this, true, browse); });
    Act("mnuServer_ComposeWithThisAccount", "&Compose with this account", {},
        [this] { ComposeNew(cfAccountGiven, {}, {}, {}, SelectedAccount()); });
    Act("mnuServer_SetAsDefault", "&Set as default account", {},
        [this] { Set(Ini(), opt::DefaultAccount, SelectedAccount(), false); });
    Act("mnuServer_FetchOnThisAccount", "&Fetch mail on this account", {},
        [this] { FetchAccountMail(SelectedAccount(), true, true); });
    Act("mnuServer_SendUnsentMessages", "Send unsent messages", {}, [this] {
        const std::string account = SelectedAccount();
        // With no account selected, every account's unsent mail is sent; a false result means
        // nothing was waiting, which the status bar then says.
        if (!(account.empty() ? SendAllUnsent(false) : SendUnsentForAccount(account, false)))
            ShowStatusText(kNothingToSend);
    }, ThemeIcon({"mail-send", "mail-send-receive"}));
    Act("tbSendUnsent", "Send unsent messages", QKeySequence("Ctrl+E"), [this] {
        // The tool bar button delegates to the server action, so both follow the same account
        // selection.
        Action("mnuServer_SendUnsentMessages")->trigger();
    }, ThemeIcon({"mail-send", "mail-send-receive"}));
    Act("mnuServer_PreviewMail", "Preview mail....", QKeySequence("Ctrl+V"), [this] { PreviewServerMail(); });
    Act("tbServerProperties", "&Server properties", {}, [this] { ServerProperties(); },
        ThemeIcon({"configure", "preferences-system-network", "document-properties"}));
    Act("mnuServer_Delete", "Delete", {}, [this] { DeleteAccount(); }, ThemeIcon({"edit-delete"}));
    Act("mnuServer_Add", "&Add server...", {}, [this] { AddServer(); }, ThemeIcon({"list-add", "network-server"}));
    // Tools
    Act("mnuTools_MinToTray", "&Minimize to tray", QKeySequence("Ctrl+Shift+Down"), [this] {
        // Hides only while the tray icon shows, so the window is never left with no way back.
        if (tray_ && tray_->isVisible()) hide();
    });
    Act("mnuTools_GoDefaultInbox", "&Select Inbox of default account", QKeySequence("Ctrl+I"),
        [this] { SelectDefaultInbox(); }, ThemeIcon({"mail-folder-inbox"}));
    Act("mnuTools_OpenAttachsFolder", "Open the &attachments folder", QKeySequence("Ctrl+G"),
        [] { OpenLink(App().Loc.AttachmentsFolder); }, ThemeIcon({"folder-open"}));
    Act("tbAddressBook", "Address Book", QKeySequence("Ctrl+Shift+B"), [] { OpenAddressBookFromMain(); },
        ThemeIcon({"x-office-address-book", "address-book-new", "contact-new"}));
    Act("mnuConfigure_ManageSignatures", "Manage signatures", {}, [this] { ShowManageSignatures(this); });
    Act("mnuTools_FindMessage", "&Find message...", QKeySequence("Ctrl+Shift+F"),
        [this] { TfrmFindMessage::ShowFindWindow(tree_, [this](cFolderNode* n) { SelectNode(n); }); },
        ThemeIcon({"edit-find", "system-search"}));
    Act("mnuTools_CheckMailOnDefAccount", "Fetch mail from default account", QKeySequence(Qt::Key_F5),
        [this] { FetchDefaultAccount(); });
    Act("mnuTools_CheckAllAccounts", "Check mail on all accounts", {}, [this] { CheckMailOnAllAccounts(false); });
    Act("tbGetMail", "Check for new mail", QKeySequence("Ctrl+M"), [this] { CheckForNewMail(); },
        ThemeIcon({"mail-receive", "mail-get", "mail-send-receive"}));
    Act("mnuTools_SendAllUnsent", "Send all unsent messages", {}, [this] {
        if (!SendAllUnsent(false)) ShowStatusText(kNothingToSend);
    });
    Act("tbOptions", "Options", QKeySequence("Ctrl+O"), [this] { ShowOptions(); },
        ThemeIcon({"configure", "preferences-system", "preferences-other"}));
    Act("tbEmptyTrash", "Empty Trash", {}, [this] { EmptyTrashClick(); }, ThemeIcon({"trash-empty", "user-trash"}));
    // Help
    Act("mnuHelp_VisitHomePage", "&Visit Home Page", {}, [] { OpenLink(kHomePage); }, ThemeIcon({"internet-web-browser", "applications-internet"}));
    Act("mnuHelp_About", "&About...", {}, [this] { ShowAboutBox(this); }, ThemeIcon({"help-about"}));
    // Contact pane
    Act("mnuContact_SendMail", "Send Mail", {}, [this] { ContactPaneSendMail(); }, ThemeIcon({"mail-message-new"}));
    Act("mnuContact_VisitHomePage", "Visit Home Page", {}, [this] {
        QTreeWidgetItem* it = lstContacts->currentItem();
        if (!it) return;
        // The home page comes from the current contact file, under the section named by the
        // selected contact.
        cIniFile f(CurrentContactFile());
        std::string page = f.ReadString(S(it->text(0)), "HomePage", "");
        if (!page.empty()) OpenLink(page);
    });
    Act("mnuContact_IncomingRule", "Create an incoming rule...", {}, [this, browse] { RuleFromContact(*this, false, browse); });
    Act("mnuContact_OutgoingRule", "&Create an outgoing rule...", {}, [this, browse] { RuleFromContact(*this, true, browse); });
    Act("mnuContact_SendToGroup", "Send mail to group", {}, [this] { ComposeToGroups({CurrentContactGroup()}); });
    Act("mnuContact_Properties", "Properties", {}, [this] { ContactPaneProperties(*this); });
    Act("mnuContact_Rename", "Rename", {}, [this] { RenameContactInPane(*this); });
    Act("mnuContact_Delete", "Delete", {}, [this] { DeleteSelectedContacts(); });
    Act("mnuContact_HidePane", "Hide Contact Pane", {}, [this] {
        // Unchecking the view action before applying keeps the menu check mark and the pane in
        // step.
        Action("mnuView_ContactPane")->setChecked(false);
        ApplyContactPane();
    });
    Act("mnuContact_OpenAddressBook", "Open Address Book", {}, [this] { Action("tbAddressBook")->trigger(); });
    Act("mnuContact_Add", "Add contact...", {}, [this] { AddContactFromPane(*this); }, ThemeIcon({"contact-new"}));
}

void TfrmMain::CreateMenus()
{
    menuBar_ = menuBar();
    menuBar_->setObjectName("Menubar");
    // Builds a menu from action names, where an empty name adds a separator; every name must have
    // been created in CreateActions.
    auto add = [this](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n)
                m->addSeparator();
            else
                m->addAction(Action(n));
        }
    };
    QMenu* file = menuBar_->addMenu("&File");
    QMenu* folders = file->addMenu("Folders");
    add(folders, {"mnuFolder_New", "mnuFolder_Rename", "mnuFolder_Delete"});
    QMenu* mailboxes = file->addMenu("&Mailboxes");
    add(mailboxes, {"mnuMailbox_New", "mnuMailbox_Rename", "mnuMailbox_Delete", "", "mnuMailbox_Empty",
                    "mnuMailbox_Compress", "mnuMailbox_CompressAll"});
    add(file, {"", "mnuFile_CopyMessage", "mnuFile_MoveMessage", "", "mnuFile_SaveMsgAs", "tbPrint", "mnuFile_Import",
               "", "mnuFile_WorkOffline", "mnuFile_Exit"});
    QMenu* view = menuBar_->addMenu("&View");
    add(view, {"mnuView_ContactPane", "mnuView_LeftPane", "mnuView_OutlookBar", "mnuView_StatusBar", "",
               "mnuView_MailboxStats", "mnuView_MailToColumn", "", "mnuView_MsgHeaders", "mnuView_MsgBody", "",
               "mnuView_ColorMsgsAsFlags", "", "mnuView_ModernLook", "mnuView_FlatLook", "", "mnuView_FocusList",
               "mnuView_FocusBody"});
    QMenu* message = menuBar_->addMenu("&Message");
    add(message, {"popMsgs_SendNow", "popMsgs_ContinueEditing", "mnuMessage_OpenInWindow", "tbNewMessage", "",
                  "tbReplyToMessage", "popMsgs_ReplyQuoted", "popMsg_ReplyAll", "mnuMsg_WithSelectionOnly",
                  "tbForwardMessage", "popMsgs_EditAsNew", "", "mnuMessage_MarkAsRead", "mnuMessage_MarkAsUnread", "",
                  "tbDelete", "popMsgs_Props"});
    QMenu* actionsMenu = menuBar_->addMenu("&Actions");
    add(actionsMenu, {"mnuTools_AddSenderToAddressBook", "popMsgs_BlockSender", "mnuMessage_Redirect",
                      "mnuActions_ShowHeaders"});
    // The flag submenu is built twice, for the Actions menu and the message pop-up, both holding
    // the same actions.
    auto flagMenu = [this, add](QMenu* parent) {
        QMenu* flags = parent->addMenu("Flag message");
        flags->setObjectName("mnuFlagMessage");
        add(flags, {"mnuFlag_1", "mnuFlag_2", "mnuFlag_3", "mnuFlag_4", "mnuFlag_5", "", "mnuFlag_0"});
        return flags;
    };
    flagMenu(actionsMenu);
    add(actionsMenu, {"", "popMsg_CreateIncomingRule", "popMsg_CreateOutgoingRule", "", "mnuMessage_Next",
                      "mnuMessage_NextUnread", "mnuMessage_Previous"});
    QMenu* server = menuBar_->addMenu("&Server");
    add(server, {"mnuServer_IncomingRules", "mnuServer_OutgoingRules", "", "mnuServer_ComposeWithThisAccount",
                 "mnuServer_SetAsDefault", "mnuServer_FetchOnThisAccount", "mnuServer_SendUnsentMessages",
                 "mnuServer_PreviewMail", "", "tbServerProperties", "mnuServer_Delete", "", "mnuServer_Add"});
    QMenu* tools = menuBar_->addMenu("&Tools");
    add(tools, {"mnuTools_MinToTray", "mnuTools_GoDefaultInbox", "mnuTools_OpenAttachsFolder", "", "tbAddressBook",
                "mnuConfigure_ManageSignatures", "mnuTools_FindMessage", "mnuTools_CheckMailOnDefAccount",
                "mnuTools_CheckAllAccounts", "mnuTools_SendAllUnsent", "", "tbOptions"});
    QMenu* help = menuBar_->addMenu("&Help");
    add(help, {"mnuHelp_VisitHomePage", "mnuHelp_About"});

    mainToolBar_ = addToolBar("Main toolbar");
    mainToolBar_->setObjectName("Main toolbar");
    mainToolBar_->setIconSize(QSize(24, 24));
    mainToolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mainToolBar_->setMovable(true);
    // Same convention as the menus: an empty name adds a separator.
    for (const char* n : {"tbNewMessage", "tbReplyToMessage", "tbForwardMessage", "tbDelete", "tbPrint", "", "tbGetMail",
                          "tbSendUnsent", "", "tbViewFullScreen", "tbOptions", "tbServerProperties", "tbAddressBook",
                          "", "tbEmptyTrash"}) {
        if (!*n)
            mainToolBar_->addSeparator();
        else
            mainToolBar_->addAction(Action(n));
    }
    // Floating, docking or turning the tool bar marks its layout as changed; SaveViewSettings
    // writes the tool bar state only then.
    connect(mainToolBar_, &QToolBar::topLevelChanged, this, [this] { toolbarLayoutChanged_ = true; });
    connect(mainToolBar_, &QToolBar::orientationChanged, this, [this] { toolbarLayoutChanged_ = true; });

    // The pop-up menus for accounts, mailboxes, folders, messages and the contact pane share the
    // actions above, so enabling an action affects every place it appears.
    popAccount_ = new QMenu(this);
    popAccount_->setObjectName("popAccount");
    add(popAccount_, {"mnuServer_IncomingRules", "mnuServer_OutgoingRules", "mnuServer_PreviewMail",
                      "mnuServer_FetchOnThisAccount", "mnuServer_ComposeWithThisAccount", "mnuServer_SetAsDefault", "",
                      "tbServerProperties", "mnuServer_Delete", "", "mnuServer_Add", "mnuFolder_New", "mnuMailbox_New"});
    popMailbox_ = new QMenu(this);
    popMailbox_->setObjectName("popMailbox");
    add(popMailbox_, {"mnuMailbox_Rename", "mnuMailbox_Delete", "mnuMailbox_Empty", "mnuMailbox_Compress",
                      "mnuMailbox_Repair", "", "mnuMailbox_Import", "mnuMailbox_Export", "", "mnuMailbox_New"});
    popFolder_ = new QMenu(this);
    popFolder_->setObjectName("popFolder");
    add(popFolder_, {"mnuFolder_Rename", "mnuFolder_Delete", "", "mnuFolder_New", "mnuMailbox_New"});
    popMessage_ = new QMenu(this);
    popMessage_->setObjectName("popMessage");
    add(popMessage_, {"mnuMessage_OpenInWindow", "popMsgs_ContinueEditing", "popMsgs_SendNow", "tbReplyToMessage",
                      "tbForwardMessage", "popMsg_ReplyAll", "popMsgs_EditAsNew"});
    flagMenu(popMessage_);
    add(popMessage_, {"", "mnuTools_AddSenderToAddressBook", "popMsg_CreateIncomingRule", "popMsgs_BlockSender", "",
                      "mnuFile_CopyMessage", "mnuFile_MoveMessage", "", "mnuMessage_MarkAsRead",
                      "mnuMessage_MarkAsUnread", "tbDelete", "", "tbPrint", "popMsgs_Props"});
    popContactPane_ = new QMenu(this);
    add(popContactPane_, {"mnuContact_Add", "", "mnuContact_HidePane", "mnuContact_OpenAddressBook"});
    popContact_ = new QMenu(this);
    add(popContact_, {"mnuContact_SendMail", "mnuContact_VisitHomePage", "mnuContact_IncomingRule",
                      "mnuContact_OutgoingRule", "mnuContact_SendToGroup", "", "mnuContact_Properties",
                      "mnuContact_Rename", "mnuContact_Delete", "", "mnuContact_HidePane", "mnuContact_OpenAddressBook",
                      "", "mnuContact_Add"});
}

void TfrmMain::CreatePanes()
{
    // Folder tree and contact pane on the left.
    lstFolders = new cFolderTreeView(this);
    lstFolders->setObjectName("lstFolders");
    lstFolders->setUniformRowHeights(true);
    lstFolders->setContextMenuPolicy(Qt::CustomContextMenu);
    lstFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstFolders->setItemsExpandable(true);
    // The view asks these callbacks whether a drop is allowed and what to do with it; the drop
    // itself runs inside Guard.
    lstFolders->CanDrop = [this](cFolderNode* n, const QMimeData* d) { return CanDropOnFolder(n, d); };
    lstFolders->Dropped = [this](cFolderNode* n, const QMimeData* d, bool copy) {
        Guard([&] { DropOnFolder(n, d, copy); });
    };
    connect(lstFolders, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowFolderMenu(p); });
    // Collapsing the root is undone at once, so the tree always shows its top level.
    connect(lstFolders, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (!i.parent().isValid()) lstFolders->expand(i);  // the root stays open
    });

    ContactPanePanel = new QWidget(this);
    ContactPanePanel->setObjectName("ContactPanePanel");
    cboContactGroups = new QComboBox(ContactPanePanel);
    cboContactGroups->setObjectName("cboContactGroups");
    lstContacts = new QTreeWidget(ContactPanePanel);
    lstContacts->setObjectName("lstContacts");
    lstContacts->setHeaderLabels({"Contacts"});
    lstContacts->setHeaderHidden(true);
    lstContacts->setRootIsDecorated(false);
    lstContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstContacts->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstContacts, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowContactMenu(p); });
    // A double click on a contact starts a message to it.
    connect(lstContacts, &QTreeWidget::itemDoubleClicked, this, [this] { Action("mnuContact_SendMail")->trigger(); });
    // A change of group refreshes the pane; LoadContactGroups blocks this signal while it fills
    // the list.
    connect(cboContactGroups, &QComboBox::currentIndexChanged, this, [this] { Guard([this] { RefreshContactPane(); }); });
    auto* cl = new QVBoxLayout(ContactPanePanel);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(2);
    cl->addWidget(cboContactGroups);
    cl->addWidget(lstContacts);

    leftSplitter_ = new QSplitter(Qt::Vertical, this);
    leftSplitter_->setObjectName("pnlLeftSide");
    leftSplitter_->addWidget(lstFolders);
    leftSplitter_->addWidget(ContactPanePanel);
    // The folder tree gets three parts of the height for each part of the contact pane.
    leftSplitter_->setStretchFactor(0, 3);
    leftSplitter_->setStretchFactor(1, 1);
    // Panes cannot be dragged shut; the minimum sizes of 10 pixels keep each one visible.
    leftSplitter_->setChildrenCollapsible(false);
    pnlLeftSide = leftSplitter_;
    pnlLeftSide->setMinimumWidth(10);

    // Message list above the message view on the right.
    msgModel_ = new cMessageListModel(this);
    lstMsgs = new cMessageListView(this);
    lstMsgs->setObjectName("lstMsgs");
    lstMsgs->setModel(msgModel_);
    lstMsgs->setRootIsDecorated(false);
    lstMsgs->setUniformRowHeights(true);
    lstMsgs->setAllColumnsShowFocus(true);
    lstMsgs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstMsgs->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstMsgs->setSortingEnabled(true);
    lstMsgs->setIconSize(QSize(34, 16));
    lstMsgs->setContextMenuPolicy(Qt::CustomContextMenu);
    lstMsgs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list starts sorted by date, newest first, until saved column settings replace the order.
    lstMsgs->header()->setSortIndicator(cMessageListModel::clnDateTime, Qt::DescendingOrder);
    lstMsgs->header()->setSectionsMovable(true);
    lstMsgs->header()->setStretchLastSection(false);
    QFontMetrics fm(lstMsgs->font());
    // Wide enough for a date and time such as "0000-00-00 00:00 " in the list font, with 16 pixels
    // to spare and at least 130.
    int w = fm.horizontalAdvance("0000-00-00 00:00 ");
    lstMsgs->header()->resizeSection(cMessageListModel::clnSubject, 330);
    lstMsgs->header()->resizeSection(cMessageListModel::clnAuthor, 170);
    lstMsgs->header()->resizeSection(cMessageListModel::clnTo, 170);
    lstMsgs->header()->resizeSection(cMessageListModel::clnAttachments, 26);
    // The attachments column keeps a fixed 26 pixels.
    lstMsgs->header()->setSectionResizeMode(cMessageListModel::clnAttachments, QHeaderView::Fixed);
    lstMsgs->header()->resizeSection(cMessageListModel::clnDateTime, std::max(130, w + 16));
    lstMsgs->header()->resizeSection(cMessageListModel::clnSize, 80);
    lstMsgs->header()->resizeSection(cMessageListModel::clnAccount, 110);
    // The To column starts hidden; ApplyToColumnRule shows it when needed.
    lstMsgs->setColumnHidden(cMessageListModel::clnTo, true);
    lstMsgs->StretchColumn = cMessageListModel::clnSubject;
    // A drag records its source mailbox and row and detaches the selection handler, so rows passed
    // over during the drag load no message; the handler comes back when the drag ends.
    lstMsgs->DragStarted = [this] {
        dragNode_ = SelectedNode();
        dragRow_ = FocusedRow();
        msgHandlerAttached_ = false;
    };
    lstMsgs->DragFinished = [this] {
        msgHandlerAttached_ = true;
        dragNode_ = nullptr;
    };
    connect(lstMsgs->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (msgHandlerAttached_) Guard([this] { MsgSelectionChanged(); });
    });
    connect(lstMsgs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatistics(); });
    connect(lstMsgs, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ShowMessageMenu(p); });
    connect(lstMsgs, &QTreeView::doubleClicked, this, [this] { Guard([this] { MsgDoubleClicked(); }); });

    MsgViewer = new TfraMessage(this);
    MsgViewer->setObjectName("MsgViewer");
    // A new-message request from the viewer goes through the same path as a request from another
    // instance.
    connect(MsgViewer, &TfraMessage::NewMessageRequested, this, [this](const QString& address, const QString& subject) {
        cStartupRequest r;
        r.NewMessageMode = true;
        r.RequestAddress = address.toStdString();
        r.RequestSubject = subject.toStdString();
        OpenNewMessage(r);
    });
    pnlMsgViewer = new QWidget(this);
    pnlMsgViewer->setObjectName("pnlMsgViewer");
    msgViewerLayout_ = new QVBoxLayout(pnlMsgViewer);
    msgViewerLayout_->setContentsMargins(0, 0, 0, 0);
    msgViewerLayout_->addWidget(MsgViewer);
    pnlMsgViewer->setMinimumHeight(10);

    rightSplitter_ = new QSplitter(Qt::Vertical, this);
    rightSplitter_->setObjectName("pnlRightSide");
    rightSplitter_->addWidget(lstMsgs);
    rightSplitter_->addWidget(pnlMsgViewer);
    rightSplitter_->setStretchFactor(0, 2);
    rightSplitter_->setStretchFactor(1, 3);
    rightSplitter_->setChildrenCollapsible(false);
    pnlRightSide = rightSplitter_;
    pnlRightSide->setMinimumWidth(10);

    // The side bar stays hidden until its view command is checked.
    sideBar_ = new QToolBox(this);
    sideBar_->setObjectName("SideBar");
    sideBar_->setVisible(false);

    // The pane order is side bar, left side, right side; ApplyPaneSizes and ReadPaneSizes index
    // sizes in this order, and only the right side grows with the window.
    mainSplitter_ = new QSplitter(Qt::Horizontal, this);
    mainSplitter_->setObjectName("splMain");
    mainSplitter_->addWidget(sideBar_);
    mainSplitter_->addWidget(pnlLeftSide);
    mainSplitter_->addWidget(pnlRightSide);
    mainSplitter_->setStretchFactor(0, 0);
    mainSplitter_->setStretchFactor(1, 0);
    mainSplitter_->setStretchFactor(2, 1);
    mainSplitter_->setChildrenCollapsible(false);

    // Page 0 holds the normal panes and page 1 the full-screen view, into which MsgViewer is
    // moved.
    centralStack_ = new QStackedWidget(this);
    centralStack_->addWidget(mainSplitter_);
    fullScreenPage_ = new QWidget(this);
    fullScreenLayout_ = new QVBoxLayout(fullScreenPage_);
    fullScreenLayout_->setContentsMargins(0, 0, 0, 0);
    centralStack_->addWidget(fullScreenPage_);

    // Escape leaves full screen; outside full screen LeaveFullScreen returns at once.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { LeaveFullScreen(); });
    // Space pages the message body from the list, as it does in the body.
    lstMsgs->installEventFilter(this);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // In the message list, a plain Space with a focused row scrolls the message body down by 60
    // pixels. The key is consumed even when no scroll area is found; other keys go on to the list.
    if (watched == lstMsgs && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier && FocusedRow() >= 0) {
            if (auto* body = MsgViewer->findChild<QAbstractScrollArea*>()) {
                QScrollBar* bar = body->verticalScrollBar();
                bar->setValue(bar->value() + 60);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::CreateStatusBar()
{
    // Picture 0 means working, 1 online and 2 offline; SetTasksRunning and SetWorkingOffline
    // select among them by index.
    statusImages_ = {StatusPicture("view-refresh", "emblem-synchronizing", "process-working"),
                     StatusPicture("network-wired", "network-connect", "network-transmit-receive"),
                     StatusPicture("network-disconnect", "network-offline", "network-error")};
    statusBar_ = new cLiteStatusBar(this);
    statusBar_->setObjectName("StatusBar");
    statusBar_->SetImages(&statusImages_);
    statusBar_->setFixedHeight(24);
    // Panels by index: 0 the task picture, 1 the status text, 2 the online picture, 3 a formatted
    // panel.
    statusBar_->AddPanel(cLiteStatusPanel::pkPicture, 20, 0);
    statusBar_->AddPanel(cLiteStatusPanel::pkText, 280);
    statusBar_->AddPanel(cLiteStatusPanel::pkPicture, 20, 1);
    statusBar_->AddPanel(cLiteStatusPanel::pkFormatted, 0);
    connect(statusBar_, &cLiteStatusBar::OnPanelClick, this, [this](cLiteStatusBar*, int i) {
        // Clicking the task picture shows the progress of running tasks.
        if (i == 0 && tasksRunning_) ShowTasksProgress();
    });
    connect(statusBar_, &cLiteStatusBar::OnPanelDblClick, this, [this](cLiteStatusBar*, int i) {
        // Double-clicking the online picture toggles offline work.
        if (i == 2) SetWorkingOffline(!workingOffline_);
    });
    // Qt's own status bar is removed; the custom bar sits in a holder widget, which ApplyStatusBar
    // hides and shows.
    QMainWindow::setStatusBar(nullptr);
    auto* holder = new QWidget(this);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(statusBar_);
    // The bar sits below the central panes, across the whole window.
    auto* w = new QWidget(this);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(centralStack_, 1);
    v->addWidget(holder);
    // The panes and the status bar share one column as the central widget, so centralStack_ must
    // already exist.
    setCentralWidget(w);
}

void TfrmMain::CreateTray()
{
    // One picture per tray state, 0 to 3, made once and indexed by SetTrayState.
    trayIcons_ = {TrayPicture(0), TrayPicture(1), TrayPicture(2), TrayPicture(3)};
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("popTray");
    tray_ = new QSystemTrayIcon(trayIcons_[0], this);
    tray_->setToolTip(kRootCaption);
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A click or double click on the tray icon brings the window to the front.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) BringToFront();
    });
}

// ---------------------------------------------------------------- tray

void TfrmMain::SetTrayState(int state, const QString& tooltip, bool reset)
{
    // A state outside 0 to 3 leaves the picture alone, while the tooltip and the reset still
    // apply; an empty tooltip keeps the old one.
    if (state >= 0 && state <= 3) {
        trayState_ = state;
        tray_->setIcon(trayIcons_[state]);
    }
    if (!tooltip.isEmpty()) tray_->setToolTip(tooltip);
    if (reset) newMessageCount_ = 0;
}

void TfrmMain::RebuildTrayMenu()
{
    // The menu is rebuilt from scratch, so it reflects the contact files, groups and accounts as
    // they are at this call.
    trayMenu_->clear();
    QAction* show = trayMenu_->addAction("&Show", this, [this] { BringToFront(); });
    trayMenu_->setDefaultAction(show);
    trayMenu_->addSeparator();
    trayMenu_->addAction(Action("tbNewMessage")->icon(), "&New message", this, [this] { ComposeNew(0); });
    QMenu* contacts = trayMenu_->addMenu("&Contacts");
    contacts->addAction(Action("tbAddressBook")->icon(), "&Open address book", this,
                        [this] { Action("tbAddressBook")->trigger(); });
    contacts->addSeparator();
    // The contact names of a file are its sections, sorted without regard to ASCII case.
    auto names = [](const std::string& file) {
        std::vector<std::string> v = cIniFile(file).ReadSections();
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return ToLowerAscii(a) < ToLowerAscii(b);
        });
        return v;
    };
    for (const std::string& n : names(App().Loc.ContactsFile))
        contacts->addAction(Q(n), this, [n] { ComposeToContact(n, App().Loc.ContactsFile, ""); });
    // Entry 0 of the group box is the main contacts list, so groups start at 1, each read from
    // "<group>.mcg" in the contacts folder.
    for (int i = 1; i < cboContactGroups->count(); ++i) {
        QString group = cboContactGroups->itemText(i);
        QMenu* sub = contacts->addMenu(group);
        for (const std::string& n : names(App().Loc.ContactsFolder + S(group) + ".mcg"))
            sub->addAction(Q(n), this, [n, group] { ComposeToContact(n, GroupFile(S(group)), ""); });
    }
    trayMenu_->addSeparator();
    QMenu* receive = trayMenu_->addMenu("&Receive mail");
    receive->addAction("&Check on all accounts", this, [this] { Guard([this] { CheckMailOnAllAccounts(true); }); });
    receive->addSeparator();
    for (const std::string& account : ListAccounts()) {
        std::string name = account;
        // Ampersands in an account name are doubled so they show as text instead of marking a
        // shortcut key: "R&D" is written "R&&D".
        receive->addAction(Q(account).replace("&", "&&"), this,
                           [this, name] { Guard([this, name] { FetchAccountMail(name, true, false); }); });
    }
    trayMenu_->addAction("&Send all unsent mail", this, [this] {
        Guard([this] {
            if (!SendAllUnsent(false)) ShowStatusText(kNothingToSend);
        });
    });
    trayMenu_->addSeparator();
    // Quit goes through close(), and so through closeEvent and its checks.
    trayMenu_->addAction("&Quit", this, [this] { close(); });
}

// ---------------------------------------------------------------- settings

void TfrmMain::LoadViewSettings()
{
    cIniFile& ini = Ini();
    // Clearing the flags lets FirstShow and the send-on-close step run again after the settings
    // are loaded.
    shownOnce_ = sendOnCloseTried_ = false;
    // The column action starts unchecked, so one click turns it on.
    if (ini.ReadBool(kMainWindow, "AlwaysShowMailTo", false)) Click("mnuView_MailToColumn");
    ApplyTimerSettings();
    LoadPlacement(this, kMainWindow, false);
    // Each size falls back to its current value when the options hold none.
    paneLeft_ = ini.ReadInteger(kMainWindow, "LeftSideWidth", paneLeft_);
    paneOutlook_ = ini.ReadInteger(kMainWindow, "OutlookWidth", paneOutlook_);
    paneViewer_ = ini.ReadInteger(kMainWindow, "MsgViewerHeight", paneViewer_);
    paneContact_ = ini.ReadInteger(kMainWindow, "ContactPaneHeight", paneContact_);
    ApplyPaneSizes();
    // The left pane starts checked and is clicked off only when the options say so; the side bar
    // starts unchecked and is clicked on.
    if (!ini.ReadBool(kView, "LeftPane", true)) Click("mnuView_LeftPane");
    if (ini.ReadBool(kView, "OutlookBar", false)) Click("mnuView_OutlookBar");
    LoadColumns(lstFolders, "FolderListColumns");
    LoadColumns(lstMsgs, "MsgListColumns");
    if (lstMsgs->header()->isSortIndicatorShown() || true)
        msgModel_->sort(lstMsgs->header()->sortIndicatorSection(), lstMsgs->header()->sortIndicatorOrder());
    // The tool bar layout is restored from the base64 value under Layout/State in the tool bar
    // file.
    if (FileExists(App().Loc.MainToolbarFile)) {
        std::string data;
        if (ReadWholeFile(App().Loc.MainToolbarFile, data))
            restoreState(QByteArray::fromBase64(QByteArray::fromStdString(cIniFile(App().Loc.MainToolbarFile)
                                                                               .ReadString("Layout", "State", ""))));
    }
    // 2 means maximized, 1 minimized and 0 normal; the default is the window's current state.
    int state = ini.ReadInteger(kMainWindow, "WindowState", isMaximized() ? 2 : isMinimized() ? 1 : 0);
    if (state == 2) setWindowState(Qt::WindowMaximized);
    else if (state == 1) setWindowState(Qt::WindowMinimized);
    ApplyTrayIconSetting();
    static const std::pair<const char*, const char*> views[] = {{"StatusBar", "mnuView_StatusBar"},
                                                                {"MsgBody", "mnuView_MsgBody"},
                                                                {"MsgHeaders", "mnuView_MsgHeaders"},
                                                                {"ContactPane", "mnuView_ContactPane"},
                                                                {"MailboxStats", "mnuView_MailboxStats"}};
    // Each of these starts checked and is clicked off when its stored value is false.
    for (auto [key, action] : views)
        if (!ini.ReadBool(kView, key, true)) Click(action);
    // Clicking the modern look unchecks the flat one through the action group.
    if (!ini.ReadBool(kView, "FlatLook", true)) Click("mnuView_ModernLook");
    // setChecked does not emit triggered, so the model is set by hand on the next line.
    Action("mnuView_ColorMsgsAsFlags")->setChecked(ini.ReadBool(kMainWindow, "ColorMsgsAsFlags", false));
    msgModel_->SetColourAsFlags(Checked("mnuView_ColorMsgsAsFlags"));
    // Also sets the matching picture in status panel 2.
    SetWorkingOffline(ini.ReadBool(kMainWindow, "WorkingOffline", false));
    if (ini.ReadBool(kMainWindow, "ShowAddressBook", false)) Click("tbAddressBook");
    ReloadDisplaySettings();
}

void TfrmMain::SaveViewSettings()
{
    cIniFile& ini = Ini();
    ini.BeginUpdate();
    ini.WriteBool(kMainWindow, "AlwaysShowMailTo", Checked("mnuView_MailToColumn"));
    ini.WriteBool(kMainWindow, "ShowFullName", showFullName_);
    ini.WriteInteger(kMainWindow, "ShowAccountColumn", accountColumnMode_);
    // The placement is saved only in the normal state, so a restart restores the normal size
    // rather than the maximized one.
    bool maximized = isMaximized();
    if (!maximized && !isMinimized()) SavePlacement(this, kMainWindow, false);
    // Reading the splitters first updates the sizes of visible panes; hidden ones keep their last
    // values.
    ReadPaneSizes();
    ini.WriteInteger(kMainWindow, "MsgViewerHeight", paneViewer_);
    ini.WriteInteger(kMainWindow, "ContactPaneHeight", paneContact_);
    ini.WriteInteger(kMainWindow, "LeftSideWidth", paneLeft_);
    ini.WriteInteger(kMainWindow, "OutlookWidth", paneOutlook_);
    if (sideBar_->count() > 0) {
        // The page index is clamped to the pages that exist, and with no current page the last one
        // is stored: 4 pages and index -1 give page 3.
        int active = std::min(sideBar_->currentIndex(), sideBar_->count() - 1);
        if (active < 0) active = sideBar_->count() - 1;
        ini.WriteString(kMainWindow, "OutlookPage", S(sideBar_->itemText(active)));
    }
    ini.WriteBool(kView, "LeftPane", Checked("mnuView_LeftPane"));
    ini.WriteBool(kView, "OutlookBar", Checked("mnuView_OutlookBar"));
    ini.EndUpdate();
    SaveColumns(lstFolders, "FolderListColumns");
    SaveColumns(lstMsgs, "MsgListColumns");
    ini.BeginUpdate();
    // The tool bar state is written only after it was moved or turned.
    if (toolbarLayoutChanged_) {
        cIniFile tb(App().Loc.MainToolbarFile);
        tb.WriteString("Layout", "State", saveState().toBase64().toStdString());
    }
    // maximized was read before the placement was saved, so it matches the state seen at the start
    // of the save.
    ini.WriteInteger(kMainWindow, "WindowState", maximized ? 2 : isMinimized() ? 1 : 0);
    ini.WriteBool(kView, "StatusBar", Checked("mnuView_StatusBar"));
    ini.WriteBool(kView, "MsgBody", Checked("mnuView_MsgBody"));
    ini.WriteBool(kView, "MsgHeaders", Checked("mnuView_MsgHeaders"));
    ini.WriteBool(kView, "ContactPane", Checked("mnuView_ContactPane"));
    ini.WriteBool(kView, "MailboxStats", Checked("mnuView_MailboxStats"));
    ini.WriteBool(kView, "FlatLook", Checked("mnuView_FlatLook"));
    ini.WriteBool(kMainWindow, "ColorMsgsAsFlags", Checked("mnuView_ColorMsgsAsFlags"));
    ini.WriteBool(kMainWindow, "WorkingOffline", workingOffline_);
    // Stored as false on every save.
    ini.WriteBool(kMainWindow, "ShowAddressBook", false);
    ini.WriteString(kMainWindow, "SelContactGroup", CurrentContactGroup());
    ini.EndUpdate();
}

void TfrmMain::ReloadDisplaySettings()
{
    cIniFile& ini = Ini();
    showFullName_ = Get(ini, opt::ShowFullName);
    accountColumnMode_ = Get(ini, opt::ShowAccountColumn);
    msgModel_->SetShowFullName(showFullName_);
    // The configured font applies when one was chosen; otherwise the
    // desktop's font keeps the window native.
    if (ini.SectionExists(opt::MainWindowFont)) {
        cFontSetting font;
        // The font starts from the tree's current font, so LoadFont changes only what the setting
        // holds.
        font.Font = lstFolders->font();
        LoadFont(font, opt::MainWindowFont);
        for (QWidget* w : std::initializer_list<QWidget*>{cboContactGroups, lstFolders, lstContacts, lstMsgs, sideBar_})
            w->setFont(font.Font);
    }
    ApplyAccountColumnRule();
}

void TfrmMain::ApplyPaneSizes()
{
    // A splitter scales sizes that do not add up to its own size, so the
    // fixed panes get their widths and the right side takes the rest.
    int total = std::max(mainSplitter_->width(), width());
    mainSplitter_->setSizes({paneOutlook_, paneLeft_, std::max(10, total - paneLeft_ - paneOutlook_)});
    // With a height of 720, rtotal is at least 600; a viewer of 350 leaves 250 for the list.
    int rtotal = std::max(rightSplitter_->height(), height() - 120);
    rightSplitter_->setSizes({std::max(10, rtotal - paneViewer_), paneViewer_});
    int ltotal = std::max(leftSplitter_->height(), height() - 120);
    leftSplitter_->setSizes({std::max(10, ltotal - paneContact_), paneContact_});
}

void TfrmMain::ReadPaneSizes()
{
    // Sizes read before the first show would be layout defaults, not the person's choice.
    if (!panesShown_) return;  // never laid out: the loaded values stand
    QList<int> ms = mainSplitter_->sizes(), rs = rightSplitter_->sizes(), ls = leftSplitter_->sizes();
    // Only visible panes are read, and the indices follow the splitter order set in CreatePanes.
    if (pnlMsgViewer->isVisible()) paneViewer_ = rs[1];
    if (ContactPanePanel->isVisible()) paneContact_ = ls[1];
    if (pnlLeftSide->isVisible()) paneLeft_ = ms[1];
    if (sideBar_->isVisible()) paneOutlook_ = ms[0];
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Pane sizes are applied once, at the first show, when the splitters have real sizes.
    if (!panesShown_) {
        panesShown_ = true;
        ApplyPaneSizes();
    }
    // A zero-delay timer runs FirstShow from the event loop, after the show has completed.
    if (!shownOnce_) QTimer::singleShot(0, this, [this] { Guard([this] { FirstShow(); }); });
}

void TfrmMain::FirstShow()
{
    if (shownOnce_) return;
    shownOnce_ = true;  // set first: the steps below may open modal windows
    cIniFile& ini = Ini();
    // Mail is checked first, then the default inbox is selected, then a server is asked for when
    // there are no accounts.
    if (Get(ini, opt::CheckMailUponOpen)) CheckMailOnAllAccounts(false);
    if (Get(ini, opt::SelectInboxOfDefaultAccount)) SelectDefaultInbox();
    if (ListAccounts().empty()) AddServer(true);
}

void TfrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimizing with the tray option hides the window through the tray action, on the next pass
    // of the event loop; that action does nothing without a visible tray icon.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && Get(Ini(), opt::MinToTray))
        QTimer::singleShot(0, this, [this] { Action("mnuTools_MinToTray")->trigger(); });
}

// ---------------------------------------------------------------- closing

bool TfrmMain::CanClose()
{
    // Sending on close is tried once per session; if anything was sent, this close is refused, and
    // the next close attempt skips the sending.
    if (Get(Ini(), opt::SendUnsentMail) && !sendOnCloseTried_) {
        sendOnCloseTried_ = true;
        if (SendAllUnsent(true)) return false;
    }
    // Running tasks block the close, and their progress is shown instead.
    if (tasksRunning_) {
        ShowTasksProgress();
        return false;
    }
    return true;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // After a completed close, a later close event is accepted at once, without repeating the
    // shutdown steps.
    if (closing_) {
        event->accept();
        return;
    }
    if (!CanClose()) {
        event->ignore();
        return;
    }
    try {
        cIniFile& ini = Ini();
        if (Get(ini, opt::EmptyTrash)) {
            cEmptyTrashView view;
            // The trash view releases the open mailbox when it is the one being emptied, and
            // refreshes each changed node in the tree.
            view.IsSelected = [this](cFolderNode* n) { return n == loadedNode_; };
            view.ReleaseSelected = [this] { ReleaseCurrentMailbox(); };
            view.ReloadSelected = [] {};
            view.NodeChanged = [this](cFolderNode* n) { RefreshNode(n); };
            EmptyAllTrash(tree_, &view);
        }
        if (Get(ini, opt::HangUpConnection) && DialUpSupported()) {
            std::string c = ActiveDialUpConnection();
            if (!c.empty()) HangUpConnection(c);
        }
        // Detaching the handlers first keeps the selection changes caused by the steps below from
        // loading mailboxes or messages.
        folderHandlerAttached_ = msgHandlerAttached_ = false;
        tmrMarkRead.stop();
        tmrCheckMail.stop();
        ReleaseCurrentMailbox();
        // Full screen is left before saving, so the viewer is back in its pane when the pane sizes
        // are read.
        LeaveFullScreen();
        SaveViewSettings();
        tree_.SaveMailboxStats();
        MsgViewer->Clear();
        tray_->hide();
        // Set only after every step succeeded; an exception skips it and ends the application with
        // exit code 1.
        closing_ = true;
        event->accept();
    } catch (const std::exception& e) {
        PlainCritical(this, "Error", QString("On TfrmMain.FormClose (): '%1'").arg(e.what()));
        QApplication::exit(1);
    }
}

// ---------------------------------------------------------------- state

void TfrmMain::SetTasksRunning(bool on)
{
    tasksRunning_ = on;
    // Picture 0 (working) while tasks run, -1 when idle.
    statusBar_->SetPanelImage(statusBar_->GetPanel(0), on ? 0 : -1);
}

void TfrmMain::SetWorkingOffline(bool on)
{
    workingOffline_ = on;
    // Keeps the menu check mark, the flag and the status picture (2 offline, 1 online) in step.
    Action("mnuFile_WorkOffline")->setChecked(on);
    statusBar_->SetPanelImage(statusBar_->GetPanel(2), on ? 2 : 1);
}

void TfrmMain::ShowStatusText(const std::string& text)
{
    statusBar_->SetPanelText(statusBar_->GetPanel(1), " " + Q(text));
    // News such as "73 new message(s)" is stale a while later; the panel
    // empties rather than keep saying it for the rest of the day.
    auto* timer = findChild<QTimer*>("tmrStatusText", Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName("tmrStatusText");
        timer->setSingleShot(true);
        timer->setInterval(kStatusTextSeconds * 1000);
        connect(timer, &QTimer::timeout, this, [this] { statusBar_->SetPanelText(statusBar_->GetPanel(1), ""); });
    }
    if (text.empty()) timer->stop();
    else timer->start();
}

// ---------------------------------------------------------------- hand-off

void TfrmMain::OpenNewMessage(const cStartupRequest& request)
{
    // The request is announced by a signal and then composed with the address, subject and
    // attachment flags all set, even when a field is empty.
    emit NewMessageRequested(Q(request.RequestAddress), Q(request.RequestSubject), Q(request.RequestAttachment));
    ComposeNew(cfToGiven | cfSubjectGiven | cfAttachmentGiven, request.RequestAddress, request.RequestSubject,
               request.RequestAttachment);
}

void TfrmMain::HandleInstanceLine(const QString& line)
{
    // Lines from another instance: one asks for a new message from the hand-off file, the other
    // only raises the window; any other line is ignored.
    if (line == kNewMessageLine) {
        BringToFront();
        OpenNewMessage(TakeHandOffFile(App().Loc.TempInfoFile));
    } else if (line == kActivateLine) {
        BringToFront();
    }
}

void TfrmMain::BringToFront()
{
    // A minimized window is restored first; show() also brings back a window hidden to the tray.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- contact pane

void TfrmMain::LoadContactGroups()
{
    // Signals stay blocked while the box is filled, so RefreshContactPane runs once at the end
    // instead of once per entry.
    QSignalBlocker block(cboContactGroups);
    cboContactGroups->clear();
    cboContactGroups->addItem(ThemeIcon({"x-office-address-book", "contact-new"}), "Contacts");
    // Every ".mcg" file in the contacts folder is a group, listed by its name without the
    // extension.
    for (const cDirEntry& e : ListDirectory(App().Loc.ContactsFolder))
        if (!e.IsDir && ExtractFileExt(e.Name) == ".mcg")
            cboContactGroups->addItem(ThemeIcon({"system-users", "user-group-new", "contact-new"}),
                                      Q(ChangeFileExt(e.Name, "")));
    int i = cboContactGroups->findText(Q(Ini().ReadString(kMainWindow, "SelContactGroup", "")));
    // A stored group that no longer exists falls back to entry 0, the main contacts.
    cboContactGroups->setCurrentIndex(i < 0 ? 0 : i);
    RefreshContactPane();
}

std::string TfrmMain::CurrentContactGroup() const
{
    // Entry 0 returns its caption "Contacts"; only an empty box gives an empty string.
    return cboContactGroups->currentIndex() < 0 ? std::string() : S(cboContactGroups->currentText());
}

std::string TfrmMain::CurrentContactFile() const
{
    // Entry 0 (or no entry) means the main contacts file; a group maps to "<group>.mcg" in the
    // contacts folder.
    if (cboContactGroups->currentIndex() <= 0) return App().Loc.ContactsFile;
    return App().Loc.ContactsFolder + CurrentContactGroup() + ".mcg";
}

void TfrmMain::RefreshContactPane()
{
    cIniFile file(CurrentContactFile());
    std::vector<std::string> names = file.ReadSections();
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
    lstContacts->clear();
    QIcon picture = ThemeIcon({"user-identity", "contact-new", "avatar-default"});
    // Contacts are shown unless their ShowOnContactPane value is false, which it is not by
    // default, and each new row gets the contact picture.
    for (const std::string& n : names)
        if (file.ReadBool(n, "ShowOnContactPane", true)) new QTreeWidgetItem(lstContacts, {Q(n)}), lstContacts->topLevelItem(lstContacts->topLevelItemCount() - 1)->setIcon(0, picture);
}

void TfrmMain::ShowContactMenu(const QPoint& pos)
{
    // A right click on a contact opens the contact menu; one on empty space opens the pane menu.
    bool focused = lstContacts->itemAt(pos) != nullptr;
    (focused ? popContact_ : popContactPane_)->popup(lstContacts->viewport()->mapToGlobal(pos));
}

void TfrmMain::DeleteSelectedContacts()
{
    std::string path = CurrentContactFile();
    for (QTreeWidgetItem* it : lstContacts->selectedItems()) DeleteContact(path, S(it->text(0)));
    // The pane reloads with the address book when it shows the same file.
    cContactEvents::Instance().ContactFileWritten(path);
}

// ---------------------------------------------------------------- view commands

void TfrmMain::ApplyContactPane() { ContactPanePanel->setVisible(Checked("mnuView_ContactPane")); }
void TfrmMain::ApplyLeftPane() { pnlLeftSide->setVisible(Checked("mnuView_LeftPane")); }
void TfrmMain::ApplyOutlookBar() { sideBar_->setVisible(Checked("mnuView_OutlookBar")); }
void TfrmMain::ApplyStatusBar() { statusBar_->parentWidget()->setVisible(Checked("mnuView_StatusBar")); }

void TfrmMain::ApplyMailboxStats()
{
    bool on = Checked("mnuView_MailboxStats");
    lstFolders->setColumnHidden(cFolderTreeModel::clnFolderUnread, !on);
    lstFolders->setColumnHidden(cFolderTreeModel::clnFolderTotal, !on);
}

void TfrmMain::ApplyMsgBody()
{
    // Full screen is left first, so the viewer is back in its pane before the pane is shown or
    // hidden.
    LeaveFullScreen();
    pnlMsgViewer->setVisible(Checked("mnuView_MsgBody"));
}

void TfrmMain::ApplyLook()
{
    // Flat: tool buttons without frames (the desktop's usual look); modern:
    // raised buttons with their captions beside the pictures.
    bool flat = Checked("mnuView_FlatLook");
    mainToolBar_->setToolButtonStyle(flat ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    ApplyTopLine();
}

void TfrmMain::ApplyTopLine()
{
    // Full screen in the flat look: a thin line parts the view from the tool bar.
    MsgViewer->TopLine()->setVisible(fullScreen_ && Checked("mnuView_FlatLook"));
}

void TfrmMain::ViewFullScreenClick()
{
    QAction* a = Action("tbViewFullScreen");
    if (a->isChecked()) {
        // With the body pane turned off, full screen is refused and the message opens in its own
        // window instead.
        if (!Checked("mnuView_MsgBody")) {
            a->setChecked(false);
            Action("mnuMessage_OpenInWindow")->trigger();
            return;
        }
        // The viewer moves from its pane into the full-screen page, and the stack switches to that
        // page.
        msgViewerLayout_->removeWidget(MsgViewer);
        fullScreenLayout_->addWidget(MsgViewer);
        centralStack_->setCurrentWidget(fullScreenPage_);
        fullScreen_ = true;
        ApplyTopLine();
        MsgViewer->setFocus();
    } else {
        LeaveFullScreen();
    }
}

void TfrmMain::LeaveFullScreen()
{
    // Does nothing outside full screen; setChecked emits no triggered signal, so unchecking the
    // action does not call back into ViewFullScreenClick.
    if (!fullScreen_) return;
    fullScreen_ = false;
    Action("tbViewFullScreen")->setChecked(false);
    fullScreenLayout_->removeWidget(MsgViewer);
    msgViewerLayout_->addWidget(MsgViewer);
    centralStack_->setCurrentWidget(mainSplitter_);
    ApplyTopLine();
}

void TfrmMain::ApplyToColumnRule()
{
    cFolderNode* n = SelectedNode();
    // Outgoing mailboxes (unfinished, unsent and sent) always show the To column; elsewhere it
    // follows the menu option.
    bool outgoing = n && n->Info.NodeKind == nkMailbox &&
                    (n->Info.Special == spUnfinished || n->Info.Special == spUnsent || n->Info.Special == spSent);
    lstMsgs->setColumnHidden(cMessageListModel::clnTo, !(Checked("mnuView_MailToColumn") || outgoing));
}

void TfrmMain::ApplyAccountColumnRule()
{
    // Mode 0 always shows the account column, mode 1 shows it only when no account is selected,
    // and any other mode hides it.
    bool visible = accountColumnMode_ == 0 || (accountColumnMode_ == 1 && SelectedAccount().empty());
    lstMsgs->setColumnHidden(cMessageListModel::clnAccount, !visible);
}
