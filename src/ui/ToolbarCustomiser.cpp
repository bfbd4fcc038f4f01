/*
 * Lets the person choose which commands of the main window appear on its main toolbar, and stores
 * that choice in a layout file. cToolbarCustomiser turns the toolbar into a list of command names
 * ("-" for a separator). It reads that list and the bar's visibility at start, puts the bar back
 * together from it, and offers a context menu on the toolbar and the menu bar. A command is either
 * a top-level menu, named "Menubar_" plus its caption with the mnemonics taken out, or a named
 * QAction that is a direct child of the window. Either way it is offered only when CommandGroupOf
 * gives it a group. TfrmCustomizeToolbar edits a copy of the list, and the customiser applies and
 * saves that copy only when the dialog is accepted.
 */
#include "ui/ToolbarCustomiser.h"

#include "base/IniFile.h"
#include "context/UserInterface.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const char kSection[] = "Main toolbar";
const char kSeparator[] = "-";
const char kMenuPrefix[] = "Menubar_";

// Takes out mnemonic markers. Example: "&File" gives "File". For "Save && Close", the first "&"
// stays because another follows it, the second goes, and the result is "Save & Close".
QString Plain(QString caption)
{
    caption.remove(QRegularExpression("&(?!&)"));
    return caption.replace("&&", "&");
}

}  // namespace

// The position of each name in this list is the group number that CommandGroupOf returns, and it
// is the row of lstGroups in the dialog.
QStringList MainCommandGroups()
{
    return {"Toolbar",         "Menubar",       "Contact Pane menu", "Contact menu",     "Summary bar",
            "Folder commands", "Message commands", "Mailbox commands", "File Menu",     "View Menu",
            "Tools Menu",      "Server Menu",   "Help Menu",         "Flagging commands"};
}

// Gives the group of a command name, or -1 when the name is not one the toolbar may offer.
int CommandGroupOf(const QString& name)
{
    // The first rule that matches wins: the exceptions come before the
    // prefixes that would otherwise take them.
    static const std::pair<const char*, int> exact[] = {
        {"mnuContact_Add", 2}, {"mnuContact_HidePane", 2}, {"mnuContact_OpenAddressBook", 2},
        {"mnuTools_AddSenderToAddressBook", 6}, {"mnuConfigure_ManageSignatures", 10}};
    // Example: "mnuContact_Add" matches here and gets 2 (Contact Pane menu) before the
    // "mnuContact_" prefix could give it 3. "mnuConfigure_ManageSignatures" gets 10 (Tools Menu),
    // since no prefix covers it.
    for (auto [n, g] : exact)
        if (name == n) return g;
    static const std::pair<const char*, int> prefixes[] = {
        {"tb", 0},          {kMenuPrefix, 1},   {"mnuContact_", 3}, {"mnuFolder_", 5},  {"mnuMessage_", 6},
        {"mnuMsg_", 6},     {"popMsgs_", 6},    {"popMsg_", 6},     {"mnuActions_", 6}, {"mnuMailbox_", 7},
        {"mnuFile_", 8},    {"mnuView_", 9},    {"mnuTools_", 10},  {"mnuServer_", 11}, {"mnuHelp_", 12},
        {"mnuFlag_", 13}};
    for (auto [p, g] : prefixes)
        if (name.startsWith(p)) return g;
    return -1;
}

// ---- the customiser ----

