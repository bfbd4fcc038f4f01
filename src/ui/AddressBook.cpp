/*
 * Shows the address book window: groups on the left, the chosen group's contacts on the right, and
 * read-only home and contact details below them. Row 0 of the group list always means the main
 * list. Each group and contact row keeps its saved name under kOldText, and every file lookup,
 * rename and delete uses that stored name, not the text being edited. Changes made here are
 * announced through cContactEvents. The window listens to the same events to add, drop or rename
 * group rows and to reload when the shown file is written elsewhere; ownWrite_ marks its own
 * writes so they do not reload. Only one window exists at a time, reached through OpenAddressBook.
 * Its size, splitter, column and toolbar layout are read when it is built and written when it
 * closes.
 */
#include "ui/AddressBook.h"

#include "base/Files.h"
#include "base/IniFile.h"
#include "context/AppContext.h"
#include "context/UserInterface.h"
#include "people/ContactExchange.h"
#include "people/Contacts.h"
#include "ui/AboutBox.h"
#include "ui/ContactDialogs.h"
#include "ui/ContactEvents.h"
#include "ui/IconTheme.h"
#include "ui/LiteStatusBar.h"
#include "ui/Persistence.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Q and S convert between std::string and QString through UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
constexpr char kSection[] = "AddrBook";
// Edits change only the displayed text. Comparing it with this stored name detects a rename, and
// the stored name is put back when a rename is refused.
constexpr int kOldText = Qt::UserRole + 1;  // the name before an in-place edit

QIcon GroupIcon(bool main)
{
    // The main list's row gets the address-book icon; other groups get a people icon. Each list
    // names fallbacks in case the theme lacks the first.
    return main ? ThemeIcon({"x-office-address-book", "contact-new"})
                : ThemeIcon({"system-users", "user-group-new", "contact-new"});
}

}  // namespace

// The group list: a drop target for contacts dragged from the contact list,
// accepting every group but the one they come from.
class cGroupList : public QListWidget {
public:
    cGroupList(TfrmAddressBook* book, QWidget* parent) : QListWidget(parent), book_(book)
    {
        setAcceptDrops(true);
        setDropIndicatorShown(true);
    }

protected:
    bool Accepts(QDropEvent* e) const
    {
        // Only drags from this window's contact list count, and only over a row other than the
        // shown group, since that group is where the contacts come from.
        if (e->source() != book_->lstContacts) return false;
        QListWidgetItem* over = itemAt(e->position().toPoint());
        return over && over != currentItem();
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // On entry any drag from the contact list is accepted whatever the position, so move
        // events keep arriving; the row test happens per move in Accepts.
        if (e->source() == book_->lstContacts) e->acceptProposedAction();
        else e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (Accepts(e)) e->acceptProposedAction();
        else e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        if (!Accepts(e)) return e->ignore();
        int row = this->row(itemAt(e->position().toPoint()));
        // Holding Ctrl copies the contacts; otherwise they are moved out of the shown group.
        bool copy = e->modifiers().testFlag(Qt::ControlModifier);
        // The drop has been handled here: the source list removes nothing.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        book_->DropContacts(row, copy);
    }

private:
    TfrmAddressBook* book_;
};

// A QPointer turns null when the window, deleted on close, is destroyed. Instance then returns
// null, and OpenAddressBook builds a fresh window.
QPointer<TfrmAddressBook> TfrmAddressBook::instance_;

TfrmAddressBook* TfrmAddressBook::Instance() { return instance_.data(); }

TfrmAddressBook* TfrmAddressBook::OpenAddressBook()
{
    // Later calls reuse the open window and only bring it forward and give it focus.
    if (!instance_) instance_ = new TfrmAddressBook;
    instance_->show();
    instance_->raise();
    instance_->activateWindow();
    return instance_;
}

