// The pages of TfrmOptions: controls and layout only; what they edit is bound
// in OptionsDialog.cpp.

#include "ui/OptionsDialog.h"

#include "app/DesktopIntegration.h"
#include "context/AppContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Names the widget and returns the same pointer with its own type, so a control can be created,
// named and stored in a member in one expression, as in chkStartInTray = Chk(...).
template <class T>
T* Named(T* w, const char* name)
{
    w->setObjectName(name);
    return w;
}

// The checkbox is created without a parent; it gets one only when it is added to a layout that
// sits on a page.
QCheckBox* Chk(const char* name, const QString& text) { return Named(new QCheckBox(text), name); }

QLineEdit* Edit(const char* name) { return Named(new QLineEdit, name); }

// A box for a whole number of a few digits.
QLineEdit* NumberEdit(const char* name)
{
    QLineEdit* e = Edit(name);
    // Accepts zero to five digits, so an empty box passes and "123456", a sign or a decimal point
    // are refused; the validator is parented to the box and is deleted with it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), e));
    // The width fits six zeros plus 16 pixels for the frame and padding.
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance("000000") + 16);
    return e;
}

QComboBox* Combo(const char* name, const QStringList& items)
{
    auto* c = Named(new QComboBox, name);
    c->addItems(items);
    return c;
}

QPushButton* Dots(const char* name)
{
    auto* b = Named(new QPushButton("..."), name);
    // Keeps the "..." button narrow: the width of " ... " plus 16 pixels, so the box beside it
    // takes the rest of the row.
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance(" ... ") + 16);
    return b;
}

// Lays the widgets out left to right; the trailing stretch keeps them packed at the left instead
// of spread across the row.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool stretch = true)
{
    auto* h = new QHBoxLayout;
    for (QWidget* w : widgets) h->addWidget(w);
    if (stretch) h->addStretch(1);
    return h;
}

// Returns the group box and hands its inner vertical layout back through layout; callers reuse one
// variable for this, so after each Group call every addWidget goes into the newest group, and the
// calls must come in this order.
QGroupBox* Group(const QString& title, QVBoxLayout*& layout)
{
    auto* g = new QGroupBox(title);
    layout = new QVBoxLayout(g);
    return g;
}

QVBoxLayout* PageLayout(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    // A margin of 8 pixels on the left and 4 on the other sides.
    v->setContentsMargins(8, 4, 4, 4);
    return v;
}

// A fixed 56×20 pixel box that shows a colour; a QFrame emits no click signal, so its events go
// first to filter (the dialog's eventFilter), and that is how a click on it is handled.
QFrame* ColourPanel(const char* name, QObject* filter)
{
    auto* f = Named(new QFrame, name);
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(56, 20);
    f->setCursor(Qt::PointingHandCursor);
    // StrongFocus lets the panel take focus from Tab or a click, so it can also be reached from
    // the keyboard.
    f->setFocusPolicy(Qt::StrongFocus);
    f->setToolTip("Click to choose the colour");
    f->installEventFilter(filter);
    return f;
}

}  // namespace

void TfrmOptions::BuildGeneralPage()
{
    // The page title is the entry shown in the list on the left; this page and its layout are
    // created before any group is added.
    QVBoxLayout* v = PageLayout(AddPage("General"));
    // Stays null until Group below sets it to the first group's layout.
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("When the program starts", g));
    g->addWidget(chkStartInTray = Chk("chkStartInTray", "Start minimized in the tray"));
    g->addWidget(chkCheckMailUponOpen = Chk("chkCheckMailUponOpen", "Check mail upon opening"));
    g->addWidget(chkSelectInboxOfDefaultAccount =
                     Chk("chkSelectInboxOfDefaultAccount", "Select the Inbox of the default account"));
    g->addWidget(chkVerifyDefClient = Chk("chkVerifyDefClient", "Check whether this is the default mail program"));
    v->addWidget(Group("Notification area", g));
    g->addWidget(chkShowTrayIcon = Chk("chkShowTrayIcon", "Show icon in tray"));
    g->addWidget(chkMinToTray = Chk("chkMinToTray", "Minimizing the window hides it in the tray"));
    v->addWidget(Group("On exit", g));
    g->addWidget(chkSendUnsentMail = Chk("chkSendUnsentMail", "Send unsent mail"));
    g->addWidget(chkEmptyTrash = Chk("chkEmptyTrash", "Empty trash"));
    g->addWidget(chkHangUpConnection = Chk("chkHangUpConnection", "Hangup connection"));
    // The final stretch keeps the groups at the top of the page when it is taller than they need.
    v->addStretch(1);
}

