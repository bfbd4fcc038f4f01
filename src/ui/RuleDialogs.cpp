/*
 * Provides the rule editor dialog and the rules viewer, which lists, toggles, adds, edits and
 * deletes one account's incoming or outgoing rules. It also has helpers that start a rule from a
 * message or a contact. TfrmRuleEditor loads a cRule into its widgets and StoreInto copies them
 * back; EditRule runs the editor modally and writes the rule only on accept. The viewer keeps
 * rules_ in the same order as its list rows and writes each change to storage at once. It changes
 * its own state only after the storage call succeeds. Pre-fill vectors hold one suggested
 * condition text per field index.
 */
#include "ui/RuleDialogs.h"

#include "context/UserInterface.h"
#include "message/Message.h"
#include "ui/BrowseContacts.h"
#include "ui/LiteStatusBar.h"
#include "ui/Persistence.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Five flag choices, with names and colours matched by index; the combo index is the flag status
// minus one.
const char* const kFlagNames[5] = {" Green", " Red", " Blue", " Yellow", " Purple"};
const QColor kFlagColours[5] = {QColor(0x9c, 0xe0, 0x9c), QColor(0xf0, 0x90, 0x90), QColor(0x9c, 0xbc, 0xf0),
                                QColor(0xf8, 0xf0, 0x90), QColor(0xd0, 0xa8, 0xe8)};

}  // namespace

// Shown by the "?" button beside the condition text.
const char kWildcardHelp[] =
    "The whole text must match the pattern; letter case counts.\n\n"
    "*\tany run of characters, also none\n"
    "%\tany run of at least one character\n"
    "?\texactly one character\n"
    "_\tone character or none\n"
    "#\tone decimal digit\n"
    "[items]\tone character of the items, separated by \";\": a character, a range such as \"az\", "
    "or \"!\" before either to exclude it; \"[3:09]\" three digits, \"[%:az]\" one or more letters, "
    "\"[*:az]\" any number, \"[:az]\" one or none\n"
    "{a;b;c}\tthe first alternative with which the rest matches\n"
    "\\s a blank, \\t a tab, \\$hh the character with hex code hh, \\c the character c itself\n\n"
    "Example: *offer* matches every text that contains \"offer\".";