TfrmAddressBook::TfrmAddressBook()
{
    setObjectName("frmAddressBook");
    // Closing destroys the window, which clears instance_ and discards all list state.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Address Book - Quillmoor");

    auto* left = new QWidget(this);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(PlainLabel(" Groups", left));
    lstGroups = new cGroupList(this, left);
    lstGroups->setObjectName("lstGroups");
    lstGroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Renaming in place is started by F2 or by clicking a selected row. Only rows given
    // ItemIsEditable respond, so the main list cannot be edited.
    lstGroups->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    lv->addWidget(lstGroups);

    lstContacts = new QTreeWidget(this);
    lstContacts->setObjectName("lstContacts");
    lstContacts->setHeaderLabels({" Name", " Email", " Home Page"});
    lstContacts->setRootIsDecorated(false);
    lstContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstContacts->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    lstContacts->setDragEnabled(true);
    lstContacts->setDragDropMode(QAbstractItemView::DragOnly);
    lstContacts->setDefaultDropAction(Qt::CopyAction);
    // With sorting on, the rows follow names, not the order in the file; ReloadContacts turns
    // sorting off while it fills the list.
    lstContacts->setSortingEnabled(true);
    lstContacts->sortByColumn(0, Qt::AscendingOrder);
    lstContacts->setContextMenuPolicy(Qt::CustomContextMenu);
    lstContacts->header()->resizeSection(0, 180);
    lstContacts->header()->resizeSection(1, 200);

    auto details = [this](const QString& heading, const char* name) {
        auto* box = new QGroupBox(heading, this);
        auto* memo = new QPlainTextEdit(box);
        memo->setObjectName(name);
        memo->setReadOnly(true);
        (new QVBoxLayout(box))->addWidget(memo);
        return std::make_pair(box, memo);
    };
    auto [homeBox, home] = details(" Home ", "memHome");
    auto [infoBox, info] = details(" Contact info", "memContact");
    memHome = home;
    memContact = info;
    auto* bottom = new QWidget(this);
    auto* bh = new QHBoxLayout(bottom);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->addWidget(homeBox);
    bh->addWidget(infoBox);
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(lstContacts);
    right->addWidget(bottom);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(left);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(1, 1);
    auto* central = new QWidget(this);
    auto* cv = new QVBoxLayout(central);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(splitter_, 1);
    auto* status = new cLiteStatusBar(central);
    status->AddPanel(cLiteStatusPanel::pkText, -1);
    cv->addWidget(status);
    setCentralWidget(central);

    CreateActions();

    // Settings come from the shared options file, and each value falls back to the default given
    // when it is missing.
    cIniFile& ini = *App().Options;
    // The main window's list font, when one was chosen.
    if (ini.SectionExists("MainWindowFont")) {
        cFontSetting font;
        font.Font = lstContacts->font();
        LoadFont(font, "MainWindowFont");
        lstGroups->setFont(font.Font);
        lstContacts->setFont(font.Font);
    }
    resize(ini.ReadInteger(kSection, "Width", 720), ini.ReadInteger(kSection, "Height", 480));
    splitter_->setSizes({ini.ReadInteger(kSection, "LeftPanelWidth", 170), 550});
    // The column layout is kept as base64 text. A missing entry decodes to an empty array and is
    // skipped, so the widths set above stay.
    QByteArray columns = QByteArray::fromBase64(Q(ini.ReadString("AddrBookColumns", "State", "")).toLatin1());
    if (!columns.isEmpty()) lstContacts->header()->restoreState(columns);

    // The bar's place as the user left it, kept only once it was moved.
    const std::string bars = App().Loc.ConfigFolder + "AddressBookToolbar.ini";
    // The toolbar layout lives in its own file, which closeEvent writes only once a bar has been
    // moved.
    if (FileExists(bars))
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(cIniFile(bars).ReadString("Layout", "State", ""))));
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        // Moving a bar to or from floating, or turning it, marks the layout for saving on close.
        connect(bar, &QToolBar::topLevelChanged, this, [this] { barsMoved_ = true; });
        connect(bar, &QToolBar::orientationChanged, this, [this] { barsMoved_ = true; });
    }

    connect(lstGroups, &QListWidget::currentItemChanged, this, [this] { GroupSelected(); });
    connect(lstGroups, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) { GroupEdited(it); });
    connect(lstContacts, &QTreeWidget::currentItemChanged, this, [this] { ContactFocused(); });
    connect(lstContacts, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* it, int column) { ContactEdited(it, column); });
    connect(lstContacts, &QTreeWidget::itemDoubleClicked, this, [this] {
        // Double-clicking sends mail only when Send Mail is enabled, that is, when the focused
        // contact has an e-mail address.
        if (Action("tbSendMail")->isEnabled()) SendMail();
    });
    connect(lstContacts, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The contact menu appears only over a row; a right-click on empty space shows nothing.
        if (!lstContacts->itemAt(p)) return;
        QMenu menu(this);
        for (const char* n : {"tbProperties", "tbSendMail", "tbVisitHomePage", "tbDelete", "", "tbNewContact"})
            *n ? (void)menu.addAction(Action(n)) : (void)menu.addSeparator();
        menu.exec(lstContacts->viewport()->mapToGlobal(p));
    });
    lstGroups->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstGroups, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        for (const char* n : {"mnuGroup_Send", "", "mnuGroup_New", "mnuGroup_Rename", "mnuGroup_Delete"})
            *n ? (void)menu.addAction(Action(n)) : (void)menu.addSeparator();
        menu.exec(lstGroups->viewport()->mapToGlobal(p));
    });

    cContactEvents& events = cContactEvents::Instance();
    connect(&events, &cContactEvents::GroupAdded, this, [this](const QString& name) {
        // Blocking keeps the flag and data changes on the new row from reaching GroupEdited as if
        // the user had renamed it.
        QSignalBlocker block(lstGroups);
        auto* it = new QListWidgetItem(GroupIcon(false), name, lstGroups);
        it->setData(kOldText, name);
        it->setFlags(it->flags() | Qt::ItemIsEditable);
    });
    connect(&events, &cContactEvents::GroupDeleted, this, [this](const QString& name) {
        // The search starts at 1, so the main list is never removed. If the deleted group is
        // shown, row 0 is selected first, which reloads the contacts before the row goes.
        for (int i = 1; i < lstGroups->count(); ++i) {
            if (lstGroups->item(i)->data(kOldText).toString() != name) continue;
            if (lstGroups->currentRow() == i) lstGroups->setCurrentRow(0);
            delete lstGroups->item(i);
            return;
        }
    });
    connect(&events, &cContactEvents::GroupRenamed, this, [this](const QString& oldName, const QString& newName) {
        // Both the shown text and the stored name change. Blocking keeps this from being taken as
        // a rename typed by the user.
        QSignalBlocker block(lstGroups);
        for (int i = 1; i < lstGroups->count(); ++i)
            if (lstGroups->item(i)->data(kOldText).toString() == oldName) {
                lstGroups->item(i)->setText(newName);
                lstGroups->item(i)->setData(kOldText, newName);
            }
    });
    connect(&events, &cContactEvents::FileChanged, this, [this](const QString& path) {
        // Reloads only for writes by others to the file being shown. The focused contact is then
        // found again by its shown name, matching the whole text regardless of case.
        if (ownWrite_ || S(path) != SelectedGroupFile()) return;
        QString focused = lstContacts->currentItem() ? lstContacts->currentItem()->text(0) : QString();
        ReloadContacts();
        auto found = lstContacts->findItems(focused, Qt::MatchFixedString);
        if (!found.isEmpty()) lstContacts->setCurrentItem(found.first());
    });

    // The first group listed becomes row 0, the main list. The icon test runs before the item is
    // added, so it is true only for that first row.
    for (const std::string& g : ListGroups()) {
        auto* it = new QListWidgetItem(GroupIcon(lstGroups->count() == 0), Q(g), lstGroups);
        it->setData(kOldText, Q(g));
        // The main list keeps its name.
        if (lstGroups->count() > 1) it->setFlags(it->flags() | Qt::ItemIsEditable);
    }
    // Selecting row 0 emits currentItemChanged and reaches GroupSelected, which loads the main
    // list's contacts.
    lstGroups->setCurrentRow(0);
}