void TfrmOptions::BuildMailPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Mail handling"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Checking", g));
    chkVerifyMail = Chk("chkVerifyMail", "Check for new mail every");
    edtVerifyMailInterval = NumberEdit("edtVerifyMailInterval");
    // Reads as one sentence, "Check for new mail every [n] minutes", with the number box between
    // the checkbox and its unit.
    g->addLayout(Row({chkVerifyMail, edtVerifyMailInterval, new QLabel("minutes")}));
    g->addWidget(chkSendUnsentAfterFetch = Chk("chkSendUnsentAfterFetch", "Send unsent mail after fetching"));
    g->addWidget(chkSuppressErrors = Chk("chkSuppressErrors", "Ignore errors during operations"));
    g->addWidget(chkPromptEmptyTrash = Chk("chkPromptEmptyTrash", "Prompt on emptying trash"));

    v->addWidget(Group("Common Inbox", g));
    g->addWidget(chkUseUniversalInbox = Chk("chkUseUniversalInbox", "Use a common Inbox"));
    edtUniversalInbox = Edit("edtUniversalInbox");
    // Read-only, so only the "..." picker changes the common inbox; an empty box shows the
    // placeholder text.
    edtUniversalInbox->setReadOnly(true);
    edtUniversalInbox->setPlaceholderText("Each account's own Inbox");
    btnUniversalInbox = Dots("btnUniversalInbox");
    btnUniversalInbox->setToolTip("Browse mailboxes");
    // The connection uses this as its context, so it is dropped when the dialog is destroyed.
    connect(btnUniversalInbox, &QPushButton::clicked, this, [this] { ChooseUniversalInbox(); });
    auto* inbox = new QHBoxLayout;
    // Stretch factor 1 lets the path take the spare width while the button keeps its narrow
    // maximum.
    inbox->addWidget(edtUniversalInbox, 1);
    inbox->addWidget(btnUniversalInbox);
    g->addLayout(inbox);

    v->addWidget(Group("Dial-up connection", g));
    g->addWidget(chkHangUpAfterOp = Chk("chkHangUpAfterOp", "Hang up after mail operations"));
    chkWaitBeforeHangup = Chk("chkWaitBeforeHangup", "Wait 5 seconds");
    auto* wait = Row({chkWaitBeforeHangup});
    // The 20 pixel spacing at the front indents the wait option under "Hang up after mail
    // operations" as its sub-option.
    wait->insertSpacing(0, 20);
    g->addLayout(wait);
    v->addStretch(1);
}

void TfrmOptions::BuildReadingPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Reading"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Message view", g));
    chkMarkMsgRead = Chk("chkMarkMsgRead", "Mark a message as read after");
    edtMarkMsgReadTimeout = NumberEdit("edtMarkMsgReadTimeout");
    g->addLayout(Row({chkMarkMsgRead, edtMarkMsgReadTimeout, new QLabel("seconds")}));
    g->addWidget(chkUseHTMLPortion = Chk("chkUseHTMLPortion", "Show the HTML part of a message when it has one"));
    g->addWidget(chkScanForLinks = Chk("chkScanForLinks", "Make links clickable"));
    g->addWidget(chkShowHeaders = Chk("chkShowHeaders", "Show the complete headers"));

    v->addWidget(Group("Message list", g));
    // The item order sets the indices: 0 is Reply, 1 is Open; reordering the list changes which
    // index stands for each choice.
    cboDoubleClickAction = Combo("cboDoubleClickAction", {" Reply", " Open"});
    g->addLayout(Row({new QLabel("Double-clicking a message:"), cboDoubleClickAction}));
    g->addWidget(chkShowFullName = Chk("chkShowFullName", "Show full name in From column"));
    // Index 0 is Always, 1 is When not under a server, 2 is Never.
    cboAccountColumnPolicy = Combo("cboAccountColumnPolicy", {" Always", " When not under a server", " Never"});
    g->addLayout(Row({new QLabel("Show the account column:"), cboAccountColumnPolicy}));
    v->addStretch(1);
}