cToolbarCustomiser::cToolbarCustomiser(QMainWindow* window, QToolBar* bar, QMenuBar* menuBar, const QString& layoutFile)
    : QObject(window), window_(window), bar_(bar), menuBar_(menuBar), file_(layoutFile)
{
    // Menus without an object name get one made from their caption, so CommandNames and the saved
    // file use a name that can be searched for.
    setObjectName("ToolbarCustomiser");
    // A menu on the bar is known by the same name in the file and on the bar.
    for (QAction* m : menuBar_->actions())
        if (m->menu() && m->objectName().isEmpty()) m->setObjectName(kMenuPrefix + Plain(m->text()));
    for (QAction* a : bar_->actions())
        defaults_ << (a->isSeparator() ? QString(kSeparator) : a->objectName());
    items_ = defaults_;
    bool visible = true;
    cIniFile ini(file_.toStdString());
    // Without a stored list the bar stays as built and items_ equals the defaults. A stored list,
    // even an empty one, replaces the bar.
    if (ini.ValueExists(kSection, "Items")) {
        const QString stored = QString::fromStdString(ini.ReadString(kSection, "Items", ""));
        items_.clear();
        // A command that this version does not have is left out.
        for (const QString& n : stored.split(',', Qt::SkipEmptyParts))
            if (n == kSeparator || Command(n)) items_ << n;
        Rebuild();
    }
    // Visibility is read whether or not a list is stored, and it is shown when the key is missing.
    visible = ini.ReadBool(kSection, "Visible", true);
    bar_->setVisible(visible);

    popToolbar_ = new QMenu(window_);
    popToolbar_->setObjectName("popToolbar");
    showBar_ = popToolbar_->addAction("Main toolbar");
    showBar_->setObjectName("mnuShowMainToolbar");
    showBar_->setCheckable(true);
    // Only the visibility changes here; Apply saves when it differs from the bar's current state.
    connect(showBar_, &QAction::triggered, this, [this](bool on) { Apply(items_, on); });
    popToolbar_->addSeparator();
    popToolbar_->addAction("&Customize...", this, [this] { Customise(); })->setObjectName("mnuCustomize");
    // The check is set just before the menu opens, because the bar may have been hidden or shown
    // in other ways since it last opened.
    connect(popToolbar_, &QMenu::aboutToShow, this, [this] { showBar_->setChecked(!bar_->isHidden()); });
    for (QWidget* w : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(menuBar_)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& p) { popToolbar_->popup(w->mapToGlobal(p)); });
    }
}

QAction* cToolbarCustomiser::Command(const QString& name) const
{
    // Menus are found by their plain caption, not by object name, so a menu whose name was set
    // elsewhere still matches.
    if (name.startsWith(kMenuPrefix)) {
        for (QAction* m : menuBar_->actions())
            if (m->menu() && kMenuPrefix + Plain(m->text()) == name) return m;
        return nullptr;
    }
    QAction* a = window_->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    // Only direct children of the window are searched, and a name outside every group gives null
    // even when such an action exists.
    return a && CommandGroupOf(name) >= 0 ? a : nullptr;
}