TfrmAddressBook::~TfrmAddressBook() = default;

QListWidget* TfrmAddressBook::GroupList() const { return lstGroups; }

// Actions are found by object name; one QAction is shared by menus, toolbar and context menus.
QAction* TfrmAddressBook::Action(const QString& name) const { return findChild<QAction*>(name); }

QAction* TfrmAddressBook::Act(const QString& name, const QString& caption, const QKeySequence& key,
                              void (TfrmAddressBook::*fn)(), const QIcon& icon)
{
    auto* a = new QAction(icon, caption, this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    // Each action calls its member handler through the pointer it was given.
    connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
    addAction(a);
    return a;
}

void TfrmAddressBook::CreateActions()
{
    auto* close = new QAction("&Close", this);
    close->setObjectName("mnuFile_Close");
    connect(close, &QAction::triggered, this, &QWidget::close);
    Act("mnuFile_Import", "Import...", {}, &TfrmAddressBook::ImportCmd);
    Act("mnuFile_Export", "Export...", {}, &TfrmAddressBook::ExportCmd);
    Act("mnuGroup_New", "New group", QKeySequence("Ctrl+G"), &TfrmAddressBook::NewGroup,
        ThemeIcon({"user-group-new", "folder-new"}));
    Act("mnuGroup_Rename", "Rename", QKeySequence("Ctrl+R"), &TfrmAddressBook::RenameGroupCmd);
    Act("mnuGroup_Delete", "Delete group", {}, &TfrmAddressBook::DeleteGroupCmd);
    Act("mnuGroup_Send", "Send mail to group", QKeySequence("Ctrl+Return"), &TfrmAddressBook::SendToGroups);
    Act("tbNewContact", "New contact", QKeySequence("Ctrl+N"), &TfrmAddressBook::NewContact,
        ThemeIcon({"contact-new", "list-add-user"}));
    Act("tbProperties", "Properties", QKeySequence("Alt+Return"), &TfrmAddressBook::Properties,
        ThemeIcon({"document-properties"}));
    Act("tbDelete", "Delete", {}, &TfrmAddressBook::DeleteSelectedContacts, ThemeIcon({"edit-delete"}));
    Act("tbSendMail", "Send Mail", QKeySequence("Ctrl+M"), &TfrmAddressBook::SendMail,
        ThemeIcon({"mail-message-new"}));
    Act("tbVisitHomePage", "Visit Home Page", QKeySequence("Ctrl+H"), &TfrmAddressBook::VisitHomePage,
        ThemeIcon({"go-home", "applications-internet"}));
    auto* about = new QAction(ThemeIcon({"help-about"}), "About...", this);
    about->setObjectName("tbAbout");
    connect(about, &QAction::triggered, this, [this] { ShowAboutBox(this); });

    // Adds actions by name, and an empty name adds a separator. Every menu and the toolbar hold
    // the same action objects, so enabling one enables it everywhere.
    auto fill = [this](QWidget* w, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n) {
                auto* bar = new QAction(w);
                bar->setSeparator(true);
                w->addAction(bar);
            } else {
                w->addAction(Action(n));
            }
        }
    };
    // The import and export of other programs' files sit with Close on File.
    fill(menuBar()->addMenu("&File"), {"mnuFile_Import", "mnuFile_Export", "", "mnuFile_Close"});
    fill(menuBar()->addMenu("&Group"), {"mnuGroup_New", "mnuGroup_Rename", "mnuGroup_Delete", "", "mnuGroup_Send"});
    fill(menuBar()->addMenu("&Contact"),
         {"tbNewContact", "tbProperties", "tbDelete", "", "tbSendMail", "tbVisitHomePage"});
    fill(menuBar()->addMenu("&Help"), {"tbAbout"});
    auto* bar = addToolBar("Address book");
    bar->setObjectName("tbAddressBook");
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    fill(bar, {"tbNewContact", "tbProperties", "tbDelete", "", "tbSendMail", "tbVisitHomePage", "", "tbAbout"});
}