void TfrmOptions::BuildComposingPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Composing"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("New messages", g));
    chkAutoWrapMessage = Chk("chkAutoWrapMessage", "Wrap read and sent mail to");
    edtWrapColumnSize = NumberEdit("edtWrapColumnSize");
    g->addLayout(Row({chkAutoWrapMessage, edtWrapColumnSize, new QLabel("characters per line")}));
    g->addWidget(chkInsertDefSig = Chk("chkInsertDefSig", "Auto-insert default signature"));
    g->addWidget(chkInsertDateTime = Chk("chkInsertDateTime", "Insert the date and time"));
    g->addWidget(chkSpellCheckBeforeSend = Chk("chkSpellCheckBeforeSend", "Check the spelling before sending"));
    g->addWidget(chkColourQuotedText = Chk("chkColourQuotedText", "Colour quoted text"));
    // The ampersand makes Alt+A the checkbox's keyboard shortcut.
    g->addWidget(chkAddAppID = Chk("chkAddAppID", "&Add App ID to outgoing message headers"));

    v->addWidget(Group("Replies and forwards", g));
    g->addWidget(chkIncrementSubject = Chk("chkIncrementSubject", "Increment reply count in subject"));
    auto* form = new QFormLayout;
    // The assignment inside the argument runs before addRow, so edtIntroLine is already set when
    // the next line sets its tooltip.
    form->addRow("Introduction line:", edtIntroLine = Edit("edtIntroLine"));
    edtIntroLine->setToolTip("$FROM, $DATE and $TO stand for the quoted message's sender, date and recipients; "
                             "$NL starts a new line");
    form->addRow("Reply prefix:", edtReplyPrefix = Edit("edtReplyPrefix"));
    form->addRow("Forward prefix:", edtForwardPrefix = Edit("edtForwardPrefix"));
    form->addRow("Quote prefix:", edtMsgQuoteChar = Edit("edtMsgQuoteChar"));
    // Only the three short prefix boxes are limited to about ten wide characters; the introduction
    // line keeps the full width of the form.
    for (QLineEdit* e : {edtReplyPrefix, edtForwardPrefix, edtMsgQuoteChar})
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance("MMMMMMMMMM") + 16);
    g->addLayout(form);
    chkQuoteReplies = Chk("chkQuoteReplies", "Replying");
    chkQuoteForwards = Chk("chkQuoteForwards", "Forwarding");
    g->addLayout(Row({new QLabel("Quote the original message when:"), chkQuoteReplies, chkQuoteForwards}));
    // Index 0 is Below and 1 is Above; together with the labels the row reads "Begin composing
    // [Below] the quoted message".
    cboSignaturePosition = Combo("cboSignaturePosition", {" Below", " Above"});
    g->addLayout(Row({new QLabel("Begin composing"), cboSignaturePosition, new QLabel(" the quoted message")}));
    v->addStretch(1);
}

