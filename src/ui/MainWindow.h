#pragma once
// TfrmMain: the main window. Folder tree and side bar on the left, the
// message list above the message view on the right, the contact pane below
// the folder tree, menus, the main tool bar, the status bar and the
// notification-area icon. Almost every command of the program starts here.

#include "context/CommandLine.h"
#include "store/FolderTree.h"
#include "store/Registry.h"

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QToolBar;
class QToolBox;
class QTreeWidget;
class QListWidget;
class QVBoxLayout;
class TfraMessage;
class cFolderTreeModel;
class cFolderTreeView;
class cLiteStatusBar;
class cMessageListModel;
class cMessageListView;

class TfrmMain : public QMainWindow {
    Q_OBJECT
    // The tasks reach the window through its task host (MainWindowTaskHost.cpp).
    friend class cMainWindowTaskHost;

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // A new-message request (start-up step 15 or a hand-off).
    void OpenNewMessage(const cStartupRequest& request);
    // The hand-off from a later start: NEW_MSG_MESSAGE or ACTIVATE.
    void HandleInstanceLine(const QString& line);
    void BringToFront();

    // --- operations other parts call ---
    void SetTasksRunning(bool on);
    bool TasksRunning() const { return tasksRunning_; }
    void SetWorkingOffline(bool on);
    bool WorkingOffline() const { return workingOffline_; }
    void ShowStatusText(const std::string& text);
    // False when no task was started.
    bool FetchAccountMail(const std::string& account, bool showProgress, bool ignoreOptOut);
    bool SendUnsentForAccount(const std::string& account, bool exitWhenDone);
    bool SendAllUnsent(bool exitWhenDone);
    void RefreshContactPane();
    std::string CurrentContactGroup() const;
    std::string CurrentContactFile() const;
    void ReloadDisplaySettings();
    // Shows the options dialog; after OK the window takes the new settings.
    void ShowOptions();
    // Re-reads the settings the options dialog edits and applies them to the
    // running window: tray icon, mail-check and mark-read timers, list and
    // view display, and the message on view.
    void ApplyOptions();
    // Whether the settings ask for the notification-area icon (the desktop
    // may still have no place to show it).
    bool TrayIconOn() const { return trayIconOn_; }
    QTimer* CheckMailTimer() { return &tmrCheckMail; }
    void LeaveFullScreen();
    // Notification-area states: 0 normal, 1 tasks running, 2 new mail,
    // 3 errors, 4 keep the picture.
    void SetTrayState(int state, const QString& tooltip, bool reset);
    int TrayState() const { return trayState_; }
    int NewMessageCount() const { return newMessageCount_; }
    void SetNewMessageCount(int count) { newMessageCount_ = count; }
    void AddNewMessages(int n) { newMessageCount_ += n; }
    void RebuildTrayMenu();
    QMenu* TrayMenu() const { return trayMenu_; }
    // Shows an error nothing else caught and appends it to "Errors.log".
    void HandleUnhandledError(const std::string& what);

    // --- folder tree ---
    cFolderTree& Tree() { return tree_; }
    cFolderNode* SelectedNode() const;
    void SelectNode(cFolderNode* node);
    std::string SelectedAccount() const;
    // Gives CurrentMailbox back; true when the registry closed it (nobody
    // else holds it).
    bool ReleaseCurrentMailbox();
    cMailboxHandle CurrentMailbox() const { return currentMailbox_; }
    void RebuildSideBarGroup(cFolderNode* rootOrAccount);
    void RebuildSideBar();
    void RefreshNode(cFolderNode* node);

