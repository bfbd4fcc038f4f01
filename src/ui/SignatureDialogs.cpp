/*
 * Builds the two signature windows: a modal editor for one signature's name and text, and a list
 * window that shows the stored signatures with the default one marked. Each list action is handed
 * to the signature store (AddSignature, EditSignature, RenameSignature, DeleteSignature,
 * SetDefaultSignature), and Refresh then reads the list again from the store. Each row keeps its
 * stored name under kNameRole, so the handlers still know which signature a row was even after its
 * visible text has been edited in place. The editor is only shown through RunEditor, and the
 * refreshing_ flag makes ItemRenamed ignore the itemChanged signals raised while Refresh rebuilds
 * the rows.
 */
#include "ui/SignatureDialogs.h"

#include "base/IniFile.h"
#include "base/TextUtils.h"
#include "context/UserInterface.h"
#include "people/Signatures.h"
#include "ui/IconTheme.h"
#include "ui/Persistence.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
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

// The name stored under this role stays as read from the store while the row's visible text is
// edited in place, so ItemRenamed and the click handlers read this and not the displayed text.
constexpr int kNameRole = Qt::UserRole;

}  // namespace

// ---------------------------------------------------------------- TfrmSignature

TfrmSignature::TfrmSignature(const QString& name, const std::vector<std::string>& lines, bool checkDuplicate,
                             QWidget* parent)
    : QDialog(parent), checkDuplicate_(checkDuplicate)
{
    setObjectName("frmSignature");
    setWindowTitle("Create/Edit signature");
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtName = new QLineEdit(name, this);
    edtName->setObjectName("edtName");
    form->addRow("Signature &name:", edtName);
    lay->addLayout(form);
    auto* label = new QLabel("Signature &text:", this);
    lay->addWidget(label);
    memSignature = new QPlainTextEdit(this);
    memSignature->setObjectName("memSignature");
    // A signature is laid out in plain text with spaces: a fixed pitch shows
    // it as the recipient's plain-text reader will.
    memSignature->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memSignature->setLineWrapMode(QPlainTextEdit::NoWrap);
    QString text;
    // Puts "\n" only between lines and none after the last: {"a","b"} gives "a\nb", and an empty
    // vector leaves the editor empty.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + Q(lines[i]);
    memSignature->setPlainText(text);
    label->setBuddy(memSignature);
    lay->addWidget(memSignature, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmSignature::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
    connect(edtName, &QLineEdit::textChanged, this, &TfrmSignature::UpdateOk);
    connect(memSignature, &QPlainTextEdit::textChanged, this, &TfrmSignature::UpdateOk);
    // Run once here so OK starts disabled for a new signature, whose name and text are both empty.
    UpdateOk();
    resize(460, 320);
    // Called after resize, so a saved placement replaces the 460x320 default.
    LoadPlacement(this, "SignatureEditor", true);
    edtName->setFocus();
}

// Runs when the dialog is destroyed, so the placement is saved whether it closed with OK or
// Cancel.
TfrmSignature::~TfrmSignature() { SavePlacement(this, "SignatureEditor", true); }

// Trimmed, so "  Work " is stored and compared as "Work", and a name of blanks only becomes empty
// and keeps OK disabled.
std::string TfrmSignature::SignatureName() const { return std::string(TrimBlanks(S(edtName->text()))); }

std::vector<std::string> TfrmSignature::Lines() const { return SplitLines(S(memSignature->toPlainText())); }

void TfrmSignature::UpdateOk()
{
    // OK needs a non-blank name and text that is not empty; text made only of spaces or line
    // breaks still counts as text.
    btnOK->setEnabled(!SignatureName().empty() && !memSignature->toPlainText().isEmpty());
}

void TfrmSignature::accept()
{
    const std::string name = SignatureName();
    // Repeats the UpdateOk test, because accept can also be called directly while OK is disabled.
    if (name.empty() || memSignature->toPlainText().isEmpty()) return;
    // The name is a section line of "Signatures.ini": no brackets or line
    // breaks that would make it another section.
    if (!cIniFile::SectionNameProblem(name).empty()) {
        UI().ShowMessage("'" + name + "' cannot be the name of a signature.", "Invalid name", eIcon::Warning);
        edtName->setFocus();
        return;
    }
    // Only the editor opened by AddClick sets checkDuplicate_; PropertiesClick passes false, so an
    // edited name is not compared here.
    if (checkDuplicate_) {
        // The comparison ignores case: "work" is refused when "Work" already exists.
        for (const std::string& existing : ListSignatures())
            if (EqualsNoCase(existing, name)) {
                UI().ShowMessage("A signature with this name already exists!", "Duplicate name", eIcon::Warning);
                edtName->setFocus();
                edtName->selectAll();
                return;
            }
    }
    QDialog::accept();
}

// ---------------------------------------------------------------- TfrmSignatures

TfrmSignatures::TfrmSignatures(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSignatures");
    setWindowTitle("Manage signatures");
    auto* lay = new QHBoxLayout(this);
    lstSignatures = new QListWidget(this);
    lstSignatures->setObjectName("lstSignatures");
    lstSignatures->setContextMenuPolicy(Qt::CustomContextMenu);
    // Renaming in place starts with the edit key or with a click on a row that is already
    // selected; a double-click is connected to Properties instead.
    lstSignatures->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    lay->addWidget(lstSignatures, 1);
    auto* side = new QVBoxLayout;
    btnAdd = new QPushButton(ThemeIcon({"list-add", "document-new"}), "&Add", this);
    btnProperties = new QPushButton(ThemeIcon({"document-properties", "document-edit"}), "&Properties", this);
    btnDelete = new QPushButton(ThemeIcon({"edit-delete", "list-remove"}), "&Delete", this);
    btnSetDefault = new QPushButton(ThemeIcon({"starred", "emblem-default", "bookmark-new"}), "Set as &default", this);
    auto* btnClose = new QPushButton("&Close", this);
    for (QPushButton* b : {btnAdd, btnProperties, btnDelete, btnSetDefault}) side->addWidget(b);
    side->addStretch(1);
    side->addWidget(btnClose);
    lay->addLayout(side);

    popSignatures = new QMenu(this);
    // The menu entries call the same handlers as the side buttons.
    QAction* setDefault = popSignatures->addAction("&Set as the default signature", this, [this] { SetDefaultClick(); });
    QAction* properties = popSignatures->addAction("&Properties", this, [this] { PropertiesClick(); });
    QAction* del = popSignatures->addAction("&Delete", this, [this] { DeleteClick(); });
    popSignatures->addAction("&New...", this, [this] { AddClick(); });
    setDefault->setObjectName("popSetDefault");
    properties->setObjectName("popProperties");
    del->setObjectName("popDelete");

    connect(btnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(btnProperties, &QPushButton::clicked, this, [this] { PropertiesClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(btnSetDefault, &QPushButton::clicked, this, [this] { SetDefaultClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lstSignatures, &QListWidget::itemDoubleClicked, this, [this] { PropertiesClick(); });
    connect(lstSignatures, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(lstSignatures, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { ItemRenamed(item); });
    // A right-click below the rows shows no menu; on a row, that row becomes current first, so the
    // menu's handlers act on it.
    connect(lstSignatures, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = lstSignatures->itemAt(pos);
        if (!item) return;
        lstSignatures->setCurrentItem(item);
        popSignatures->popup(lstSignatures->viewport()->mapToGlobal(pos));
    });

    // The default runner: shows the editor modally and returns true only when it ends Accepted.
    RunEditor = [](TfrmSignature& editor) { return editor.exec() == QDialog::Accepted; };
    resize(420, 280);
    Refresh();
}

void TfrmSignatures::Refresh(const QString& name)
{
    // Set while rows are cleared, added and styled, because those steps emit itemChanged, and
    // ItemRenamed must not take them for renames.
    refreshing_ = true;
    lstSignatures->clear();
    const std::string def = GetDefaultSignature();
    const QIcon plain = ThemeIcon({"text-x-generic", "document-new"});
    const QIcon marked = ThemeIcon({"starred", "emblem-default", "emblem-favorite"});
    for (const std::string& s : ListSignatures()) {
        const bool isDefault = EqualsNoCase(s, def);
        auto* item = new QListWidgetItem(isDefault ? marked : plain, Q(s), lstSignatures);
        item->setData(kNameRole, Q(s));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (isDefault) {
            // Bold as well as its own picture: a theme may lack the picture.
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setToolTip("The default signature");
        }
        // The match ignores case, so Refresh("work") selects the row "Work".
        if (!name.isEmpty() && QString::compare(Q(s), name, Qt::CaseInsensitive) == 0) lstSignatures->setCurrentItem(item);
    }
    // When no name was given or it is not found (after a delete, for example), the first row
    // becomes current; with no rows nothing is selected.
    if (!lstSignatures->currentItem() && lstSignatures->count() > 0) lstSignatures->setCurrentRow(0);
    refreshing_ = false;
    // Run after refreshing_ is cleared, so the buttons follow the rebuilt selection.
    UpdateButtons();
}

QString TfrmSignatures::SelectedName() const
{
    QListWidgetItem* item = lstSignatures->currentItem();
    // A current item that is not selected yields an empty name, which disables the buttons and
    // makes each click handler return early.
    return item && item->isSelected() ? item->data(kNameRole).toString() : QString();
}

void TfrmSignatures::UpdateButtons()
{
    const bool selected = !SelectedName().isEmpty();
    btnProperties->setEnabled(selected);
    btnDelete->setEnabled(selected);
    btnSetDefault->setEnabled(selected);
}

void TfrmSignatures::AddClick()
{
    // Starts with an empty name and text and with the duplicate check on, since the name is a new
    // one.
    TfrmSignature editor({}, {}, true, this);
    if (!RunEditor(editor)) return;
    AddSignature(editor.SignatureName(), editor.Lines());
    // Passing the new name makes Refresh select the signature just added.
    Refresh(Q(editor.SignatureName()));
}

void TfrmSignatures::PropertiesClick()
{
    const QString name = SelectedName();
    if (name.isEmpty()) return;
    std::vector<std::string> lines;
    if (!LoadSignature(S(name), lines)) return;  // its file is gone: nothing to edit
    // Opened with the stored name and with the duplicate check off, since that name would always
    // match itself.
    TfrmSignature editor(name, lines, false, this);
    if (!RunEditor(editor)) return;
    // Both the old name and the edited one, which may differ, go to EditSignature.
    EditSignature(S(name), editor.SignatureName(), editor.Lines());
    Refresh(Q(editor.SignatureName()));
}

void TfrmSignatures::DeleteClick()
{
    const QString name = SelectedName();
    if (name.isEmpty()) return;
    // The list is rebuilt only when the store reports success, and the first row is then selected.
    if (DeleteSignature(S(name))) Refresh();
}

void TfrmSignatures::SetDefaultClick()
{
    const QString name = SelectedName();
    if (name.isEmpty()) return;
    SetDefaultSignature(S(name));
    // Refreshing with the same name keeps that row selected while the bold font and default icon
    // move to it.
    Refresh(name);
}

void TfrmSignatures::ItemRenamed(QListWidgetItem* item)
{
    // Returns while Refresh is filling the list, because adding and styling rows also emits
    // itemChanged.
    if (refreshing_ || !item) return;
    const QString oldName = item->data(kNameRole).toString();
    const std::string typed(TrimBlanks(S(item->text())));
    if (typed.empty() || !cIniFile::SectionNameProblem(typed).empty()) {
        // Also covers names that cannot be a section name; rebuilding the list puts the old text
        // back on the row.
        Refresh(oldName);  // nothing usable was typed: the old name stays
        return;
    }
    // Unchanged text, for example when only blanks were trimmed away, skips the store, but a
    // change of case such as "work" to "Work" counts as different and is renamed.
    if (typed != S(oldName)) RenameSignature(S(oldName), typed);
    // Queued: the list is still finishing the edit that ended here.
    QMetaObject::invokeMethod(this, [this, name = Q(typed)] { Refresh(name); }, Qt::QueuedConnection);
}

void ShowSignatures(QWidget* parent)
{
    // Created on the stack and run modally; the Close button calls accept, which ends exec.
    TfrmSignatures dlg(parent);
    dlg.exec();
}
