/*
 * Implements the shared contact dialogs. Add-contact reuses the generic prompt and inserts an
 * e-mail box and a group list into its layout. The properties dialog builds five tabbed pages;
 * each text field is registered under a key for Field() and with a pointer to its cContact member
 * for accept(). Both writing dialogs stay open when the store refuses the write. On success they
 * report the written file to cContactEvents and only then close.
 */
#include "ui/ContactDialogs.h"

#include "base/IniFile.h"
#include "context/AppContext.h"
#include "context/UserInterface.h"
#include "platform/Desktop.h"
#include "store/AccountFiles.h"
#include "people/Signatures.h"
#include "ui/ContactEvents.h"
#include "ui/IconTheme.h"
#include "ui/Persistence.h"
#include "ui/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

cPromptRequest AddContactRequest(const std::string& name)
{
    return {"Add contact", "Add new contact window",
            "Please type the name and e-mail of the contact here below. You will be able to modify other "
            "properties later on.",
            name};
}

// Row 0 of the group list gets an address-book icon and every later row gets a people icon, each
// with fallback theme names.
QIcon GroupIcon(int row)
{
    return row == 0 ? ThemeIcon({"x-office-address-book", "contact-new"})
                    : ThemeIcon({"system-users", "user-group-new", "contact-new"});
}

}  // namespace

TfrmAddContact::TfrmAddContact(const std::string& group, const std::string& name, const std::string& address,
                               QWidget* parent)
    : TfrmGenericPromptDialog(AddContactRequest(name), parent)
{
    setObjectName("frmAddContact");
    // This relies on the prompt's layout being a vertical box that holds Edit(); static_cast does
    // not check the type.
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Inserting the label at this index pushes the name's edit box down to at + 1.
    int at = box->indexOf(Edit());
    box->insertWidget(at, PlainLabel("Full name:", this));
    edtEmail = new QLineEdit(Q(address), this);
    edtEmail->setObjectName("edtEmail");
    lstGroups = new QListWidget(this);
    lstGroups->setObjectName("lstGroups");
    for (const std::string& g : ListGroups()) {
        // count() before the new item is added equals that item's row, so only the first group
        // listed gets the row-0 icon.
        auto* it = new QListWidgetItem(GroupIcon(lstGroups->count()), Q(g), lstGroups);
        if (g == group) lstGroups->setCurrentItem(it);
    }
    // When no group matched the requested name, the first row is chosen. If the list is empty
    // nothing is selected, and accept() falls back to kMainGroup.
    if (!lstGroups->currentItem()) lstGroups->setCurrentRow(0);
    // The name's edit box is now at + 1: the rest goes below it.
    box->insertWidget(at + 2, PlainLabel("E-Mail:", this));
    box->insertWidget(at + 3, edtEmail);
    box->insertWidget(at + 4, lstGroups);
    lstGroups->setMaximumHeight(120);
}

void TfrmAddContact::accept()
{
    cContact c;
    // Starts from a cleared contact, so every field this dialog does not set has its cleared
    // value.
    ClearContact(c);
    c.Name = S(Edit()->text().trimmed());
    c.Email = S(edtEmail->text().trimmed());
    std::string group = lstGroups->currentItem() ? S(lstGroups->currentItem()->text()) : std::string(kMainGroup);
    // The chosen group decides which contact file receives the new contact.
    std::string path = GroupFile(group);
    // An existing contact of that name is kept: the store refuses and says so.
    if (!AddContact(path, c)) return;
    // Reported only after a successful write; every window showing this file then reloads it.
    cContactEvents::Instance().ContactFileWritten(path);
    // QDialog::accept is called directly, so whatever the prompt base class does on accept is
    // bypassed.
    QDialog::accept();
}

bool AddContactDialog(QWidget* parent, const std::string& group, const std::string& name,
                      const std::string& address)
{
    TfrmAddContact dlg(group, name, address, parent);
    // True only when accept() managed to write the contact, because a refused write keeps the
    // dialog open.
    return dlg.exec() == QDialog::Accepted;
}

void NewGroupDialog(QWidget* parent)
{
    TfrmGenericPromptDialog dlg({"Add contact folder", "New contact directory",
                                 "Type the name of the new directory here-below and then press OK.", ""},
                                parent);
    // The typed name is trimmed before AddGroup; on Cancel nothing is added.
    if (dlg.exec() == QDialog::Accepted) AddGroup(S(dlg.Value().trimmed()));
}

bool PromptNewName(std::string& name)
{
    // The prompt works on a copy, so a cancelled prompt leaves name untouched.
    std::string value = name;
    if (!UI().Prompt({"Rename dialog", "Enter new name:", "", name}, value)) return false;
    name = value;
    return true;
}

// --- contact properties ---

