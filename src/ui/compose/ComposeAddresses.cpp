// TfrmCompose: the recipient fields' helpers (completion while typing, the
// labels that choose recipients and offer the contacts) and the key and
// mouse events the window watches.
#include "ui/compose/ComposeWindow.h"

#include "people/AddressCompletion.h"
#include "people/Contacts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTextEdit>

#include "ui/BrowseContacts.h"
#include "ui/LiteStatusBar.h"

namespace {

// Converts UTF-8 bytes to a QString using the view's explicit length, so the text needs no
// terminating null and an embedded null is kept.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

// A function-local static holds the recipient chooser hook that every compose window shares. It
// stays empty until SetRecipientChooser is called, and while it is empty PickRecipients falls back
// to ChooseRecipients.
TfrmCompose::cRecipientChooser& Chooser()
{
    static TfrmCompose::cRecipientChooser chooser;
    return chooser;
}

}  // namespace

void TfrmCompose::SetRecipientChooser(cRecipientChooser chooser) { Chooser() = std::move(chooser); }

// Makes the label look like a link. Installing this window as the event filter on both widgets
// routes clicks on the label and key releases in the field to eventFilter.
void TfrmCompose::SetupAddressField(QLabel* label, QLineEdit* field)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(p);
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    field->installEventFilter(this);
}

// Each accepted key release restarts tmrComplete, so a pending completion waits until typing
// pauses. Keys that delete, move the caret or are modifiers only stop the timer, so erasing text
// never brings the suggestion back. While auto-complete is unchecked, the timer stays stopped.
void TfrmCompose::AddressKeyReleased(QKeyEvent* event)
{
    tmrComplete.stop();
    if (!Action("mnuTools_AutoComplete")->isChecked()) return;
    switch (event->key()) {
    case Qt::Key_Backspace: case Qt::Key_Clear: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Shift:
    case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_CapsLock: case Qt::Key_Home: case Qt::Key_Left:
    case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Delete: case Qt::Key_Meta:
        return;
    default:
        tmrComplete.start();
    }
}

void TfrmCompose::CompleteFocusedAddress()
{
    tmrComplete.stop();
    auto* field = qobject_cast<QLineEdit*>(focusWidget());
    // Completion applies only to the To, CC and BCC fields. Focus anywhere else, including a
    // non-QLineEdit, ends it here.
    if (field != edtTo && field != edtCC && field != edtBCC) return;
    cCompletion c;
    if (!CompleteAddress(field->text().toStdString(), autoComplete_, c)) return;
    const QString text = Q(c.Text);
    // SelectionStart counts UTF-8 bytes. Converting that prefix gives the same point in QString
    // units: for "Zoë…" with SelectionStart 4, the prefix "Zoë" gives 3.
    const int start = Q(c.Text.substr(0, c.SelectionStart)).size();
    field->setText(text);
    // A negative length selects backwards from the end, so the suggested tail stays selected and
    // the next typed key replaces it. For example, typing "jo" with completion "john@x" and start
    // 2 gives setSelection(6, -4), which selects "hn@x".
    field->setSelection((int)text.size(), start - (int)text.size());
}

// Returns false when the chooser is cancelled. In that case recipients is left as it was.
bool PickRecipients(QWidget* parent, QString& recipients)
{
    if (Chooser()) return Chooser()(parent, recipients);
    std::string chosen;
    if (!ChooseRecipients(parent, recipients.toStdString(), chosen)) return false;
    recipients = Q(chosen);
    return true;
}

// The field may be null, as it is for the Address book command. The chooser then opens with no
// recipients and its result is dropped.
void TfrmCompose::ChooseRecipientsFor(QLineEdit* field)
{
    QString text = field ? field->text() : QString();
    if (PickRecipients(this, text) && field) field->setText(text);
}

// Contacts of the main group go at the top level, and every other group gets a submenu. The action
// lambdas copy field, file and name because the loop variables end before a choice is made. A
// contact with no e-mail adds nothing; otherwise its address is appended after a comma.
void TfrmCompose::ShowContactMenu(QLineEdit* field, const QPoint& globalPos)
{
    QMenu menu(this);
    auto addContacts = [&](QMenu* m, const std::string& file) {
        for (const auto& name : ContactNames(file, true))
            m->addAction(Q(name), this, [field, file, name] {
                cContact c;
                ReadContactFromFile(file, name, true, c);
                if (c.Email.empty()) return;
                QString t = field->text();
                field->setText(t.isEmpty() ? Q(c.Email) : t + "," + Q(c.Email));
            });
    };
    addContacts(&menu, GroupFile(kMainGroup));
    for (const auto& g : ListGroups())
        if (g != kMainGroup) addContacts(menu.addMenu(Q(g)), GroupFile(g));
    menu.exec(globalPos);
}

// Any mouse press on a recipient label is consumed; only the left and right buttons do something.
// Key releases in the fields feed completion but still pass on. Every key press refreshes the lock
// indicators. Insert in the editor and Delete in the attachment list are consumed only when
// pressed with no modifier.
bool TfrmCompose::eventFilter(QObject* watched, QEvent* event)
{
    auto fieldOf = [this](QObject* label) -> QLineEdit* {
        if (label == lblTo) return edtTo;
        if (label == lblCC) return edtCC;
        if (label == lblBCC) return edtBCC;
        return nullptr;
    };
    if (event->type() == QEvent::MouseButtonPress) {
        if (QLineEdit* field = fieldOf(watched)) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) ChooseRecipientsFor(field);
            else if (me->button() == Qt::RightButton) ShowContactMenu(field, me->globalPosition().toPoint());
            return true;
        }
    }
    if (event->type() == QEvent::KeyRelease && (watched == edtTo || watched == edtCC || watched == edtBCC))
        AddressKeyReleased(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        UpdateLockIndicators();
        if (watched == RichEdit && ke->key() == Qt::Key_Insert && ke->modifiers() == Qt::NoModifier) {
            overwrite_ = !overwrite_;
            RichEdit->setOverwriteMode(overwrite_);
            statusBar_->SetPanelText(statusBar_->GetPanel(2), overwrite_ ? "~~n ~~bOVR" : "~~n OVR");
            return true;
        }
        if (watched == lstAttachments && ke->key() == Qt::Key_Delete && ke->modifiers() == Qt::NoModifier) {
            RemoveSelectedAttachments();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