QStringList cToolbarCustomiser::CommandNames() const
{
    QStringList out;
    for (QAction* m : menuBar_->actions())
        if (m->menu()) out << kMenuPrefix + Plain(m->text());
    for (QAction* a : window_->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (!a->objectName().isEmpty() && CommandGroupOf(a->objectName()) >= 0) out << a->objectName();
    return out;
}

bool cToolbarCustomiser::BarShown() const { return !bar_->isHidden(); }

// Names that no longer resolve are skipped; items_ itself keeps them.
void cToolbarCustomiser::Rebuild()
{
    bar_->clear();
    for (const QString& n : items_) {
        if (n == kSeparator)
            bar_->addSeparator();
        else if (QAction* a = Command(n))
            bar_->addAction(a);
    }
}

void cToolbarCustomiser::Apply(const QStringList& items, bool visible)
{
    // The bar's visibility changes when the wanted visibility equals isHidden. Example: the bar is
    // hidden and visible is true, so changed is true and the file is written.
    const bool changed = items != items_ || visible == bar_->isHidden();
    if (items != items_) {
        items_ = items;
        Rebuild();
    }
    bar_->setVisible(visible);
    // Nothing is written when neither the list nor the visibility changed.
    if (changed) Save();
}

void cToolbarCustomiser::Save()
{
    cIniFile ini(file_.toStdString());
    // BeginUpdate and EndUpdate group the three writes; any failure is reported once, from
    // EndUpdate.
    ini.BeginUpdate();
    ini.WriteString(kSection, "Items", items_.join(',').toStdString());
    ini.WriteBool(kSection, "Visible", !bar_->isHidden());
    // The placement too, so that the file read at the next start agrees
    // with itself whatever else happens before then.
    ini.WriteString("Layout", "State", window_->saveState().toBase64().toStdString());
    if (!ini.EndUpdate())
        UI().ShowMessage("The tool bar layout could not be saved to " + file_.toStdString() + ": " + ini.LastError(),
                         "Error", eIcon::Warning);
}

void cToolbarCustomiser::Customise()
{
    TfrmCustomizeToolbar dlg(*this, window_);
    // dialog_ points at the local dialog only while exec runs, and is cleared before the dialog
    // goes out of scope.
    dialog_ = &dlg;
    bool ok = dlg.exec() == QDialog::Accepted;
    dialog_ = nullptr;
    // A cancelled dialog changes nothing, not even the visibility.
    if (ok) Apply(dlg.Items(), dlg.BarVisible());
}

// ---- the dialog ----

TfrmCustomizeToolbar::TfrmCustomizeToolbar(const cToolbarCustomiser& owner, QWidget* parent)
    : QDialog(parent), owner_(owner)
{
    setObjectName("frmCustomizeToolbar");
    setWindowTitle("Customize");
    lstGroups = new QListWidget(this);
    lstGroups->setObjectName("lstGroups");
    // Filled from MainCommandGroups, so row i holds the commands whose CommandGroupOf is i.
    lstGroups->addItems(MainCommandGroups());
    lstCommands = new QListWidget(this);
    lstCommands->setObjectName("lstCommands");
    lstToolbar = new QListWidget(this);
    lstToolbar->setObjectName("lstToolbar");
    for (QListWidget* l : {lstCommands, lstToolbar}) l->setIconSize(QSize(16, 16));

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    btnAdd = button("btnAdd", "&Add >");
    btnRemove = button("btnRemove", "< &Remove");
    btnUp = button("btnUp", "Move &up");
    btnDown = button("btnDown", "Move &down");
    btnSeparator = button("btnSeparator", "Add &separator");
    btnReset = button("btnReset", "R&eset");
    chkVisible = new QCheckBox("S&how the main toolbar", this);
    chkVisible->setObjectName("chkVisible");
    chkVisible->setChecked(owner.BarShown());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton* b : {btnAdd, btnRemove, btnUp, btnDown, btnSeparator, btnReset}) middle->addWidget(b);
    middle->addStretch(1);
    auto* grid = new QGridLayout;
    grid->addWidget(label("C&ategories:", lstGroups), 0, 0);
    grid->addWidget(label("Co&mmands:", lstCommands), 0, 1);
    grid->addWidget(label("Main &toolbar:", lstToolbar), 0, 3);
    grid->addWidget(lstGroups, 1, 0);
    grid->addWidget(lstCommands, 1, 1);
    grid->addLayout(middle, 1, 2);
    grid->addWidget(lstToolbar, 1, 3);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 3);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid, 1);
    v->addWidget(chkVisible);
    v->addWidget(buttons);

    connect(lstGroups, &QListWidget::currentRowChanged, this, [this] { FillCommands(); });
    connect(lstCommands, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(lstToolbar, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(lstCommands, &QListWidget::itemDoubleClicked, this, [this] { btnAdd->click(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* it = lstCommands->currentItem()) AddItem(it->data(Qt::UserRole).toString());
    });
    connect(btnSeparator, &QPushButton::clicked, this, [this] { AddItem(kSeparator); });
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        int row = lstToolbar->currentRow();
        if (row < 0) return;
        delete lstToolbar->takeItem(row);
        // Keeps the selection on the same row, or on the new last row when the last row was
        // removed. Example: removing row 4 of 5 selects row 3. In an emptied list it becomes -1.
        lstToolbar->setCurrentRow(std::min(row, lstToolbar->count() - 1));
        UpdateButtons();
    });
    auto move = [this](int by) {
        int row = lstToolbar->currentRow();
        int to = row + by;
        // A move that would leave the list does nothing.
        if (row < 0 || to < 0 || to >= lstToolbar->count()) return;
        QListWidgetItem* it = lstToolbar->takeItem(row);
        lstToolbar->insertItem(to, it);
        lstToolbar->setCurrentRow(to);
    };
    connect(btnUp, &QPushButton::clicked, this, [move] { move(-1); });
    connect(btnDown, &QPushButton::clicked, this, [move] { move(1); });
    connect(btnReset, &QPushButton::clicked, this, [this] {
        // Reset changes only the dialog's copy; nothing reaches the bar unless the dialog is
        // accepted.
        FillToolbar(owner_.DefaultItems());
        chkVisible->setChecked(true);
    });

    // Fills the list before any group is selected, so that FillCommands, run by setCurrentRow(0),
    // already sees which commands are on the bar.
    FillToolbar(owner.Items());
    lstGroups->setCurrentRow(0);
    // The group names are short: shown whole, without a scroll bar.
    lstGroups->setMinimumWidth(lstGroups->sizeHintForColumn(0) + 2 * lstGroups->frameWidth() + 8);
    lstGroups->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(640, 400);
}