std::string TfrmAddressBook::SelectedGroup() const
{
    QListWidgetItem* it = lstGroups->currentItem();
    // With no row chosen, the main group's name is returned.
    return it ? S(it->data(kOldText).toString()) : std::string(kMainGroup);
}

std::string TfrmAddressBook::SelectedGroupFile() const
{
    // The first row is the main list whatever its text.
    if (lstGroups->currentRow() <= 0) return GroupFile(kMainGroup);
    return GroupFile(SelectedGroup());
}

void TfrmAddressBook::GroupSelected()
{
    // Rename and Delete are offered only for groups other than the main list, and also not when no
    // row is chosen (row -1).
    bool main = lstGroups->currentRow() <= 0;
    Action("mnuGroup_Rename")->setEnabled(!main);
    Action("mnuGroup_Delete")->setEnabled(!main);
    ReloadContacts();
}

void TfrmAddressBook::ReloadContacts()
{
    // loading_ keeps the item changes made while filling away from ContactEdited. Sorting is off
    // so the rows are sorted once, when it is turned back on.
    loading_ = true;
    lstContacts->setSortingEnabled(false);
    lstContacts->clear();
    std::string path = SelectedGroupFile();
    cIniFile file(path);
    QIcon picture = ThemeIcon({"x-office-contact", "contact-new"});
    for (const std::string& n : ContactNames(path)) {
        cContact c;
        ReadContact(file, n, true, c);
        auto* it = new QTreeWidgetItem(lstContacts, {Q(c.Name), Q(c.Email), Q(c.HomePage)});
        it->setIcon(0, picture);
        it->setData(0, kOldText, Q(c.Name));
        it->setFlags(it->flags() | Qt::ItemIsEditable);
    }
    lstContacts->setSortingEnabled(true);
    loading_ = false;
    // After sorting, the first row by name gets the focus.
    if (lstContacts->topLevelItemCount()) lstContacts->setCurrentItem(lstContacts->topLevelItem(0));
    // Called directly so the actions and detail boxes are also refreshed when the group is empty
    // and no row is focused.
    ContactFocused();
}

