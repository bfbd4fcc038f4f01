/*
 * Builds a frameless about dialog: a white bordered face holding a blue header, the product name,
 * version, a home-page link, an icon beside a verse, and the System Info and OK buttons. Without a
 * title bar, the press and move handlers move the window themselves by keeping the offset between
 * the pointer and the frame's top-left corner. System Info opens a second modal dialog with the
 * text from BuildSystemInfoText. ShowAboutBox runs the whole box modally on the stack.
 */
#include "ui/AboutBox.h"

#include "app/DesktopIntegration.h"
#include "app/SystemInfo.h"
#include "ui/IconTheme.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("frmAbout");
    setWindowTitle("About Quillmoor...");
    auto* face = new QFrame(this);
    face->setObjectName("pnlFace");
    face->setFrameShape(QFrame::Box);
    face->setStyleSheet("#pnlFace { background: white; border: 1px solid #8a8a8a; }");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(face);

    auto* header = new QFrame(face);
    header->setObjectName("pnlHeader");
    // This QLabel rule cascades on purpose: every label inside the header gets white text to show
    // on the blue background.
    header->setStyleSheet("#pnlHeader { background: #2f5d8a; } QLabel { color: white; }");
    auto* hl = new QHBoxLayout(header);
    auto* picture = new QLabel(header);
    picture->setPixmap(AppIcon().pixmap(48, 48));
    auto* heading = new QLabel("About Quillmoor...", header);
    QFont hf = heading->font();
    // Scaling the platform font's own size keeps the heading relative to it. For example, 10 pt
    // becomes 13 pt.
    hf.setPointSizeF(hf.pointSizeF() * 1.3);
    heading->setFont(hf);
    hl->addWidget(picture);
    hl->addWidget(heading, 1);

    auto* name = new QLabel(kProductName, face);
    QFont nf = name->font();
    nf.setPointSizeF(nf.pointSizeF() * 2);
    nf.setBold(true);
    name->setFont(nf);
    auto* version = new QLabel(QString(kVersionText), face);
    version->setObjectName("lblVersion");
    auto* link = new QLabel(QString("<a href=\"%1\">%1</a>").arg(kHomePage), face);
    link->setObjectName("lblHomePage");
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The link is opened through OpenLink because QLabel only emits linkActivated here; it does
    // not open external links itself.
    connect(link, &QLabel::linkActivated, this, [](const QString& url) { OpenLink(url.toStdString()); });
    auto* small = new QLabel(face);
    small->setPixmap(ThemeIcon({"mail-send-receive", "mail-message", "internet-mail"}).pixmap(24, 24));
    auto* verse = new QLabel(
        "\"The Lord is good to all, and His mercies are over all His works.\" (Psalms 145:9)", face);
    verse->setWordWrap(true);
    QFont vf = verse->font();
    vf.setItalic(true);
    verse->setFont(vf);

    auto* btnOK = new QPushButton("&OK", face);
    btnOK->setDefault(true);
    auto* btnSysInfo = new QPushButton("&System Info", face);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSysInfo, &QPushButton::clicked, this, [this] { SystemInfoClick(); });

    auto* fl = new QVBoxLayout(face);
    fl->setContentsMargins(0, 0, 0, 12);
    fl->addWidget(header);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(18, 12, 18, 0);
    body->addWidget(name);
    body->addWidget(version);
    body->addWidget(link);
    auto* vr = new QHBoxLayout;
    vr->addWidget(small, 0, Qt::AlignTop);
    vr->addWidget(verse, 1);
    body->addSpacing(8);
    body->addLayout(vr);
    body->addSpacing(8);
    auto* br = new QHBoxLayout;
    br->addStretch(1);
    br->addWidget(btnSysInfo);
    br->addWidget(btnOK);
    body->addLayout(br);
    fl->addLayout(body);
    setMinimumWidth(420);
}

void TfrmAbout::SystemInfoClick()
{
    // No system information program is looked for here: the facts it would
    // show are at hand, so they are shown directly.
    QDialog box(this);
    box.setWindowTitle("System Info");
    auto* text = new QPlainTextEdit(&box);
    text->setReadOnly(true);
    std::string info = BuildSystemInfoText();
    text->setPlainText(QString::fromStdString(info).replace("\r\n", "\n").trimmed());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto* l = new QVBoxLayout(&box);
    l->addWidget(text);
    l->addWidget(buttons);
    box.resize(560, 380);
    box.exec();
}

void TfrmAbout::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        // The offset is the pointer's distance from the window's top-left corner. With the window
        // at (100,100) and a press at (130,110), it is (30,10).
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(e);
}

void TfrmAbout::mouseMoveEvent(QMouseEvent* e)
{
    // Subtracting the offset keeps the same point of the dialog under the pointer: a move to
    // (200,150) puts the window at (170,140). The button test stops moving once the left button is
    // no longer held.
    if (dragging_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(e);
}

void ShowAboutBox(QWidget* parent)
{
    TfrmAbout box(parent);
    box.exec();
}