    // --- message list ---
    void LoadMessageList();
    void UpdateStatistics();
    QString StatisticsText() const;
    void CopyOrMoveSelected(cFolderNode* target, bool copy);
    // Adds msg to the mailbox of node; ref receives its message reference.
    bool AddMessageToMailbox(cMessage& msg, cFolderNode* node, std::string& ref);
    bool MoveMessageBetweenMailboxes(cFolderNode* source, cFolderNode* target, int32_t pk, bool keepSource,
                                     int32_t& newPk);
    std::string FocusedMessageRef() const;
    // Opens the focused message in a viewer window of its own.
    void OpenFocusedInViewer();
    // Makes this window the host of the mail tasks (progress and preview
    // windows, rule actions, tray and status).
    void InstallTaskHost();
    void PreviewServerMail();
    void ShowTasksProgress();
    int FocusedRow() const;
    std::vector<int> SelectedRows() const;  // ascending
    void SelectRow(int row);

    // --- controls (for the window's own parts and tests) ---
    QAction* Action(const QString& name) const { return actions_.value(name); }
    cFolderTreeView* FolderView() const { return lstFolders; }
    cFolderTreeModel* FolderModel() const { return folderModel_; }
    cMessageListView* MessageView() const { return lstMsgs; }
    cMessageListModel* MessageModel() const { return msgModel_; }
    cLiteStatusBar* LiteStatusBar() const { return statusBar_; }
    QTimer* MarkReadTimer() { return &tmrMarkRead; }
    QToolBox* SideBar() const { return sideBar_; }
    QTreeWidget* ContactList() const { return lstContacts; }
    QComboBox* ContactGroups() const { return cboContactGroups; }

signals:
    // Emitted for every new-message request before a window opens for it.
    void NewMessageRequested(const QString& address, const QString& subject, const QString& attachment);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // creation
    void CreateActions();
    void CreateMenus();
    void CreatePanes();
    void CreateStatusBar();
    void CreateTray();
    QAction* Act(const QString& name, const QString& caption, const QKeySequence& key,
                 std::function<void()> handler, const QIcon& icon = {});
    QAction* Check(const QString& name, const QString& caption, const QKeySequence& key,
                   std::function<void()> handler);
    void Guard(const std::function<void()>& fn);
    void NotAvailable(const QString& what);
    bool Checked(const char* name) const;
    void Click(const char* name);

    // settings
    void LoadViewSettings();
    // [Options] "ShowTrayIcon"; the mark-read and mail-check timers.
    void ApplyTrayIconSetting();
    void ApplyTimerSettings();
    void SaveViewSettings();
    void FirstShow();
    void ApplyPaneSizes();
    void ReadPaneSizes();
    bool CanClose();

    // view commands
    void ApplyContactPane();
    void ApplyLeftPane();
    void ApplyOutlookBar();
    void ApplyStatusBar();
    void ApplyMailboxStats();
    void ApplyMsgBody();
    void ApplyLook();
    void ApplyTopLine();
    void ViewFullScreenClick();
    void ApplyToColumnRule();
    void ApplyAccountColumnRule();

    // folder tree
    void FolderSelectionChanged();
    void UpdateFolderCommands();
    void ShowFolderMenu(const QPoint& pos);
    void RenameNode();
    void DeleteFolder();
    void DeleteMailbox();
    void DeleteAccount();
    void NewFolder(bool mailbox);
    cFolderNode* AddNodeBelow(cFolderNode* selected, bool mailbox);
    void EmptyMailbox();
    bool CompressOne(cFolderNode* node);
    void CompressMailbox();
    // Rebuilds a damaged mailbox from its data file (refused while it is in use).
    void RepairSelectedMailbox();
    // mbox files and Maildir folders, in and out of the selected mailbox.
    void ImportIntoMailbox();
    void ExportMailbox();
    void CompressAll();
    void EmptyTrashClick();
    void SelectDefaultInbox();
    void StructureChanged(const std::function<void()>& change);
    bool CanDropOnFolder(cFolderNode* node, const class QMimeData* data) const;
    void DropOnFolder(cFolderNode* node, const class QMimeData* data, bool copy);
    void MoveNodeTo(cFolderNode* node, cFolderNode* dropNode);
    void SideBarItemClicked(class QListWidgetItem* item);