void TfrmOptions::BuildDisplayPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Colours and fonts"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Colours", g));
    auto* grid = new QGridLayout;
    // Holds the address of each member pointer, so the loop can create the panel and store it in
    // its member.
    struct cPanel {
        QFrame** Panel;
        const char* Name;
        const char* Text;
    };
    const cPanel panels[] = {{&pnlSingleQuote, "pnlSingleQuote", "Text quoted once"},
                             {&pnlDoubleQuote, "pnlDoubleQuote", "Text quoted twice or more"},
                             {&pnlLinkColour, "pnlLinkColour", "Links"},
                             {&pnlMsgBackground, "pnlMsgBackground", "Message background"},
                             {&pnlHeaderBackground, "pnlHeaderBackground", "Header pane background"},
                             {&SubjectHeaderColour, "SubjectHeaderColour", "Subject field"},
                             {&FromHeaderColour, "FromHeaderColour", "From field"},
                             {&MailToHeaderColour, "MailToHeaderColour", "To field"}};
    int i = 0;
    for (const cPanel& p : panels) {
        *p.Panel = ColourPanel(p.Name, this);
        auto* label = new QLabel(p.Text);
        label->setBuddy(*p.Panel);
        // The first four panels fill column 0 and the last four fill column 3, each with its label
        // one column to the right; for example, i = 5 (FromHeaderColour) gives row 1 and column 3,
        // with its label in column 4.
        int row = i % 4, col = (i / 4) * 3;
        grid->addWidget(*p.Panel, row, col);
        grid->addWidget(label, row, col + 1);
        ++i;
    }
    // Column 2 holds no widget; its minimum width is the 24 pixel gap between the two halves, and
    // the stretch on column 5 keeps both halves at the left.
    grid->setColumnMinimumWidth(2, 24);
    grid->setColumnStretch(5, 1);
    g->addLayout(grid);

    v->addWidget(Group("Fonts", g));
    auto* fonts = new QGridLayout;
    struct cFontRow {
        QLabel** Label;
        QPushButton** Button;
        const char* LabelName;
        const char* ButtonName;
        const char* Text;
    };
    const cFontRow rows[] = {{&lblMainWindowFont, &btnMainWindowFont, "lblMainWindowFont", "btnMainWindowFont", "Lists:"},
                             {&lblMsgPreviewFont, &btnMsgPreviewFont, "lblMsgPreviewFont", "btnMsgPreviewFont",
                              "Message view:"},
                             {&lblMsgCompFont, &btnMsgCompFont, "lblMsgCompFont", "btnMsgCompFont", "Composing:"}};
    // Loops by index because r is both the slot in fontLabels_ and the value captured for
    // ChooseFont(r); rows 0 to 2 match MainWindowFont, MsgPreviewFont and MsgCompFont in fonts_.
    for (int r = 0; r < 3; ++r) {
        *rows[r].Label = Named(new QLabel, rows[r].LabelName);
        (*rows[r].Label)->setFrameShape(QFrame::StyledPanel);
        (*rows[r].Label)->setMinimumHeight(28);
        *rows[r].Button = Dots(rows[r].ButtonName);
        // This index must match the one in fonts_; BuildPrintingPage fills slot 3 for the printing
        // font.
        fontLabels_[r] = *rows[r].Label;
        connect(*rows[r].Button, &QPushButton::clicked, this, [this, r] { ChooseFont(r); });
        fonts->addWidget(new QLabel(rows[r].Text), r, 0);
        fonts->addWidget(*rows[r].Label, r, 1);
        fonts->addWidget(*rows[r].Button, r, 2);
    }
    fonts->setColumnStretch(1, 1);
    g->addLayout(fonts);
    v->addStretch(1);
}

void TfrmOptions::BuildAttachmentsPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Attachments"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Saving received attachments", g));
    // Index 0 is None, 1 is By year, 2 is By year and month.
    cboAttachOrganization = Combo("cboAttachOrganization", {" None", " By year", " By year and month"});
    g->addLayout(Row({new QLabel("Sub-folders of the attachments folder:"), cboAttachOrganization}));

    v->addWidget(Group("When a message with attachments is deleted", g));
    // The button group is not a widget, so it is parented to the dialog to give it a lifetime; it
    // is exclusive by default, so only one choice can be on at a time.
    grpDeleteAttachmentsBehavior = new QButtonGroup(this);
    grpDeleteAttachmentsBehavior->setObjectName("grpDeleteAttachmentsBehavior");
    const char* choices[] = {"Prompt me to delete the attachments", "Delete attachments by default",
                             "Keep the attachments"};
    for (const char* c : choices) {
        auto* r = new QRadioButton(c);
        // Added without an id, so the group assigns negative ids in order: -2, -3 and -4 for
        // prompt, delete and keep; no button is checked here.
        grpDeleteAttachmentsBehavior->addButton(r);
        g->addWidget(r);
    }
    g->addWidget(chkDontDeleteOutsideAttachsFolder = Chk("chkDontDeleteOutsideAttachsFolder",
                                                         "Never delete files outside the attachments folder"));
    v->addStretch(1);
}

