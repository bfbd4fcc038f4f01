#include "ui/MessageFrame.h"

#include "message/TextToHtml.h"

#include <QTextBrowser>
#include <QVBoxLayout>

TfraMessage::TfraMessage(QWidget* parent) : QWidget(parent) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    body_ = new QTextBrowser(this);
    body_->setOpenLinks(false);
    lay->addWidget(body_);
}

void TfraMessage::ShowMessage(const cMessage& full) {
    std::string html;
    for (const auto& l : BodyToHtmlWithSettings(full)) html += l + "\n";
    body_->setHtml(QString::fromLatin1(html.data(), (qsizetype)html.size()));
}

void TfraMessage::Clear() { body_->clear(); }

void TfraMessage::ReloadSettings() {}