std::string TfrmAddressBook::FocusedContact() const
{
    QTreeWidgetItem* it = lstContacts->currentItem();
    // Returns the stored name, so an edit still in progress does not change which contact is
    // looked up.
    return it ? S(it->data(0, kOldText).toString()) : std::string();
}

void TfrmAddressBook::ContactFocused()
{
    QTreeWidgetItem* it = lstContacts->currentItem();
    Action("tbProperties")->setEnabled(it);
    Action("tbDelete")->setEnabled(it);
    // Send Mail needs text in the e-mail column, and Visit Home Page needs text in the home page
    // column.
    Action("tbSendMail")->setEnabled(it && !it->text(1).isEmpty());
    Action("tbVisitHomePage")->setEnabled(it && !it->text(2).isEmpty());
    memHome->clear();
    memContact->clear();
    if (!it) return;
    cContact c;
    ReadContactFromFile(SelectedGroupFile(), FocusedContact(), false, c);
    // Joins the non-empty values one per line, or shows the fallback text when all three are
    // empty.
    auto lines = [](std::initializer_list<const std::string*> values, const char* none) {
        QStringList out;
        for (const std::string* v : values)
            if (!v->empty()) out << Q(*v);
        return out.isEmpty() ? QString(none) : out.join("\n");
    };
    memHome->setPlainText(lines({&c.HomeAddress, &c.HomeStateOrProvince, &c.HomeCountry}, "(No Home Info avaliable)"));
    memContact->setPlainText(lines({&c.HomePhone, &c.HomeFax, &c.HomeMobile}, "(No Contacting Info avaliable)"));
}