TfrmContactProperties::TfrmContactProperties(const std::string& name, const std::string& path, QWidget* parent)
    : QDialog(parent), name_(name), path_(path)
{
    setObjectName("frmContactProperties");
    cContact c;
    ClearContact(c);
    // The result of the read is not checked; the pages show whatever c holds afterwards.
    ReadContactFromFile(path, name, false, c);
    setWindowTitle(Q(name) + " - Contact properties");

    pages = new QTabWidget(this);
    // Builds one tab: a bold title, an optional wrapped description and a form, with a stretch
    // below that keeps the form at the top. It returns the form so callers can add rows to it.
    auto page = [this](const QString& caption, const QString& title, const QString& description) {
        auto* w = new QWidget(pages);
        auto* v = new QVBoxLayout(w);
        auto* t = PlainLabel(title, w);
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        v->addWidget(t);
        if (!description.isEmpty()) {
            auto* d = PlainLabel(description, w);
            d->setWordWrap(true);
            v->addWidget(d);
        }
        auto* form = new QFormLayout;
        v->addLayout(form);
        v->addStretch();
        pages->addTab(w, caption);
        return form;
    };
    // Creates a line edit filled from the given cContact member and registers it twice: in fields_
    // for lookup by key, and in members_ so accept() can write it back. With a button, the button
    // sits beside the box and is enabled only while the trimmed text is not empty.
    auto text = [&](QFormLayout* form, const char* label, const char* key, std::string cContact::*member,
                    QPushButton* button = nullptr) {
        auto* e = new QLineEdit(Q(c.*member), this);
        e->setObjectName(QString("edt") + key);
        // The key is kept as a const char*; every caller passes a string literal, which lives for
        // the whole program.
        fields_.emplace_back(key, e);
        members_.emplace_back(e, member);
        if (!button) {
            form->addRow(label, e);
            return e;
        }
        auto* row = new QHBoxLayout;
        row->addWidget(e, 1);
        row->addWidget(button);
        form->addRow(label, row);
        connect(e, &QLineEdit::textChanged, button, [e, button] { button->setEnabled(!e->text().trimmed().isEmpty()); });
        // Sets the initial state, because textChanged fires only on later edits.
        button->setEnabled(!e->text().trimmed().isEmpty());
        return e;
    };

    QFormLayout* general = page("General", "General information page", "");
    edtFullName = new QLineEdit(Q(c.Name), this);
    edtFullName->setObjectName("edtFullName");
    // Read-only: accept() always writes name_ back as the contact's name, never this box.
    edtFullName->setReadOnly(true);
    general->addRow("Full name:", edtFullName);
    QLineEdit* nick = text(general, "Nick name:", "NickName", &cContact::NickName);
    btnSendMail = new QPushButton("Send Mail", this);
    btnSendSecondary = new QPushButton("Send Mail", this);
    btnVisitHomePage = new QPushButton("Visit Home Page", this);
    QLineEdit* email = text(general, "E-Mail:", "Email", &cContact::Email, btnSendMail);
    QLineEdit* second = text(general, "Secondary E-Mail:", "SecondaryEmail", &cContact::SecondaryEmail, btnSendSecondary);
    QLineEdit* home = text(general, "Home Page:", "HomePage", &cContact::HomePage, btnVisitHomePage);
    connect(btnSendMail, &QPushButton::clicked, this, [this, email] { SendTo(email); });
    connect(btnSendSecondary, &QPushButton::clicked, this, [this, second] { SendTo(second); });
    // home is captured by pointer, so its text is read at the moment of the click.
    connect(btnVisitHomePage, &QPushButton::clicked, this, [home] {
        // What is typed, not what is stored: the user may visit before saving.
        if (Desktop()) Desktop()->OpenWithSystem(home->text().trimmed().toStdString());
    });
    chkShowOnPane = new QCheckBox("&Show this person in the contact pane", this);
    chkShowOnPane->setChecked(c.ShowOnContactPane);
    general->addRow(chkShowOnPane);

    QFormLayout* homePage = page("Home", "Home properties page",
                                 "Use this page to fill in the contact's home address, home phone number, ...");
    text(homePage, "Home address:", "HomeAddress", &cContact::HomeAddress);
    text(homePage, "State/Province:", "HomeStateOrProvince", &cContact::HomeStateOrProvince);
    text(homePage, "Country:", "HomeCountry", &cContact::HomeCountry);
    text(homePage, "Phone #:", "HomePhone", &cContact::HomePhone);
    text(homePage, "Fax #:", "HomeFax", &cContact::HomeFax);
    text(homePage, "Mobile/cellular:", "HomeMobile", &cContact::HomeMobile);

    QFormLayout* work =
        page("Work", "Work properties page", "Enter here information regarding the contact's place of work.");
    text(work, "Company:", "WorkCompany", &cContact::WorkCompany);
    text(work, "Address:", "WorkAddress", &cContact::WorkAddress);
    text(work, "State and country:", "WorkStateOrProvince", &cContact::WorkStateOrProvince);
    text(work, "Phone #:", "WorkPhone", &cContact::WorkPhone);
    text(work, "Fax #:", "WorkFax", &cContact::WorkFax);
    text(work, "Pager:", "workPager", &cContact::workPager);

    QFormLayout* personal = page("Personal", "Personal information page", "");
    text(personal, "Birth date", "BirthDate", &cContact::BirthDate);
    text(personal, "Anniversary", "Anniversary", &cContact::Anniversary);
    text(personal, "ICQ Number", "ICQNumber", &cContact::ICQNumber);
    cboGender = new QComboBox(this);
    cboGender->setObjectName("cboGender");
    cboGender->addItems({"Unspecified", "Male", "Female"});
    // Only stored values 0 to 2 have an entry; any larger value, for example 5, shows as index 0,
    // "Unspecified".
    cboGender->setCurrentIndex(c.Gender <= 2 ? c.Gender : 0);
    personal->addRow("Gender", cboGender);
    memNotes = new QPlainTextEdit(this);
    memNotes->setObjectName("memNotes");
    // The file stores notes with CR LF line ends and the editor uses LF; accept() converts them
    // back.
    memNotes->setPlainText(Q(c.Notes).replace("\r\n", "\n"));
    personal->addRow("Notes:", memNotes);

    QFormLayout* other = page("Other", "Which account to use", "");
    cboAccount = new QComboBox(this);
    cboAccount->setObjectName("cboAccount");
    // An editable combo box can hold a value that is not in the list, so a stored account name
    // still shows when that account no longer exists.
    cboAccount->setEditable(true);
    for (const std::string& a : ListAccounts()) cboAccount->addItem(Q(a));
    cboAccount->setCurrentText(Q(c.UseAccount));
    other->addRow(PlainLabel("Use this account to send mail to this contact:", this));
    other->addRow(cboAccount);
    auto* sigTitle = PlainLabel("Which signature to add", this);
    QFont bold = sigTitle->font();
    bold.setBold(true);
    sigTitle->setFont(bold);
    other->addRow(sigTitle);
    cboSignature = new QComboBox(this);
    cboSignature->setObjectName("cboSignature");
    cboSignature->setEditable(true);
    for (const std::string& s : ListSignatures()) cboSignature->addItem(Q(s));
    cboSignature->setCurrentText(Q(c.UseSignature));
    other->addRow(PlainLabel("When sending mail to this contact, use the following signature:", this));
    other->addRow(cboSignature);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(pages);
    v->addWidget(buttons);
    pages->setCurrentIndex(0);
    // The main window's font, when one has been saved, is used here too; otherwise the default
    // font is kept.
    if (App().Options->SectionExists("MainWindowFont")) {
        cFontSetting font;
        font.Font = this->font();
        LoadFont(font, "MainWindowFont");
        setFont(font.Font);
    }
    nick->setFocus();
    resize(460, 440);
}

