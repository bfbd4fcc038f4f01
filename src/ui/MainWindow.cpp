#include "ui/MainWindow.h"

#include "app/AppContext.h"
#include "app/Startup.h"
#include "platform/InstanceChannel.h"
#include "ui/Persistence.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmMain");
    setWindowTitle("Quillmoor");
    resize(900, 640);
    auto* placeholder = new QLabel(tr("Quillmoor"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    LoadPlacement(this, "MainWindow", false);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::OpenNewMessage(const cStartupRequest& request)
{
    emit NewMessageRequested(QString::fromStdString(request.RequestAddress), QString::fromStdString(request.RequestSubject),
                             QString::fromStdString(request.RequestAttachment));
    QString text = tr("The composition window is not available yet.");
    if (!request.RequestAddress.empty()) text += "\nTo: " + QString::fromStdString(request.RequestAddress);
    if (!request.RequestAttachment.empty()) text += "\nAttachment: " + QString::fromStdString(request.RequestAttachment);
    auto* box = new QMessageBox(QMessageBox::Information, "Quillmoor", text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfrmMain::HandleInstanceLine(const QString& line)
{
    if (line == kNewMessageLine) {
        BringToFront();
        OpenNewMessage(TakeHandOffFile(App().Loc.TempInfoFile));
    } else if (line == kActivateLine) {
        BringToFront();
    }
}

void TfrmMain::BringToFront()
{
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    SavePlacement(this, "MainWindow", false);
    event->accept();
}
