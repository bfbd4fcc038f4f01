/*
 * Lets the person choose where mail is imported from or exported to. Each entry point first hands
 * the request to gChoiceForTests when one is set, passing true for an export, and returns its
 * answer without showing any dialog. Otherwise AskKind chooses between mbox and Maildir, and then
 * a folder or file dialog supplies the path. An empty path counts as a cancel.
 */
#include "ui/MailTransferChoice.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Empty unless a test installed a hook; installing an empty function brings the dialogs back.
std::function<bool(bool, cTransferChoice&)> gChoiceForTests;

// mbox file or Maildir folder; false when cancelled.
bool AskKind(QWidget* parent, const QString& title, const QString& text, bool& maildir)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, parent);
    QPushButton* mbox = box.addButton("&mbox file...", QMessageBox::AcceptRole);
    QPushButton* md = box.addButton("Mail&dir folder...", QMessageBox::AcceptRole);
    box.setDefaultButton(mbox);
    box.exec();
    // Cancel, Escape or closing the box clicks neither kind button, so maildir is left as it was
    // and false is returned.
    if (box.clickedButton() != mbox && box.clickedButton() != md) return false;
    maildir = box.clickedButton() == md;
    return true;
}

}  // namespace

void SetTransferChoiceForTests(std::function<bool(bool exporting, cTransferChoice&)> choose)
{
    gChoiceForTests = std::move(choose);
}

bool ChooseImportSource(QWidget* parent, cTransferChoice& choice)
{
    if (gChoiceForTests) return gChoiceForTests(false, choice);
    if (!AskKind(parent, "Import mail", "Import messages from an mbox file or from a Maildir folder?", choice.Maildir))
        return false;
    // A Maildir is picked as a folder; an mbox file is opened, and its filter also matches a file
    // named plainly mbox.
    choice.Path = choice.Maildir
                      ? QFileDialog::getExistingDirectory(parent, "Maildir folder to import", QDir::homePath())
                      : QFileDialog::getOpenFileName(parent, "mbox file to import", QDir::homePath(),
                                                     "mbox files (*.mbox *.mbx mbox);;All files (*)");
    // The dialogs return an empty path on cancel; choice.Maildir has already been set even then.
    return !choice.Path.isEmpty();
}

bool ChooseExportTarget(QWidget* parent, const QString& mailboxCaption, cTransferChoice& choice)
{
    if (gChoiceForTests) return gChoiceForTests(true, choice);
    if (!AskKind(parent, "Export mail", "Export '" + mailboxCaption + "' to an mbox file or to a Maildir folder?",
                 choice.Maildir))
        return false;
    choice.Path = choice.Maildir
                      ? QFileDialog::getExistingDirectory(parent, "Maildir folder to write into", QDir::homePath())
                      : QFileDialog::getSaveFileName(parent, "New mbox file",
                                                     QDir::home().filePath(mailboxCaption + ".mbox"),
                                                     "mbox files (*.mbox);;All files (*)", nullptr,
                                                     QFileDialog::DontConfirmOverwrite);
    return !choice.Path.isEmpty();
}
