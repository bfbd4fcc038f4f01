/*
 * Implements `cDesktopServices` with Qt. `PlaySoundFile` and `OpenWithSystem` hand their work to
 * this object's thread through `invokeMethod`. That runs at once when called on that thread, and
 * is queued from another thread. `StartProgram` runs on the caller's thread and does not wait for
 * the program.
 */
#include "ui/QtDesktopServices.h"

#include "context/UserInterface.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QSoundEffect>
#include <QUrl>

void cQtDesktopServices::PlaySoundFile(const std::string& path)
{
    QString p = QString::fromStdString(path);
    QMetaObject::invokeMethod(this, [this, p] {
        if (!QFileInfo::exists(p)) return;  // a missing file plays nothing
        // One `QSoundEffect` is created on first use and reused; each call replaces its source.
        if (!effect_) effect_ = new QSoundEffect(this);
        effect_->setSource(QUrl::fromLocalFile(p));
        effect_->play();
    });
}

void cQtDesktopServices::OpenWithSystem(const std::string& target)
{
    QString t = QString::fromStdString(target);
    QMetaObject::invokeMethod(this, [t] {
        // An existing path becomes a file URL; anything else is parsed as a URL.
        QUrl url = QFileInfo::exists(t) ? QUrl::fromLocalFile(t) : QUrl(t);
        if (QDesktopServices::openUrl(url)) return;
        // Without the desktop's opener (xdg-open) nothing would happen at
        // all; say so rather than leave the click unanswered.
        UI().ShowMessage("Could not open '" + t.toStdString() +
                             "': the desktop has no program for it, or its opener (xdg-open, from the "
                             "xdg-utils package) is not installed.",
                         "Error", eIcon::Error);
    });
}

bool cQtDesktopServices::StartProgram(const std::string& program, const std::vector<std::string>& args)
{
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    // The result is whether the process started, not how it ended.
    return QProcess::startDetached(QString::fromStdString(program), list);
}