    // message list
    void MsgSelectionChanged();
    void UpdateMessageCommands();
    void MarkSelected(bool read);
    void FlagSelected(int colour);
    void NextMessage(int delta);
    void NextUnread();
    void DeleteSelected();
    void DeletePermanently();
    void CopyOrMoveCommand(bool copy);
    void MsgDoubleClicked();
    void ShowMessageMenu(const QPoint& pos);
    void MarkReadTimerFired();

    // mail commands
    void CheckMailOnAllAccounts(bool fromTray);
    void CheckForNewMail();
    void FetchDefaultAccount();
    std::string DefaultAccountName() const;
    // firstShowing: the automatic one of a first start, which offers "&Import...".
    void AddServer(bool firstShowing = false);
    void ServerProperties();
    // MainWindowComposeCommands.cpp
    void ComposeNew(unsigned flags, const std::string& to = {}, const std::string& subject = {},
                    const std::string& attachment = {}, const std::string& account = {});
    void ReplyCommand(bool forward, unsigned flags);
    void ContinueEditingCommand(bool asNew);
    void RedirectCommand();
    void SendSelectedNow();
    void ContactPaneSendMail();
    void InstallComposeHandler();

    // contact pane
    void LoadContactGroups();
    void ShowContactMenu(const QPoint& pos);
    void DeleteSelectedContacts();

    cFolderTree tree_;
    cFolderTreeModel* folderModel_ = nullptr;
    cMessageListModel* msgModel_ = nullptr;
    cMailboxHandle currentMailbox_ = nullptr;
    cFolderNode* loadedNode_ = nullptr;  // the node whose rows the list shows

    cFolderTreeView* lstFolders = nullptr;
    cMessageListView* lstMsgs = nullptr;
    TfraMessage* MsgViewer = nullptr;
    QWidget* pnlLeftSide = nullptr;
    QWidget* pnlRightSide = nullptr;
    QWidget* pnlMsgViewer = nullptr;
    QVBoxLayout* msgViewerLayout_ = nullptr;
    QWidget* ContactPanePanel = nullptr;
    QComboBox* cboContactGroups = nullptr;
    QTreeWidget* lstContacts = nullptr;
    QToolBox* sideBar_ = nullptr;
    std::vector<QListWidget*> sideBarLists_;
    QSplitter* mainSplitter_ = nullptr;
    QSplitter* leftSplitter_ = nullptr;
    QSplitter* rightSplitter_ = nullptr;
    QStackedWidget* centralStack_ = nullptr;
    QWidget* fullScreenPage_ = nullptr;
    QVBoxLayout* fullScreenLayout_ = nullptr;
    cLiteStatusBar* statusBar_ = nullptr;
    std::vector<QIcon> statusImages_;
    QToolBar* mainToolBar_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QMenu* popAccount_ = nullptr;
    QMenu* popMailbox_ = nullptr;
    QMenu* popFolder_ = nullptr;
    QMenu* popMessage_ = nullptr;
    QMenu* popContactPane_ = nullptr;
    QMenu* popContact_ = nullptr;
    QHash<QString, QAction*> actions_;
    QTimer tmrCheckMail;
    QTimer tmrMarkRead;
    std::vector<QIcon> trayIcons_;

    bool tasksRunning_ = false;
    bool workingOffline_ = false;
    bool showFullName_ = false;
    int accountColumnMode_ = 1;
    bool markMsgRead_ = true;
    bool trayIconOn_ = true;
    bool shownOnce_ = false;
    bool sendOnCloseTried_ = false;
    bool hasAccounts_ = false;
    bool closing_ = false;
    bool fullScreen_ = false;
    bool toolbarLayoutChanged_ = false;
    bool folderHandlerAttached_ = true;
    bool msgHandlerAttached_ = true;
    int trayState_ = 0;
    int newMessageCount_ = 0;
    int dragRow_ = -1;
    int paneLeft_ = 280;
    int paneOutlook_ = 150;
    int paneViewer_ = 340;
    int paneContact_ = 150;
    bool panesShown_ = false;
    cFolderNode* dragNode_ = nullptr;
};

// The main window of this process, or null.
TfrmMain* MainWindow();