void TfrmOptions::BuildSoundsPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Sounds"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Sounds", g));
    auto* grid = new QGridLayout;
    struct cSound {
        QLineEdit** Edit;
        QPushButton** Button;
        const char* EditName;
        const char* ButtonName;
        const char* Text;
    };
    const cSound sounds[] = {
        {&edtNewMailSound, &btnNewMailSound, "edtNewMailSound", "btnNewMailSound", "New mail:"},
        {&edtMailSentSound, &btnMailSentSound, "edtMailSentSound", "btnMailSentSound", "Mail sent:"},
        {&edtMailErrorSound, &btnMailErrorSound, "edtMailErrorSound", "btnMailErrorSound", "Errors:"}};
    int r = 0;
    for (const cSound& s : sounds) {
        // The edit is stored in its member and kept in e, which each lambda captures by value so
        // every button acts on its own row.
        QLineEdit* e = *s.Edit = Edit(s.EditName);
        e->setPlaceholderText("No sound");
        *s.Button = Dots(s.ButtonName);
        connect(*s.Button, &QPushButton::clicked, this, [this, e] { ChooseSound(e); });
        auto* test = new QPushButton("Test");
        // Derives the test button's name from the browse button's name, for example
        // "btnNewMailSound" becomes "btnTestNewMailSound"; each name holds "btn" only once.
        test->setObjectName(QString(s.ButtonName).replace("btn", "btnTest"));
        connect(test, &QPushButton::clicked, this, [e] {
            // A box that is empty or holds only blanks plays nothing; otherwise the trimmed path
            // has $APPDIR expanded before it is played.
            if (!e->text().trimmed().isEmpty()) PlayConfiguredSound(ExpandAppDir(e->text().trimmed().toStdString()), true);
        });
        grid->addWidget(new QLabel(s.Text), r, 0);
        grid->addWidget(e, r, 1);
        grid->addWidget(*s.Button, r, 2);
        grid->addWidget(test, r, 3);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    g->addLayout(grid);
    auto* hint = new QLabel("Wave and Ogg files play. Use $APPDIR for relative paths.");
    hint->setWordWrap(true);
    g->addWidget(hint);
    v->addStretch(1);
}

void TfrmOptions::BuildPrintingPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Printing"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Font", g));
    optUsePreviewFont = Named(new QRadioButton("Use the font I use in the Preview pane"), "optUsePreviewFont");
    optUserCustomFont = Named(new QRadioButton("Use a custom font"), "optUserCustomFont");
    // Exactly one of the two is on before the stored choice is loaded.
    optUsePreviewFont->setChecked(true);
    // Both radio buttons end up as children of the same group box, so Qt makes them exclusive of
    // each other by default.
    g->addWidget(optUsePreviewFont);
    g->addWidget(optUserCustomFont);
    lblPrintingFont = Named(new QLabel, "lblPrintingFont");
    lblPrintingFont->setFrameShape(QFrame::StyledPanel);
    lblPrintingFont->setMinimumHeight(28);
    btnPrintingFont = Dots("btnPrintingFont");
    // Slot 3 matches PrintingFont in fonts_, and ChooseFont(3) below uses the same slot.
    fontLabels_[3] = lblPrintingFont;
    connect(btnPrintingFont, &QPushButton::clicked, this, [this] { ChooseFont(3); });
    auto* font = new QHBoxLayout;
    font->addSpacing(20);
    font->addWidget(lblPrintingFont, 1);
    font->addWidget(btnPrintingFont);
    g->addLayout(font);

    v->addWidget(Group("Margins (centimetres)", g));
    auto* grid = new QGridLayout;
    edtLeftMargin = Edit("edtLeftMargin");
    edtRightMargin = Edit("edtRightMargin");
    edtTopMargin = Edit("edtTopMargin");
    edtBottomMargin = Edit("edtBottomMargin");
    // One validator is shared by all four margins, so it is parented to the dialog rather than to
    // one box; it accepts up to three digits and an optional "." or "," with up to two more, for
    // example "2", "2.5" or "12,75".
    auto* number = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}([.,][0-9]{0,2})?"), this);
    for (QLineEdit* e : {edtLeftMargin, edtRightMargin, edtTopMargin, edtBottomMargin}) {
        e->setValidator(number);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance("000.000") + 16);
    }
    grid->addWidget(new QLabel("Left:"), 0, 0);
    grid->addWidget(edtLeftMargin, 0, 1);
    grid->addWidget(new QLabel("Right:"), 0, 2);
    grid->addWidget(edtRightMargin, 0, 3);
    grid->addWidget(new QLabel("Top:"), 1, 0);
    grid->addWidget(edtTopMargin, 1, 1);
    grid->addWidget(new QLabel("Bottom:"), 1, 2);
    grid->addWidget(edtBottomMargin, 1, 3);
    grid->setColumnStretch(4, 1);
    g->addLayout(grid);
    v->addStretch(1);
}