void TfrmAddressBook::FocusedContactRow(int row)
{
    int n = lstContacts->topLevelItemCount();
    // On an empty list there is nothing to focus, so only the actions and detail boxes are
    // refreshed.
    if (n == 0) return ContactFocused();
    // Keeps the focus near the old place. Deleting row 4 of 5 leaves 4 rows, so the row is clamped
    // to 3, the new last one.
    lstContacts->setCurrentItem(lstContacts->topLevelItem(std::clamp(row, 0, n - 1)));
}

void TfrmAddressBook::GroupEdited(QListWidgetItem* item)
{
    QString old = item->data(kOldText).toString();
    // Row 0 is never renamed. Text equal to the stored name means no real change, such as when a
    // rename just restored it.
    if (lstGroups->row(item) == 0 || item->text() == old) return;
    QString wanted = item->text().trimmed();
    bool ok = !wanted.isEmpty() && RenameGroup(S(old), S(wanted));
    QSignalBlocker block(lstGroups);
    // A blank or refused name restores the old text. Under the blocker, setting the text does not
    // call this handler again.
    item->setText(ok ? wanted : old);
}

void TfrmAddressBook::ContactEdited(QTreeWidgetItem* item, int column)
{
    // Skips changes made while the list is being filled, and changes to columns other than the
    // name.
    if (loading_ || column != 0) return;
    QString old = item->data(0, kOldText).toString();
    QString wanted = item->text(0).trimmed();
    if (wanted == old) return;
    std::string path = SelectedGroupFile();
    bool ok = !wanted.isEmpty() && RenameContact(path, S(old), S(wanted));
    QSignalBlocker block(lstContacts);
    // A refused or blank name puts the old text back; a successful one becomes the new stored
    // name.
    if (!ok) {
        item->setText(0, old);
        return;
    }
    item->setText(0, wanted);
    item->setData(0, kOldText, wanted);
    // This runs inside the item's own change signal: the list must not be
    // reloaded under it (the item would be gone when the signal returns).
    ownWrite_ = true;
    cContactEvents::Instance().ContactFileWritten(path);
    ownWrite_ = false;
}

void TfrmAddressBook::DeleteSelectedContacts()
{
    std::string path = SelectedGroupFile();
    // Remembered before the deletion, so the focus can return to about the same place afterwards.
    int row = lstContacts->indexOfTopLevelItem(lstContacts->currentItem());
    // Each selected contact is deleted by its stored name; the file is then announced once and the
    // list rebuilt.
    for (QTreeWidgetItem* it : lstContacts->selectedItems()) DeleteContact(path, S(it->data(0, kOldText).toString()));
    cContactEvents::Instance().ContactFileWritten(path);
    ReloadContacts();
    FocusedContactRow(row);
}

void TfrmAddressBook::DropContacts(int targetRow, bool copy)
{
    // Ignores rows outside the list and the group already shown, which also covers the case of no
    // current row.
    if (targetRow < 0 || targetRow >= lstGroups->count() || targetRow == lstGroups->currentRow()) return;
    std::string from = SelectedGroupFile();
    // Row 0 always means the main list's file, whatever its stored name.
    std::string to = targetRow == 0 ? GroupFile(kMainGroup) : GroupFile(S(lstGroups->item(targetRow)->data(kOldText).toString()));
    int row = lstContacts->indexOfTopLevelItem(lstContacts->currentItem());
    // One at a time, so that a name the target already holds stops only
    // that contact (CopyContact says why) and the others still go.
    for (QTreeWidgetItem* it : lstContacts->selectedItems())
        CopyContact(from, S(it->data(0, kOldText).toString()), to, !copy);
    // The source file changes only on a move, so only then is it announced; the target is
    // announced either way.
    if (!copy) cContactEvents::Instance().ContactFileWritten(from);
    cContactEvents::Instance().ContactFileWritten(to);
    ReloadContacts();
    FocusedContactRow(row);
}

void TfrmAddressBook::NewGroup() { NewGroupDialog(this); }

