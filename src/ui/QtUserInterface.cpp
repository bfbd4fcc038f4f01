#include "ui/QtUserInterface.h"

#include "ui/DefaultClientPrompt.h"
#include "ui/GenericPromptDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {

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
        QMessageBox box(ToQt(icon), title.empty() ? QString("Quillmoor") : Q(title), Q(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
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
        QMessageBox box(ToQt(icon), title.empty() ? QString("Quillmoor") : Q(title), Q(text), b, QApplication::activeWindow());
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
        dontAskAgain = dlg.DontAskAgain();
        return yes;
    });
}

void cQtMainThread::Run(const std::function<void()>& fn)
{
    if (QThread::currentThread() == qApp->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(qApp, [&] { fn(); }, Qt::BlockingQueuedConnection);
}