// prefill gives a suggested condition text per field index. browse returns a mailbox path for the
// copy and move destinations; when it is empty, those buttons stay disabled.
TfrmRuleEditor::TfrmRuleEditor(bool outgoing, const cRule& rule, std::vector<std::string> prefill,
                               cBrowseMailboxFn browse, QWidget* parent)
    : QDialog(parent), prefill_(std::move(prefill)), browse_(std::move(browse))
{
    setObjectName("frmRuleEditor");
    setWindowTitle("Rule Editor");
    auto* v = new QVBoxLayout(this);

    auto* top = new QFormLayout;
    edtTitle = new QLineEdit(Q(rule.Name), this);
    edtTitle->setObjectName("edtTitle");
    top->addRow("Title", edtTitle);
    v->addLayout(top);

    auto* condBox = new QGroupBox("Condition", this);
    auto* cond = new QHBoxLayout(condBox);
    cond->addWidget(new QLabel("If the message's", condBox));
    cboField = new QComboBox(condBox);
    cboField->setObjectName("cboField");
    for (const char* n : kRuleFieldNames) cboField->addItem(n);
    cboCondition = new QComboBox(condBox);
    cboCondition->setObjectName("cboCondition");
    for (const char* n : kRuleTypeNames) cboCondition->addItem(n);
    edtCondition = new QLineEdit(Q(rule.Condition.Text), condBox);
    edtCondition->setObjectName("edtCondition");
    btnWildcardHelp = new QToolButton(condBox);
    btnWildcardHelp->setObjectName("btnWildcardHelp");
    btnWildcardHelp->setText("?");
    btnWildcardHelp->setToolTip("Wildcards");
    cond->addWidget(cboField);
    cond->addWidget(cboCondition);
    cond->addWidget(edtCondition, 1);
    cond->addWidget(btnWildcardHelp);
    v->addWidget(condBox);
    connect(btnWildcardHelp, &QToolButton::clicked, this,
            [this] { QMessageBox::information(this, "Wildcards", kWildcardHelp); });

    auto* actBox = new QGroupBox("Actions", this);
    auto* grid = new QGridLayout(actBox);
    int row = 0;
    // Creates a named check box in the actions group, set to the rule's current state.
    auto check = [&](const char* name, const QString& caption, bool on) {
        auto* c = new QCheckBox(caption, actBox);
        c->setObjectName(name);
        c->setChecked(on);
        return c;
    };
    // Places a check box and its edit on the current grid row, adds a "..." button in the third
    // column when button is given, and moves to the next row. A read-only edit can be filled only
    // through its button.
    auto line = [&](QCheckBox* c, QLineEdit*& edit, const char* name, const std::string& text, bool readOnly,
                    QPushButton** button) {
        edit = new QLineEdit(Q(text), actBox);
        edit->setObjectName(name);
        edit->setReadOnly(readOnly);
        grid->addWidget(c, row, 0);
        grid->addWidget(edit, row, 1);
        if (button) {
            *button = new QPushButton("...", actBox);
            (*button)->setMaximumWidth(32);
            grid->addWidget(*button, row, 2);
        }
        ++row;
    };
    chkCopyToFolder = check("chkCopyToFolder", "&Copy to folder", rule.CopyToFolder);
    // Both destinations are read-only, so only the mailbox picker fills them.
    line(chkCopyToFolder, edtCopyDestination, "edtCopyDestination", rule.CopyDestination, true, &btnCopyDestination);
    chkMoveToFolder = check("chkMoveToFolder", "&Move to folder", rule.MoveToFolder);
    line(chkMoveToFolder, edtMoveDestination, "edtMoveDestination", rule.MoveDestination, true, &btnMoveDestination);
    chkRedirectTo = check("chkRedirectTo", "&Redirect to", rule.RedirectMessage);
    line(chkRedirectTo, edtRedirectDestination, "edtRedirectDestination", rule.RedirectDestination, false,
         &btnRedirectDestination);
    chkPlaySound = check("chkPlaySound", "Play &sound file", rule.PlaySoundFile);
    line(chkPlaySound, edtSoundFileName, "edtSoundFileName", rule.SoundFileName, false, &btnSoundFile);
    chkAlert = check("chkAlert", "&Alert with text", rule.ShowAlert);
    line(chkAlert, edtAlert, "edtAlert", rule.AlertText, false, nullptr);
    chkFlag = check("chkFlag", "&Flag with color", rule.SetFlag);
    cboFlagColor = new QComboBox(actBox);
    cboFlagColor->setObjectName("cboFlagColor");
    for (int i = 0; i < 5; ++i) {
        cboFlagColor->addItem(kFlagNames[i]);
        cboFlagColor->setItemData(i, kFlagColours[i], Qt::BackgroundRole);
    }
    // Statuses 1 to 5 select colours 0 to 4. Any other value leaves the first colour shown, which
    // StoreInto then saves as status 1.
    if (rule.FlagStatus >= 1 && rule.FlagStatus <= 5) cboFlagColor->setCurrentIndex(rule.FlagStatus - 1);
    grid->addWidget(chkFlag, row, 0);
    grid->addWidget(cboFlagColor, row++, 1);
    chkOpenInSeparateWindow = check("chkOpenInSeparateWindow", "&Open in a separate window", rule.OpenInSeparateWindow);
    chkPrint = check("chkPrint", "&Print", rule.PrintMessage);
    grid->addWidget(chkOpenInSeparateWindow, row++, 0, 1, 3);
    grid->addWidget(chkPrint, row++, 0, 1, 3);
    v->addWidget(actBox);

    auto* serverBox = new QGroupBox("On the server", this);
    auto* sv = new QVBoxLayout(serverBox);
    chkDontDelete = check("chkDontDelete", "Fetch normally but don't delete from server", rule.DownloadButDontDelete);
    chkDontDownload = check("chkDontDownload", "Ignore the message and leave it on the server", rule.DontDownload);
    chkDeleteRightAway = check("chkDeleteRightAway", "Delete right away from server", rule.DeleteFromServer);
    // Each lambda below captures this array by value, because the local array is gone once the
    // constructor returns.
    QCheckBox* server[3] = {chkDontDelete, chkDontDownload, chkDeleteRightAway};
    for (QCheckBox* c : server) {
        sv->addWidget(c);
        c->setParent(serverBox);
        // The three exclude one another: clicking one clears the others.
        connect(c, &QCheckBox::clicked, this, [server, c] {
            for (QCheckBox* o : server)
                if (o != c) o->setChecked(false);
        });
        // Sent mail is on no server to leave or delete.
        c->setEnabled(!outgoing);
    }
    v->addWidget(serverBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);

    // OK stays disabled while the title is empty, so no rule leaves the editor untitled.
    auto updateOk = [this] { btnOK->setEnabled(!edtTitle->text().isEmpty()); };
    connect(edtTitle, &QLineEdit::textChanged, this, updateOk);
    updateOk();

    btnCopyDestination->setEnabled((bool)browse_);
    btnMoveDestination->setEnabled((bool)browse_);
    auto browseInto = [this](QLineEdit* edit) {
        // An empty path, from a cancelled pick or a missing picker, leaves the field as it was.
        std::string path = browse_ ? browse_() : std::string();
        if (!path.empty()) edit->setText(Q(path));
    };
    connect(btnCopyDestination, &QPushButton::clicked, this, [=] { browseInto(edtCopyDestination); });
    connect(btnMoveDestination, &QPushButton::clicked, this, [=] { browseInto(edtMoveDestination); });
    connect(btnRedirectDestination, &QPushButton::clicked, this, [this] {
        std::string chosen;
        // The current text is offered as the starting choice, and the field changes only when the
        // chooser reports success.
        if (ChooseRecipients(this, S(edtRedirectDestination->text()), chosen)) edtRedirectDestination->setText(Q(chosen));
    });
    connect(btnSoundFile, &QPushButton::clicked, this, [this] {
        QFileDialog dlg(this, "Sound file", edtSoundFileName->text(), "Sound files (*.wav);;All files (*)");
        dlg.setDefaultSuffix("wav");
        dlg.setFileMode(QFileDialog::ExistingFile);
        // Only an existing file can be picked; cancelling leaves the field unchanged.
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            edtSoundFileName->setText(dlg.selectedFiles().first());
    });

    // Stored values above 12 and 6 are held to those indexes, so an out-of-range value still
    // selects an entry.
    cboCondition->setCurrentIndex(std::min<int>(rule.Condition.Type, 12));
    {
        // Signals are blocked while the initial field is set; FieldSelected is then called once
        // directly.
        QSignalBlocker block(cboField);
        cboField->setCurrentIndex(std::min<int>(rule.Condition.Field, 6));
    }
    // With a non-empty pre-fill, this replaces the rule's stored condition text with the
    // suggestion for its field.
    FieldSelected();
    // Reset after the programmatic fill. textEdited fires only for the person's own typing, so the
    // setText in FieldSelected never sets this flag.
    conditionTyped_ = false;
    connect(edtCondition, &QLineEdit::textEdited, this, [this] { conditionTyped_ = true; });
    connect(cboField, &QComboBox::currentIndexChanged, this, [this] { FieldSelected(); });
    connect(cboFlagColor, &QComboBox::currentIndexChanged, this, [this] { ColourFlagList(); });
    ColourFlagList();
    edtTitle->setFocus();
}