void TfrmAddressBook::RenameGroupCmd()
{
    QListWidgetItem* it = lstGroups->currentItem();
    if (it && lstGroups->currentRow() > 0) lstGroups->editItem(it);
}

void TfrmAddressBook::DeleteGroupCmd()
{
    if (lstGroups->currentRow() > 0) DeleteGroup(SelectedGroup());
}

void TfrmAddressBook::SendToGroups()
{
    // In the order the rows were selected.
    std::vector<std::string> groups;
    // Row 0 is sent as the main group's name; other rows use their stored names.
    for (const QModelIndex& i : lstGroups->selectionModel()->selectedIndexes())
        groups.push_back(i.row() == 0 ? std::string(kMainGroup) : S(i.data(kOldText).toString()));
    // With no rows selected, mail goes to the group being shown.
    if (groups.empty()) groups.push_back(SelectedGroup());
    ComposeToGroups(groups);
}

void TfrmAddressBook::NewContact() { AddContactDialog(this, SelectedGroup(), "", ""); }

void TfrmAddressBook::Properties()
{
    if (lstContacts->currentItem()) ContactPropertiesDialog(this, FocusedContact(), SelectedGroupFile());
}

void TfrmAddressBook::SendMail()
{
    QTreeWidgetItem* it = lstContacts->currentItem();
    if (it && !it->text(1).isEmpty()) ComposeToContact(FocusedContact(), SelectedGroupFile(), S(it->text(1)));
}

void TfrmAddressBook::VisitHomePage()
{
    if (lstContacts->currentItem()) VisitContactHomePage(FocusedContact(), SelectedGroupFile());
}

void TfrmAddressBook::ImportContacts(const QString& file)
{
    std::string path = SelectedGroupFile(), error;
    int added = 0;
    // The leading :: calls the free import function, not this member of the same name. The count
    // of added contacts is not used.
    if (!::ImportContacts(S(file), path, added, error)) {
        UI().ShowMessage("The contacts could not be imported: " + error, "Import", eIcon::Error);
        return;
    }
    cContactEvents::Instance().ContactFileWritten(path);
    ReloadContacts();
}

void TfrmAddressBook::ExportContacts(const QString& file)
{
    std::string error;
    int written = 0;
    if (!::ExportContacts(SelectedGroupFile(), S(file), written, error))
        UI().ShowMessage("The contacts could not be exported: " + error, "Export", eIcon::Error);
}

void TfrmAddressBook::ImportCmd()
{
    QString f = QFileDialog::getOpenFileName(this, "Import contacts", {},
                                             "Contact files (*.vcf *.vcard *.csv);;All files (*)");
    if (!f.isEmpty()) ImportContacts(f);
}

void TfrmAddressBook::ExportCmd()
{
    // The suggested file name is the shown group's name plus ".vcf".
    QString f = QFileDialog::getSaveFileName(this, "Export contacts", Q(SelectedGroup()) + ".vcf",
                                             "vCard (*.vcf);;CSV (*.csv)");
    if (!f.isEmpty()) ExportContacts(f);
}

void TfrmAddressBook::closeEvent(QCloseEvent* event)
{
    cIniFile& ini = *App().Options;
    // Stores the group panel's width, which the constructor restores as LeftPanelWidth.
    ini.WriteInteger(kSection, "LeftPanelWidth", splitter_->sizes().value(0));
    ini.WriteInteger(kSection, "Width", width());
    ini.WriteInteger(kSection, "Height", height());
    ini.WriteString("AddrBookColumns", "State", S(QString::fromLatin1(lstContacts->header()->saveState().toBase64())));
    // The toolbar file is written only when a bar was moved, so an unmoved layout leaves no file
    // behind.
    if (barsMoved_)
        cIniFile(App().Loc.ConfigFolder + "AddressBookToolbar.ini")
            .WriteString("Layout", "State", saveState().toBase64().toStdString());
    QMainWindow::closeEvent(event);
}