void TfrmCustomizeToolbar::FillCommands()
{
    lstCommands->clear();
    const int group = lstGroups->currentRow();
    for (const QString& n : owner_.CommandNames()) {
        // Group numbers are compared with the current row, which works because the rows follow
        // MainCommandGroups.
        if (CommandGroupOf(n) != group) continue;
        QAction* a = owner_.Command(n);
        auto* it = new QListWidgetItem(a->icon(), Plain(a->text()), lstCommands);
        it->setData(Qt::UserRole, n);
    }
    if (lstCommands->count() == 0) {
        // The placeholder has no Qt::UserRole name and no flags, so it cannot be selected and Add
        // stays disabled for an empty group.
        auto* it = new QListWidgetItem("(no commands)", lstCommands);
        it->setFlags(Qt::NoItemFlags);
    } else {
        lstCommands->setCurrentRow(0);
    }
    UpdateButtons();
}

void TfrmCustomizeToolbar::FillToolbar(const QStringList& items)
{
    lstToolbar->clear();
    // AddItem inserts after the current row and then selects the new row, so adding one by one
    // keeps the given order.
    for (const QString& n : items) AddItem(n);
    // Starts with the first row selected, so new items go in after it.
    lstToolbar->setCurrentRow(lstToolbar->count() > 0 ? 0 : -1);
}

void TfrmCustomizeToolbar::AddItem(const QString& name)
{
    QListWidgetItem* it;
    if (name == kSeparator) {
        it = new QListWidgetItem("--- separator ---");
        it->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    } else {
        QAction* a = owner_.Command(name);
        // A name that resolves to no command is dropped silently.
        if (!a) return;
        it = new QListWidgetItem(a->icon(), Plain(a->text()));
    }
    it->setData(Qt::UserRole, name);
    // Placed after the current row, where the person is looking.
    int at = lstToolbar->currentRow() < 0 ? lstToolbar->count() : lstToolbar->currentRow() + 1;
    lstToolbar->insertItem(at, it);
    lstToolbar->setCurrentRow(at);
    UpdateButtons();
}

void TfrmCustomizeToolbar::UpdateButtons()
{
    QListWidgetItem* cmd = lstCommands->currentItem();
    const QString name = cmd ? cmd->data(Qt::UserRole).toString() : QString();
    // A command shows once on the bar; separators as often as wanted.
    btnAdd->setEnabled(!name.isEmpty() && !Items().contains(name));
    const int row = lstToolbar->currentRow();
    btnRemove->setEnabled(row >= 0);
    btnUp->setEnabled(row > 0);
    btnDown->setEnabled(row >= 0 && row < lstToolbar->count() - 1);
}

bool TfrmCustomizeToolbar::SelectCommand(const QString& name)
{
    const int group = CommandGroupOf(name);
    if (group < 0) return false;
    // Setting the group row runs FillCommands through the signal, so the commands list already
    // holds that group when it is searched below.
    lstGroups->setCurrentRow(group);
    for (int i = 0; i < lstCommands->count(); ++i)
        if (lstCommands->item(i)->data(Qt::UserRole).toString() == name) {
            lstCommands->setCurrentRow(i);
            return true;
        }
    // False also when the group is valid but the command is not offered, for example when its
    // action is missing.
    return false;
}

QStringList TfrmCustomizeToolbar::Items() const
{
    QStringList out;
    // Each row's Qt::UserRole value, "-" for separators, in the order shown.
    for (int i = 0; i < lstToolbar->count(); ++i) out << lstToolbar->item(i)->data(Qt::UserRole).toString();
    return out;
}

bool TfrmCustomizeToolbar::BarVisible() const { return chkVisible->isChecked(); }
