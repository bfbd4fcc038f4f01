/*
 * Provides a modal editor for one signature and a list window that manages all stored signatures.
 * The editor is built empty, filled through SetSignature, and returns its name as QString and its
 * lines as a QStringList; StdLines converts these before they reach the store. NameTaken checks
 * duplicate names without regard to case in three places: the editor's accept for a new signature,
 * a retry loop in PropertiesClick for an edited one, and ItemRenamed for a rename in place. Every
 * change goes to the signature store and is followed by Refresh, which rebuilds the rows with each
 * stored name under Qt::UserRole, while filling_ silences the itemChanged signals this raises.
 */
#include "ui/SignatureWindows.h"

#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "people/Signatures.h"
#include "ui/IconTheme.h"
#include "ui/Persistence.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Converts each QString to std::string in order, as the store's functions take std::string lines.
std::vector<std::string> StdLines(const QStringList& lines)
{
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const QString& l : lines) out.push_back(S(l));
    return out;
}

// Section names compare without regard to case, so "work" is taken when
// "Work" exists. except lets a signature keep (or re-case) its own name.
bool NameTaken(const QString& name, const QString& except = {})
{
    // For example, NameTaken("WORK", "Work") is false when "Work" is the only match, so an edit
    // may re-case its own name, while NameTaken("Home", "Work") is true if "Home" exists.
    for (const std::string& n : ListSignatures())
        if (EqualsNoCase(n, S(name)) && !EqualsNoCase(n, S(except))) return true;
    return false;
}

// Shared by the editor's accept, PropertiesClick and ItemRenamed, so all three show the same
// warning.
void ShowDuplicate()
{
    UI().ShowMessage("A signature with this name already exists!", "Duplicate name", eIcon::Warning);
}

}  // namespace

// ---- the editor ----

TfrmSignature::TfrmSignature(bool checkDuplicate, QWidget* parent) : QDialog(parent), checkDuplicate_(checkDuplicate)
{
    setObjectName("frmSignature");
    setWindowTitle("Create/Edit signature");
    edtName = new QLineEdit(this);
    edtName->setObjectName("edtName");
    memSignature = new QPlainTextEdit(this);
    memSignature->setObjectName("memSignature");
    // Without wrapping, each screen line is one signature line, since Lines splits only at '\n'.
    memSignature->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = memSignature->font();
    // The TypeWriter hint lets Qt's font matching fall back to a fixed-pitch font when no family
    // named "Monospace" is installed.
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFamily("Monospace");
    memSignature->setFont(mono);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    btnOK->setObjectName("btnOK");
    // As the default button, OK is pressed by Enter in the name field; the text box keeps Enter
    // for new lines.
    btnOK->setDefault(true);
    btnCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    btnCancel->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmSignature::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmSignature::reject);

    auto* form = new QFormLayout;
    form->addRow("&Name:", edtName);
    auto* textLabel = new QLabel("&Signature text:", this);
    textLabel->setBuddy(memSignature);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(textLabel);
    v->addWidget(memSignature, 1);
    v->addWidget(buttons);

    connect(edtName, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
    connect(memSignature, &QPlainTextEdit::textChanged, this, [this] { UpdateOK(); });
    UpdateOK();
    resize(460, 320);
    // Called after resize, so a saved placement replaces the 460x320 default.
    LoadPlacement(this, "SignatureEditor", false);
}

// Runs on destruction, so the placement is saved after OK and after Cancel.
TfrmSignature::~TfrmSignature() { SavePlacement(this, "SignatureEditor", false); }

// Used for an existing signature after construction; setText emits textChanged, so UpdateOK runs
// for the loaded values.
void TfrmSignature::SetSignature(const QString& name, const QStringList& lines)
{
    edtName->setText(name);
    memSignature->setPlainText(lines.join('\n'));
}

// Blanks around a name would make a second "Work" that looks like the first.
QString TfrmSignature::Name() const { return edtName->text().trimmed(); }

// A trailing line break gives an empty last line: "a\nb\n" becomes {"a","b",""}.
QStringList TfrmSignature::Lines() const { return memSignature->toPlainText().split('\n'); }

void TfrmSignature::UpdateOK()
{
    // OK needs a non-blank trimmed name and text that is not empty; text of blanks or line breaks
    // alone still counts as text.
    btnOK->setEnabled(!Name().isEmpty() && !memSignature->toPlainText().isEmpty());
}