void TfrmRuleEditor::FieldSelected()
{
    // The pre-fill follows the field until the user types a condition.
    if (conditionTyped_ || prefill_.empty()) return;
    // Index -1, meaning no selection, reads as 0. A field past the end of the pre-fill gets an
    // empty condition. With RulePrefillFromMessage, field 1 gets the sender and field 4 an empty
    // string.
    size_t i = (size_t)std::max(0, cboField->currentIndex());
    edtCondition->setText(i < prefill_.size() ? Q(prefill_[i]) : QString());
}

void TfrmRuleEditor::ColourFlagList()
{
    // Tints the combo with the chosen flag colour; index -1 is clamped to the first colour.
    QPalette p = cboFlagColor->palette();
    p.setColor(QPalette::Button, kFlagColours[std::clamp(cboFlagColor->currentIndex(), 0, 4)]);
    p.setColor(QPalette::Base, kFlagColours[std::clamp(cboFlagColor->currentIndex(), 0, 4)]);
    cboFlagColor->setPalette(p);
    cboFlagColor->setAutoFillBackground(true);
}

void TfrmRuleEditor::StoreInto(cRule& r) const
{
    r.Name = S(edtTitle->text());
    // The -1 of an empty combo is stored as 0.
    r.Condition.Field = (uint8_t)std::max(0, cboField->currentIndex());
    r.Condition.Type = (uint8_t)std::max(0, cboCondition->currentIndex());
    r.Condition.Text = S(edtCondition->text());
    r.CopyToFolder = chkCopyToFolder->isChecked();
    r.CopyDestination = S(edtCopyDestination->text());
    r.MoveToFolder = chkMoveToFolder->isChecked();
    r.MoveDestination = S(edtMoveDestination->text());
    r.RedirectMessage = chkRedirectTo->isChecked();
    r.RedirectDestination = S(edtRedirectDestination->text());
    r.PlaySoundFile = chkPlaySound->isChecked();
    r.SoundFileName = S(edtSoundFileName->text());
    r.ShowAlert = chkAlert->isChecked();
    r.AlertText = S(edtAlert->text());
    r.SetFlag = chkFlag->isChecked();
    // Index 0 to 4 becomes status 1 to 5, the reverse of the constructor's mapping.
    r.FlagStatus = cboFlagColor->currentIndex() + 1;
    r.OpenInSeparateWindow = chkOpenInSeparateWindow->isChecked();
    r.PrintMessage = chkPrint->isChecked();
    r.DownloadButDontDelete = chkDontDelete->isChecked();
    r.DontDownload = chkDontDownload->isChecked();
    r.DeleteFromServer = chkDeleteRightAway->isChecked();
}

