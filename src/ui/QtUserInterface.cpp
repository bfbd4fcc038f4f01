/*
 * Shows the core's message boxes, questions, prompts and confirmation dialogs with Qt widgets, and
 * provides the main-thread runner. Every cQtUserInterface method wraps its dialog in InMain. A
 * call from any thread therefore builds and runs the modal dialog on the application thread and
 * hands back its result, while a call already on that thread runs directly. Each dialog is a stack
 * object parented to the active window and destroyed when its lambda returns, so every result and
 * out-parameter is read before then. cQtMainThread::Run waits the same way; Post queues work
 * without waiting and swallows any exception it throws.
 */
#include "ui/QtUserInterface.h"

#include "ui/CertificateDialog.h"
#include "ui/Persistence.h"

#include "ui/DefaultClientPrompt.h"
#include "ui/GenericPromptDialog.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {

// Maps the core's icon kinds onto Qt message box icons: eIcon::Error becomes Critical, and any
// value not listed gets no icon.
QMessageBox::Icon ToQt(eIcon icon)
{
    switch (icon) {
    case eIcon::Information: return QMessageBox::Information;
    case eIcon::Warning: return QMessageBox::Warning;
    case eIcon::Error: return QMessageBox::Critical;
    case eIcon::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs fn on the thread that owns qApp and returns its result. On that thread fn is called
// directly. From any other thread fn is queued to qApp and this call blocks until it has run,
// which is why the lambda may capture result and fn by reference. The return type must be
// default-constructible and assignable, because result exists before fn runs.
template <typename F>
auto InMain(F fn) -> decltype(fn())
{
    if (QThread::currentThread() == qApp->thread()) return fn();
    decltype(fn()) result{};
    QMetaObject::invokeMethod(qApp, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

void cQtUserInterface::ShowMessage(const std::string& text, const std::string& title, eIcon icon)
{
    InMain([&] {
        // An empty title falls back to the application's fixed caption. With no active window the
        // box has no parent and is top-level.
        QMessageBox box(ToQt(icon), title.empty() ? QString("Quillmoor") : Q(title), QString(), QMessageBox::Ok,
                        QApplication::activeWindow());
        // Texts often quote a subject, a file name or a server's words.
        box.setTextFormat(Qt::PlainText);
        box.setText(Q(text));
        box.exec();
        // Returns a dummy int because InMain declares a variable of fn's return type, which void
        // could not be.
        return 0;
    });
}

eAnswer cQtUserInterface::Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon icon)
{
    return InMain([&] {
        QMessageBox::StandardButtons b;
        switch (buttons) {
        case eButtons::Ok: b = QMessageBox::Ok; break;
        case eButtons::OkCancel: b = QMessageBox::Ok | QMessageBox::Cancel; break;
        case eButtons::YesNo: b = QMessageBox::Yes | QMessageBox::No; break;
        case eButtons::YesNoCancel: b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        }
        QMessageBox box(ToQt(icon), title.empty() ? QString("Quillmoor") : Q(title), QString(), b,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setText(Q(text));
        // A warning that asks yes or no defaults to No, so pressing Enter does not confirm it.
        if (icon == eIcon::Warning && (buttons == eButtons::YesNo || buttons == eButtons::YesNoCancel))
            box.setDefaultButton(QMessageBox::No);
        // Any result other than Ok, Yes or No, Cancel included, is reported as Cancel.
        switch (box.exec()) {
        case QMessageBox::Ok: return eAnswer::Ok;
        case QMessageBox::Yes: return eAnswer::Yes;
        case QMessageBox::No: return eAnswer::No;
        default: return eAnswer::Cancel;
        }
    });
}

bool cQtUserInterface::Prompt(const cPromptRequest& request, std::string& value)
{
    return InMain([&] {
        TfrmGenericPromptDialog dlg(request, QApplication::activeWindow());
        // value is written only when the person accepts; on cancel the caller's string keeps what
        // it held.
        if (dlg.exec() != QDialog::Accepted) return false;
        value = dlg.Value().toStdString();
        return true;
    });
}

bool cQtUserInterface::AskDefaultClient(bool& dontAskAgain)
{
    return InMain([&] {
        TfrmDefaultClientPrompt dlg(QApplication::activeWindow());
        bool yes = dlg.exec() == QDialog::Accepted;
        // Written whether the dialog was accepted or not, so a declined prompt can still be
        // silenced.
        dontAskAgain = dlg.DontAskAgain();
        return yes;
    });
}

bool cQtUserInterface::AskDeleteAttachments(cDeleteAttachmentsRequest& request)
{
    return InMain([&] {
        QDialog dlg(QApplication::activeWindow());
        dlg.setWindowTitle("Delete attachments");
        auto* layout = new QVBoxLayout(&dlg);
        layout->addWidget(PlainLabel("The message you are now erasing contains attachments. Please select which ones "
                                     "do you want to erase:"));
        // request.Date counts days from 30 December 1899, with the fraction giving the time of
        // day. For example, 1.5 becomes 31 December 1899 at 12:00, after scaling to milliseconds.
        QDateTime when = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs((qint64)(request.Date * 86400000.0));
        // The sender and subject are the message's own words: plain text only.
        layout->addWidget(PlainLabel("From: " + Q(request.FromName)));
        layout->addWidget(PlainLabel("Subject: " + Q(request.Subject)));
        layout->addWidget(PlainLabel("Date: " + QLocale::system().toString(when, QLocale::ShortFormat)));
        auto* list = new QListWidget;
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        QFileIconProvider icons;
        // One row per path, showing the icon the platform gives that file. Preselection comes from
        // Selected at the same index; a missing entry leaves the row unselected.
        for (size_t i = 0; i < request.Paths.size(); ++i) {
            auto* item = new QListWidgetItem(icons.icon(QFileInfo(Q(request.Paths[i]))), Q(request.Paths[i]), list);
            item->setSelected(i < request.Selected.size() && request.Selected[i]);
        }
        layout->addWidget(list);
        auto* automatic = new QCheckBox("Automatically delete attachments next time");
        layout->addWidget(automatic);
        auto* buttons = new QDialogButtonBox;
        QPushButton* proceed = buttons->addButton("&Proceed", QDialogButtonBox::AcceptRole);
        buttons->addButton("&Keep all", QDialogButtonBox::RejectRole);
        proceed->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        layout->addWidget(buttons);
        dlg.setObjectName("frmDeleteAttachs");
        // The object name and key tie the dialog to its saved geometry. It is saved again after
        // exec so that a resize is kept whichever button closed the dialog.
        LoadPlacement(&dlg, "DeleteAttachsWnd", true);
        bool ok = dlg.exec() == QDialog::Accepted;
        SavePlacement(&dlg, "DeleteAttachsWnd", true);
        // Selected is rebuilt to exactly one entry per path and filled from the list even when the
        // dialog was rejected; AutoDelete is likewise always set. Only the return value tells
        // whether the person chose Proceed.
        request.Selected.assign(request.Paths.size(), false);
        for (int i = 0; i < list->count() && i < (int)request.Paths.size(); ++i)
            request.Selected[(size_t)i] = list->item(i)->isSelected();
        request.AutoDelete = automatic->isChecked();
        return ok;
    });
}

bool cQtUserInterface::AskEmptyTrash(const std::string& text, bool& dontAskAgain)
{
    return InMain([&] {
        // NoButton here because the Yes and No buttons are added below with their own captions and
        // roles.
        QMessageBox box(QMessageBox::Warning, "Empty trash", QString(), QMessageBox::NoButton,
                        QApplication::activeWindow());
        box.setText("<b>Empty Trash</b>");
        // Escaped because the main text is markup, so the caller's characters must show as written
        // rather than as tags.
        box.setInformativeText(Q(text).toHtmlEscaped());
        QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
        QPushButton* no = box.addButton("&No", QMessageBox::NoRole);
        // Nothing is erased by pressing Enter.
        box.setDefaultButton(no);
        // Escape and closing the window also count as No.
        box.setEscapeButton(no);
        auto* check = new QCheckBox("&Do not ask me again");
        // The message box takes ownership of the check box, which is still alive when read after
        // exec.
        box.setCheckBox(check);
        box.exec();
        // Set whatever the answer, as in AskDefaultClient.
        dontAskAgain = check->isChecked();
        return box.clickedButton() == yes;
    });
}

bool cQtUserInterface::AskTrustCertificate(const cCertificateQuestion& question)
{
    return InMain([&] {
        TfrmCertificate dlg(question, QApplication::activeWindow());
        // Only Accepted from the certificate dialog is reported as trust; any other way of closing
        // it is a refusal.
        return dlg.exec() == QDialog::Accepted;
    });
}

void cQtMainThread::Run(const std::function<void()>& fn)
{
    // Uses the same thread test as InMain. fn is captured by reference, which holds only because
    // the queued call blocks until it has run.
    if (QThread::currentThread() == qApp->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(qApp, [&] { fn(); }, Qt::BlockingQueuedConnection);
}

// promptly is ignored. fn is moved into the wrapper so it outlives this call when queued, and any
// exception is caught and dropped instead of reaching Qt's event loop. On the main thread, fn runs
// at once, before Post returns and ahead of events already pending.
void cQtMainThread::Post(std::function<void()> fn, bool)
{
    // Posted events wake the event loop anyway: every step is prompt here.
    auto guarded = [fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
        }
    };
    if (QThread::currentThread() == qApp->thread()) {
        guarded();
        return;
    }
    QMetaObject::invokeMethod(qApp, std::move(guarded), Qt::QueuedConnection);
}