void TfrmSignature::accept()
{
    if (!btnOK->isEnabled()) return;  // Enter in the name field with no text yet
    // Only new signatures are checked here; Name is trimmed, so " Work" collides with an existing
    // "work".
    if (checkDuplicate_ && NameTaken(Name())) {
        ShowDuplicate();
        edtName->setFocus();
        edtName->selectAll();
        return;
    }
    QDialog::accept();
}

// ---- the list ----

TfrmSignatures::TfrmSignatures(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSignatures");
    setWindowTitle("Manage signatures");
    lstSignatures = new QListWidget(this);
    lstSignatures->setObjectName("lstSignatures");
    lstSignatures->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    lstSignatures->setContextMenuPolicy(Qt::CustomContextMenu);
    lstSignatures->setIconSize(QSize(16, 16));

    btnAdd = new QPushButton("&Add", this);
    btnAdd->setObjectName("btnAdd");
    btnProperties = new QPushButton("&Properties", this);
    btnProperties->setObjectName("btnProperties");
    btnDelete = new QPushButton("&Delete", this);
    btnDelete->setObjectName("btnDelete");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    auto* side = new QVBoxLayout;
    side->addWidget(btnAdd);
    side->addWidget(btnProperties);
    side->addWidget(btnDelete);
    side->addStretch(1);
    side->addWidget(btnClose);
    auto* h = new QHBoxLayout(this);
    h->addWidget(lstSignatures, 1);
    h->addLayout(side);

    popSignatures = new QMenu(this);
    popSignatures->setObjectName("popSignatures");
    popSignatures->addAction("&Set as the default signature", this, [this] { SetDefaultClick(); })
        ->setObjectName("mnuSetDefault");
    popSignatures->addAction("&Properties", this, [this] { PropertiesClick(); })->setObjectName("mnuProperties");
    popSignatures->addAction("&Delete", this, [this] { DeleteClick(); })->setObjectName("mnuDelete");
    popSignatures->addAction("&New...", this, [this] { AddClick(); })->setObjectName("mnuNew");

    connect(btnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(btnProperties, &QPushButton::clicked, this, [this] { PropertiesClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lstSignatures, &QListWidget::itemDoubleClicked, this, [this] { PropertiesClick(); });
    connect(lstSignatures, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(lstSignatures, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) { ItemRenamed(it); });
    connect(lstSignatures, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QListWidgetItem* it = lstSignatures->itemAt(p);
        // The clicked row becomes current first, so the menu's actions act on it; a click below
        // the rows leaves the current row as it was.
        if (it) lstSignatures->setCurrentItem(it);
        // Without a row only "&New..." makes sense.
        for (QAction* a : popSignatures->actions())
            a->setEnabled(it || a->objectName() == "mnuNew");
        popSignatures->popup(lstSignatures->viewport()->mapToGlobal(p));
    });
    resize(420, 280);
    Refresh();
}

void TfrmSignatures::Refresh(const QString& select)
{
    // Set while rows are built, because adding and styling them emits itemChanged, which
    // ItemRenamed must not take for a rename.
    filling_ = true;
    lstSignatures->clear();
    const std::string def = GetDefaultSignature();
    const QIcon defaultIcon = ThemeIcon({"emblem-default", "rating", "emblem-favorite", "starred"});
    const QIcon plainIcon = ThemeIcon({"document-edit-sign", "text-x-generic", "document-edit"});
    QListWidgetItem* chosen = nullptr;
    for (const std::string& n : ListSignatures()) {
        auto* it = new QListWidgetItem(lstSignatures);
        it->setText(Q(n));
        it->setData(Qt::UserRole, Q(n));  // the name before an in-place edit
        // Only a non-empty default name marks a row, and the comparison ignores case.
        bool isDefault = !def.empty() && EqualsNoCase(def, n);
        it->setData(DefaultRole, isDefault);
        it->setIcon(isDefault ? defaultIcon : plainIcon);
        if (isDefault) {
            it->setToolTip("The default signature");
            QFont bold = it->font();
            bold.setBold(true);
            it->setFont(bold);
        }
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        // The requested name is matched without regard to case, so Refresh("work") selects "Work".
        if (!select.isEmpty() && EqualsNoCase(n, S(select))) chosen = it;
    }
    // When nothing was asked for or the name is not found, the first row is used; an empty list
    // leaves nothing current.
    if (!chosen && lstSignatures->count() > 0) chosen = lstSignatures->item(0);
    if (chosen) lstSignatures->setCurrentItem(chosen);
    filling_ = false;
    UpdateButtons();
}

void TfrmSignatures::UpdateButtons()
{
    // A current row that is not selected counts as no selection.
    bool selected = lstSignatures->currentItem() && lstSignatures->currentItem()->isSelected();
    btnProperties->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

bool TfrmSignatures::RunEditor(TfrmSignature& editor)
{
    // editor_ points at the stack-allocated editor only while exec runs and is cleared as soon as
    // it returns.
    editor_ = &editor;
    bool ok = editor.exec() == QDialog::Accepted;
    editor_ = nullptr;
    return ok;
}

void TfrmSignatures::AddClick()
{
    // A new signature, so the editor's accept checks for duplicates.
    TfrmSignature editor(true, this);
    if (!RunEditor(editor)) return;
    AddSignature(S(editor.Name()), StdLines(editor.Lines()));
    // Refresh selects the signature just added.
    Refresh(editor.Name());
}

void TfrmSignatures::PropertiesClick()
{
    // Acts on the current row, identified by its stored name and not by its visible text.
    QListWidgetItem* it = lstSignatures->currentItem();
    if (!it) return;
    const QString oldName = it->data(Qt::UserRole).toString();
    std::vector<std::string> lines;
    if (!LoadSignature(S(oldName), lines)) return;  // its file is gone
    QStringList text;
    for (const std::string& l : lines) text << Q(l);
    TfrmSignature editor(false, this);
    editor.SetSignature(oldName, text);
    // A duplicate name reopens the same editor with what was typed still in it; Cancel in any
    // round leaves the store untouched. The old name is passed as the exception, so a signature
    // may keep or re-case its own name.
    while (true) {
        if (!RunEditor(editor)) return;
        // Two sections of one name would leave the second unreachable.
        if (!NameTaken(editor.Name(), oldName)) break;
        ShowDuplicate();
        editor.edtName->setFocus();
    }
    // Reached only once the name is free or belongs to this same signature.
    EditSignature(S(oldName), S(editor.Name()), StdLines(editor.Lines()));
    Refresh(editor.Name());
}

void TfrmSignatures::ItemRenamed(QListWidgetItem* it)
{
    // Returns while Refresh is building the rows.
    if (filling_) return;
    const QString oldName = it->data(Qt::UserRole).toString();
    const QString newName = it->text().trimmed();
    // Compared after trimming, so "Work " typed over "Work" changes nothing in the store.
    if (newName == oldName) return;
    bool ok = false;
    if (newName.trimmed().isEmpty())
        ok = false;  // a signature needs a name: the old one comes back
    else if (NameTaken(newName, oldName))
        ShowDuplicate();
    else
        ok = RenameSignature(S(oldName), S(newName));
    // Queued: the list is still inside its editor's commit.
    QMetaObject::invokeMethod(this, [this, name = ok ? newName : oldName] { Refresh(name); }, Qt::QueuedConnection);
}

void TfrmSignatures::DeleteClick()
{
    QListWidgetItem* it = lstSignatures->currentItem();
    if (!it) return;
    // The row index is kept before Refresh clears the list.
    int row = lstSignatures->row(it);
    if (!DeleteSignature(S(it->data(Qt::UserRole).toString()))) return;
    Refresh();
    // For example, deleting row 2 of three (rows 0 to 2) leaves two rows, so min(2, 1) selects row
    // 1, the new last row; deleting a middle row selects the row that moved into its place.
    if (lstSignatures->count() > 0) lstSignatures->setCurrentRow(std::min(row, lstSignatures->count() - 1));
}

void TfrmSignatures::SetDefaultClick()
{
    QListWidgetItem* it = lstSignatures->currentItem();
    if (!it) return;
    const QString name = it->data(Qt::UserRole).toString();
    SetDefaultSignature(S(name));
    // Refreshing with the same name keeps it selected while the bold font and default icon move to
    // it.
    Refresh(name);
}

void ShowManageSignatures(QWidget* parent)
{
    // Created on the stack and run modally; the Close button calls accept, which ends exec.
    TfrmSignatures window(parent);
    window.exec();
}