bool EditRule(QWidget* parent, bool outgoing, cRule& rule, const std::vector<std::string>& prefill,
              cBrowseMailboxFn browse)
{
    // The rule is written only on OK; on cancel it keeps its old contents.
    TfrmRuleEditor dlg(outgoing, rule, prefill, std::move(browse), parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    dlg.StoreInto(rule);
    return true;
}

// --- viewer ---

TfrmRulesViewer::TfrmRulesViewer(bool outgoing, const std::string& account, cBrowseMailboxFn browse, QWidget* parent)
    : QDialog(parent), outgoing_(outgoing), account_(account)
{
    setObjectName("frmRulesViewer");
    setWindowTitle("Message rules viewer");
    // Editor holds the edit step that NewRule and EditSelected call. Here it runs EditRule with
    // this viewer as parent and no pre-fill.
    Editor = [this, browse](cRule& r) { return EditRule(this, outgoing_, r, {}, browse); };
    lstRules = new QListWidget(this);
    lstRules->setObjectName("lstRules");
    btnNew = new QPushButton("&New", this);
    btnProperties = new QPushButton("&Properties", this);
    btnDelete = new QPushButton("&Delete", this);
    btnClose = new QPushButton("&Close", this);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnNew, btnProperties, btnDelete}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* h = new QHBoxLayout;
    h->addWidget(lstRules, 1);
    h->addLayout(buttons);
    status_ = new cLiteStatusBar(this);
    cLiteStatusPanel* panel = status_->AddPanel(cLiteStatusPanel::pkFormatted, -1);
    status_->SetPanelText(panel, QString("~~n Viewing ~~b%1 ~~nrules for the account ~~b%2")
                                     .arg(outgoing ? "outgoing" : "incoming", Q(account)));
    auto* v = new QVBoxLayout(this);
    v->addLayout(h, 1);
    v->addWidget(status_);

    // rules_ and the list rows are filled in the same order, so row i stays rules_[i].
    rules_ = LoadRules(account, outgoing);
    {
        // Blocked so that setting the initial check states does not fire itemChanged and rewrite
        // every rule.
        QSignalBlocker block(lstRules);
        for (const cRule& r : rules_) {
            auto* it = new QListWidgetItem(Q(r.Name), lstRules);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(r.Active ? Qt::Checked : Qt::Unchecked);
        }
    }
    if (lstRules->count()) lstRules->setCurrentRow(0);
    connect(lstRules, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        int i = lstRules->row(it);
        if (i < 0 || i >= (int)rules_.size()) return;
        bool on = it->checkState() == Qt::Checked;
        // itemChanged also fires for other item changes; only a real change of the check state is
        // saved.
        if (rules_[i].Active == on) return;
        rules_[i].Active = on;
        SaveRule(account_, outgoing_, rules_[i], false);
    });
    connect(lstRules, &QListWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewRule(); });
    connect(btnProperties, &QPushButton::clicked, this, [this] { EditSelected(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    // Close accepts the dialog; done saves the placement whichever way the dialog closes.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto update = [this] {
        btnProperties->setEnabled(lstRules->currentRow() >= 0);
        btnDelete->setEnabled(lstRules->currentRow() >= 0);
    };
    connect(lstRules, &QListWidget::currentRowChanged, this, update);
    update();
    resize(480, 320);
    LoadPlacement(this, "RulesListWindow", false);
}

// Titles compare without regard to letter case, so "Spam" and "spam" clash. except skips the rule
// being edited; -1 skips none.
bool TfrmRulesViewer::TitleTaken(const std::string& title, int except) const
{
    for (int i = 0; i < (int)rules_.size(); ++i)
        if (i != except && QString::compare(Q(rules_[i].Name), Q(title), Qt::CaseInsensitive) == 0) return true;
    return false;
}

void TfrmRulesViewer::NewRule()
{
    cRule r;
    ResetRule(r);
    // Editor edits r in place, so a re-edit after a duplicate title starts from what was typed.
    // Answering No discards the new rule.
    while (Editor(r)) {
        if (TitleTaken(r.Name, -1)) {
            if (UI().Ask("A rule with this title already exists. Re-edit?", "Duplicate title", eButtons::YesNo,
                         eIcon::Warning) == eAnswer::Yes)
                continue;
            return;
        }
        // Nothing is added to the list when storing fails.
        if (!SaveRule(account_, outgoing_, r, false)) return;
        rules_.push_back(r);
        // Blocked so that setting the new item's check state does not run the toggle handler.
        QSignalBlocker block(lstRules);
        auto* it = new QListWidgetItem(Q(r.Name), lstRules);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(r.Active ? Qt::Checked : Qt::Unchecked);
        lstRules->setCurrentItem(it);
        return;
    }
}

void TfrmRulesViewer::EditSelected()
{
    int i = lstRules->currentRow();
    if (i < 0 || i >= (int)rules_.size()) return;
    // Works on a copy, so a cancelled or failed edit leaves rules_ untouched.
    cRule r = rules_[i];
    while (Editor(r)) {
        // Another rule's title would overwrite that rule's section.
        if (TitleTaken(r.Name, i)) {
            if (UI().Ask("A rule with this title already exists. Re-edit?", "Duplicate title", eButtons::YesNo,
                         eIcon::Warning) == eAnswer::Yes)
                continue;
            return;
        }
        // An unchanged title is saved in place; a new title goes through RenameRule with the old
        // title. This comparison is case-sensitive, so a change of letter case alone also counts
        // as a rename.
        bool ok = r.Name == rules_[i].Name ? SaveRule(account_, outgoing_, r, false)
                                           : RenameRule(account_, outgoing_, rules_[i].Name, r);
        if (!ok) return;
        // A renamed rule is written at the end of the file: it is tried last.
        bool moved = r.Name != rules_[i].Name;
        QSignalBlocker block(lstRules);
        if (moved) {
            rules_.erase(rules_.begin() + i);
            rules_.push_back(r);
            // takeItem keeps the item alive, so it can be added back at the end with its new title
            // to match rules_.
            QListWidgetItem* it = lstRules->takeItem(i);
            lstRules->addItem(it);
            it->setText(Q(r.Name));
            lstRules->setCurrentItem(it);
        } else {
            rules_[i] = r;
        }
        // Runs with signals blocked, so it only syncs the box with the saved Active flag.
        lstRules->currentItem()->setCheckState(r.Active ? Qt::Checked : Qt::Unchecked);
        return;
    }
}

void TfrmRulesViewer::DeleteSelected()
{
    int i = lstRules->currentRow();
    if (i < 0 || i >= (int)rules_.size()) return;
    if (UI().Ask("Are you sure you want to delete this rule?", "Delete confirmation", eButtons::YesNo,
                 eIcon::Warning) != eAnswer::Yes)
        return;
    // The rule stays listed when deleting it from storage fails.
    if (!DeleteRule(account_, outgoing_, rules_[i].Name)) return;
    rules_.erase(rules_.begin() + i);
    // takeItem hands ownership of the item over, so it is deleted here.
    delete lstRules->takeItem(i);
}

// Overriding done saves the window placement whichever way the viewer closes: Close, Escape or the
// title bar.
void TfrmRulesViewer::done(int r)
{
    SavePlacement(this, "RulesListWindow", false);
    QDialog::done(r);
}

void ShowRulesViewer(QWidget* parent, bool outgoing, const std::string& account, cBrowseMailboxFn browse)
{
    TfrmRulesViewer viewer(outgoing, account, std::move(browse), parent);
    viewer.exec();
}

std::vector<std::string> RulePrefillFromMessage(const cMessage& msg)
{
    // One entry per field index: subject, sender, recipients, copies, two empty entries, then the
    // size in decimal.
    return {std::string(msg.Subject()), std::string(msg.From()), std::string(msg.To()), std::string(msg.Cc()), "", "",
            std::to_string(msg.Size)};
}

std::vector<std::string> RulePrefillFromContact(const std::string& name, const std::string& address)
{
    // Only index 1 gets a suggestion: a name N and address A give "N <A>", and an empty name gives
    // the bare address.
    return {"", name.empty() ? address : name + " <" + address + ">"};
}

bool CreateRuleFromMessage(QWidget* parent, const std::string& account, bool outgoing, const cMessage& msg,
                           cBrowseMailboxFn browse)
{
    cRule r;
    ResetRule(r);
    // The new rule is saved only if the editor is accepted, and the result is SaveRule's.
    if (!EditRule(parent, outgoing, r, RulePrefillFromMessage(msg), std::move(browse))) return false;
    return SaveRule(account, outgoing, r, true);
}

bool CreateRuleFromContact(QWidget* parent, const std::string& account, bool outgoing, const std::string& name,
                           const std::string& address, cBrowseMailboxFn browse)
{
    cRule r;
    ResetRule(r);
    // Starts on the author field, so FieldSelected fills the condition from the pre-fill entry at
    // that field's index.
    r.Condition.Field = rfAuthor;
    if (!EditRule(parent, outgoing, r, RulePrefillFromContact(name, address), std::move(browse))) return false;
    return SaveRule(account, outgoing, r, true);
}