// A linear search comparing the text of the keys; an unknown key returns nullptr. Keys are spelled
// exactly as registered, for example "workPager".
QLineEdit* TfrmContactProperties::Field(const char* key) const
{
    for (const auto& [k, e] : fields_)
        if (std::string(k) == key) return e;
    return nullptr;
}

void TfrmContactProperties::SendTo(QLineEdit* box)
{
    // Composes to the address currently typed in the box, trimmed, together with this contact's
    // name and file.
    ComposeToContact(name_, path_, S(box->text().trimmed()));
}

void TfrmContactProperties::accept()
{
    cContact c;
    ClearContact(c);
    // Keys this dialog does not show stay as they are: start from the file.
    ReadContactFromFile(path_, name_, false, c);
    c.Name = name_;
    // Every registered text field is copied untrimmed into its cContact member through the stored
    // member pointer.
    for (const auto& [e, member] : members_) c.*member = S(e->text());
    c.ShowOnContactPane = chkShowOnPane->isChecked();
    // currentIndex() is -1 when nothing is chosen; max turns that into 0 before the narrowing
    // cast.
    c.Gender = (uint8_t)std::max(0, cboGender->currentIndex());
    // Converts LF back to CR LF, mirroring the conversion done when the notes were loaded.
    c.Notes = S(memNotes->toPlainText().replace("\n", "\r\n"));
    c.UseAccount = S(cboAccount->currentText());
    c.UseSignature = S(cboSignature->currentText());
    // On a failed write the dialog stays open with its edits, and no change is reported.
    if (!WriteContact(path_, c)) return;
    cContactEvents::Instance().ContactFileWritten(path_);
    QDialog::accept();
}

bool ContactPropertiesDialog(QWidget* parent, const std::string& name, const std::string& path)
{
    TfrmContactProperties dlg(name, path, parent);
    return dlg.exec() == QDialog::Accepted;
}