void TfrmOptions::BuildLocationsPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Locations"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Data folders", g));
    auto* grid = new QGridLayout;
    struct cFolder {
        QLineEdit** Edit;
        const char* Name;
        const char* Text;
    };
    const cFolder folders[] = {{&edtMail, "edtMail", "Mail:"},
                               {&edtContacts, "edtContacts", "Contacts:"},
                               {&edtTempFolder, "edtTempFolder", "Temporary files:"},
                               {&edtAttachmentsFolder, "edtAttachmentsFolder", "Attachments:"}};
    int r = 0;
    for (const cFolder& f : folders) {
        QLineEdit* e = *f.Edit = Edit(f.Name);
        // f.Name + 3 skips "edt", so "edtMail" becomes "btnMail"; the temporary byte array lasts
        // until the end of the statement, which is long enough because setObjectName copies the
        // name.
        auto* b = Dots((QString("btn") + (f.Name + 3)).toLatin1().constData());
        connect(b, &QPushButton::clicked, this, [this, e] { ChooseFolder(e); });
        grid->addWidget(new QLabel(f.Text), r, 0);
        grid->addWidget(e, r, 1);
        grid->addWidget(b, r, 2);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    g->addLayout(grid);
    auto* note = new QLabel("Changes to folder locations require a restart. Use $APPDIR for relative paths.");
    note->setWordWrap(true);
    g->addWidget(note);
    v->addStretch(1);
}

void TfrmOptions::BuildSecurityPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Security and logs"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Start-up password", g));
    g->addWidget(chkPromptStartupPwd = Chk("chkPromptStartupPwd", "Ask for a password when the program starts"));
    edtStartupPwd = Edit("edtStartupPwd");
    // Password echo mode hides the typed characters in the box.
    edtStartupPwd->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow("Password:", edtStartupPwd);
    g->addLayout(form);

    v->addWidget(Group("Logging", g));
    g->addWidget(chkLogPOP3 = Chk("chkLogPOP3", "POP3 communications"));
    g->addWidget(chkLogSMTP = Chk("chkLogSMTP", "SMTP communications"));
    g->addWidget(chkLogErrors = Chk("chkLogErrors", "Error messages"));
    v->addStretch(1);
}

void TfrmOptions::BuildBrowserPage()
{
    QVBoxLayout* v = PageLayout(AddPage("Browser"));
    QVBoxLayout* g = nullptr;
    v->addWidget(Group("Opening links", g));
    g->addWidget(chkUseCustomBrowser = Chk("chkUseCustomBrowser", "Open links with this program:"));
    edtCustomBrowser = Edit("edtCustomBrowser");
    // An empty box shows the placeholder text.
    edtCustomBrowser->setPlaceholderText("The desktop's web browser");
    btnCustomBrowser = Dots("btnCustomBrowser");
    connect(btnCustomBrowser, &QPushButton::clicked, this, [this] { ChooseBrowser(); });
    auto* h = new QHBoxLayout;
    // The 20 pixel spacing indents the path under its checkbox.
    h->addSpacing(20);
    h->addWidget(edtCustomBrowser, 1);
    h->addWidget(btnCustomBrowser);
    g->addLayout(h);
    v->addStretch(1);
}
