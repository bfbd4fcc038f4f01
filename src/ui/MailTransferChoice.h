#pragma once
// Where an mbox/Maildir import reads from and an export writes to: the
// person picks the kind, then the file or folder in the usual dialogs.
// Tests replace the choice with a scripted one.

#include <QString>

#include <functional>

class QWidget;

struct cTransferChoice {
    bool Maildir = false;
    QString Path;
};

// false when the person cancelled.
bool ChooseImportSource(QWidget* parent, cTransferChoice& choice);
bool ChooseExportTarget(QWidget* parent, const QString& mailboxCaption, cTransferChoice& choice);

// For tests: answers both questions instead of the dialogs (empty: the dialogs).
void SetTransferChoiceForTests(std::function<bool(bool exporting, cTransferChoice&)> choose);
