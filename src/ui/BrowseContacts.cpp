/*
 * Builds the recipient chooser dialog and the helpers that turn a recipient text into (name,
 * address) rows and back. The constructor splits the current text into the destination list, fills
 * the group list from ListGroups and loads the first group's contacts; choosing another group
 * reloads the contacts pane from that group's file. Add moves contacts from the contacts pane into
 * the destination, Remove deletes destination rows, and OK is enabled only while the destination
 * holds at least one row. When the dialog ends, done saves its size and the first pane of each
 * splitter to the options, and Result joins the destination rows back into one text.
 */
#include "ui/BrowseContacts.h"

#include "base/IniFile.h"
#include "context/AppContext.h"
#include "message/Message.h"
#include "people/Contacts.h"
#include "ui/IconTheme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
// Options section for the dialog's width, height and the first pane of each splitter; read in the
// constructor and written in done.
constexpr char kSection[] = "BrowseContacts";

}  // namespace

std::vector<std::pair<std::string, std::string>> SplitRecipients(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    // A comma inside a quoted display name ("Lee, Ann") does not split.
    auto nextComma = [&text](size_t from) {
        // The quote state flips at each double quote, so a comma ends a piece only when an even
        // number of quotes lie between from and it.
        bool quoted = false;
        for (size_t i = from; i < text.size(); ++i) {
            if (text[i] == '"') quoted = !quoted;
            else if (text[i] == ',' && !quoted) return i;
        }
        return std::string::npos;
    };
    size_t start = 0;
    // Using <= lets an empty text or a trailing comma reach the body once more; empty pieces are
    // skipped, so "a@x, " gives one row and "" gives none.
    while (start <= text.size()) {
        size_t comma = nextComma(start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only leading blanks and tabs are stripped; any trailing blanks stay in the piece handed
        // to the address and name parsers.
        size_t lead = piece.find_first_not_of(" \t");
        piece = lead == std::string::npos ? std::string() : piece.substr(lead);
        if (!piece.empty()) {
            std::string address = FromAddressOf(piece);
            std::string name = FromNameFirstStep(piece);
            // A bare address is its own "name" by the first step; it has none.
            if (name == piece && piece.find('<') == std::string::npos && piece.find('(') == std::string::npos)
                name.clear();
            // The row keeps an empty name when the name step gave back the whole piece and the
            // piece has no '<' or '(', so JoinRecipients later writes the address alone.
            out.emplace_back(name, address);
        }
        // For a trailing comma, start becomes text.size(), which the loop condition still admits
        // for one last, empty piece.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string JoinRecipients(const std::vector<std::pair<std::string, std::string>>& recipients)
{
    std::string out;
    for (const auto& [name, address] : recipients) {
        if (!out.empty()) out += ", ";
        // Example: ("Ann", "a@x") and ("", "b@y") join to "Ann <a@x>, b@y".
        out += name.empty() ? address : name + " <" + address + ">";
    }
    return out;
}

TfrmBrowseContacts::TfrmBrowseContacts(const std::string& current, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmBrowseContacts");
    setWindowTitle("Browse contacts");
    lstGroups = new QListWidget(this);
    lstGroups->setObjectName("lstGroups");
    // Both trees share this two-column Name/Email layout, so an item taken from the contacts pane
    // fits the destination unchanged.
    auto list = [this](const char* name) {
        auto* t = new QTreeWidget(this);
        t->setObjectName(name);
        t->setHeaderLabels({" Name", " Email"});
        t->setRootIsDecorated(false);
        return t;
    };
    lstContacts = list("lstContacts");
    // Only the contacts pane allows multiple selection; Remove acts on the destination's current
    // item alone.
    lstContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstDestination = list("lstDestination");
    btnAdd = new QPushButton("&Add", this);
    btnAddAll = new QPushButton("&Add all", this);
    btnRemove = new QPushButton("&Remove", this);
    btnRemoveAll = new QPushButton("Remove all", this);

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(lstContacts);
    auto* moves = new QHBoxLayout;
    for (QPushButton* b : {btnAdd, btnAddAll, btnRemove, btnRemoveAll}) moves->addWidget(b);
    moves->addStretch();
    topLayout->addLayout(moves);
    // The contacts pane with its button row sits above the destination in a vertical splitter,
    // which sits right of the group list in a horizontal splitter whose right side takes extra
    // width.
    vsplit_ = new QSplitter(Qt::Vertical, this);
    vsplit_->addWidget(top);
    vsplit_->addWidget(lstDestination);
    hsplit_ = new QSplitter(Qt::Horizontal, this);
    hsplit_->addWidget(lstGroups);
    hsplit_->addWidget(vsplit_);
    hsplit_->setStretchFactor(1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(hsplit_, 1);
    v->addWidget(buttons);

    // The destination is filled before any group is listed, so the current recipients show even
    // when no group exists.
    for (const auto& [name, address] : SplitRecipients(current))
        new QTreeWidgetItem(lstDestination, {Q(name), Q(address)});
    for (const std::string& g : ListGroups())
        lstGroups->addItem(new QListWidgetItem(
            lstGroups->count() == 0 ? ThemeIcon({"x-office-address-book", "contact-new"})
                                    : ThemeIcon({"system-users", "user-group-new", "contact-new"}),
            Q(g)));
    // Connected before setCurrentRow(0) so selecting the first row loads its contacts;
    // LoadContacts returns early when there is no current item.
    connect(lstGroups, &QListWidget::currentRowChanged, this, [this] { LoadContacts(); });
    lstGroups->setCurrentRow(0);

    connect(btnAdd, &QPushButton::clicked, this, [this] { MoveToDestination(false); });
    connect(btnAddAll, &QPushButton::clicked, this, [this] { MoveToDestination(true); });
    connect(lstContacts, &QTreeWidget::itemDoubleClicked, this, [this] { MoveToDestination(false); });
    auto removeFocused = [this] {
        // Deleting the item removes it from the tree; with no current item this deletes null and
        // changes nothing.
        delete lstDestination->currentItem();
        UpdateOk();
    };
    connect(btnRemove, &QPushButton::clicked, this, removeFocused);
    connect(lstDestination, &QTreeWidget::itemDoubleClicked, this, removeFocused);
    connect(btnRemoveAll, &QPushButton::clicked, this, [this] {
        lstDestination->clear();
        UpdateOk();
    });
    UpdateOk();

    cIniFile& ini = *App().Options;
    resize(ini.ReadInteger(kSection, "Width", 560), ini.ReadInteger(kSection, "Height", 420));
    // Only the first pane of each splitter is restored from the options; the second gets a fixed
    // starting size.
    hsplit_->setSizes({ini.ReadInteger(kSection, "LeftPaneWidth", 150), 400});
    vsplit_->setSizes({ini.ReadInteger(kSection, "TopPaneHeight", 200), 200});
}

void TfrmBrowseContacts::LoadContacts()
{
    lstContacts->clear();
    QListWidgetItem* g = lstGroups->currentItem();
    if (!g) return;
    // The group's file is opened once and each name from ContactNames is read from that same file.
    std::string path = GroupFile(S(g->text()));
    cIniFile file(path);
    for (const std::string& n : ContactNames(path, true)) {
        cContact c;
        ReadContact(file, n, true, c);
        new QTreeWidgetItem(lstContacts, {Q(c.Name), Q(c.Email)});
    }
}

void TfrmBrowseContacts::MoveToDestination(bool all)
{
    QList<QTreeWidgetItem*> items;
    // Items are collected first and moved afterwards, so taking them out does not shift the
    // indices this scan walks.
    for (int i = 0; i < lstContacts->topLevelItemCount(); ++i)
        if (all || lstContacts->topLevelItem(i)->isSelected()) items << lstContacts->topLevelItem(i);
    for (QTreeWidgetItem* it : items) {
        // takeTopLevelItem detaches the item without deleting it, so the same object moves into
        // the destination.
        lstContacts->takeTopLevelItem(lstContacts->indexOfTopLevelItem(it));
        lstDestination->addTopLevelItem(it);
    }
    UpdateOk();
}

// Called after every change to the destination, keeping OK disabled while no recipient is chosen.
void TfrmBrowseContacts::UpdateOk() { btnOK->setEnabled(lstDestination->topLevelItemCount() > 0); }

std::string TfrmBrowseContacts::Result() const
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < lstDestination->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = lstDestination->topLevelItem(i);
        // Column 0 is the name and column 1 the address, matching the header order; rows keep
        // destination order.
        rows.emplace_back(S(it->text(0)), S(it->text(1)));
    }
    return JoinRecipients(rows);
}

// accept and reject both end here, so the sizes are saved whether the dialog is confirmed or
// cancelled.
void TfrmBrowseContacts::done(int r)
{
    cIniFile& ini = *App().Options;
    ini.WriteInteger(kSection, "Width", width());
    ini.WriteInteger(kSection, "Height", height());
    ini.WriteInteger(kSection, "LeftPaneWidth", hsplit_->sizes().value(0));
    ini.WriteInteger(kSection, "TopPaneHeight", vsplit_->sizes().value(0));
    QDialog::done(r);
}

bool ChooseRecipients(QWidget* parent, const std::string& current, std::string& result)
{
    TfrmBrowseContacts dlg(current, parent);
    // result is written only on acceptance; on cancel the caller's string is left untouched.
    if (dlg.exec() != QDialog::Accepted) return false;
    result = dlg.Result();
    return true;
}
