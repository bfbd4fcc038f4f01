/*
 * Turns a requested change of a data folder into dialogs. ConfirmLocationChange asks
 * PlanLocationChange what kind of change it is. It then accepts it silently, refuses it, asks
 * about a plain switch, or offers to move the data. Ask builds every message box, with plain-text
 * paths and an escape button; Tell is its form with a single Ok button. A move runs
 * CopyLocationTree under a modal progress dialog, and the old folder's removal is recorded in the
 * options only after that copy succeeds.
 */
#include "ui/LocationChange.h"

#include "app/LocationMove.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Quotes a path for the message texts after passing it through ExcludeTrailingSlash, so every
// dialog shows folder names the same way.
QString Folder(const std::string& path) { return "\"" + Q(ExcludeTrailingSlash(path)) + "\""; }

// Shows a modal box titled "Data folder" and returns the standard button that closed it. yesText
// and noText relabel Yes and No only when that button is in the box and the text is not empty, so
// callers that leave them out keep Qt's captions.
QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& details,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def,
                                const QString& yesText = {}, const QString& noText = {})
{
    QMessageBox box(icon, "Data folder", QString(), buttons, parent);
    if (QAbstractButton* b = box.button(QMessageBox::Yes); b && !yesText.isEmpty()) b->setText(yesText);
    if (QAbstractButton* b = box.button(QMessageBox::No); b && !noText.isEmpty()) b->setText(noText);
    box.setTextFormat(Qt::PlainText);  // paths may hold anything
    box.setText(text);
    box.setInformativeText(details);
    box.setDefaultButton(def);
    // Escape answers Cancel where the box has one, else No; with Tell's Ok-only box neither exists
    // and a null button is passed, which leaves the choice to Qt.
    if (QAbstractButton* b = box.button(QMessageBox::Cancel)) box.setEscapeButton(b);
    else box.setEscapeButton(box.button(QMessageBox::No));
    // exec() of a box built from standard buttons returns the value of the clicked one, so the
    // cast gives Yes, No, Cancel or Ok.
    return (QMessageBox::StandardButton)box.exec();
}

void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& details)
{
    Ask(parent, icon, text, details, QMessageBox::Ok, QMessageBox::Ok);
}

// Copies and checks under a progress dialog; the dialog's Cancel stops the
// copy, which then takes back what it made.
cMoveResult MoveWithProgress(QWidget* parent, const cLocationPlan& plan, const std::string& key)
{
    QProgressDialog progress(parent);
    progress.setWindowTitle("Data folder");
    progress.setLabelText("Copying the " + Q(key) + " folder to " + Folder(plan.NewFolder) + "...");
    // A range of 1000 lets the bar move in tenths of a percent, whatever the number of bytes
    // involved.
    progress.setRange(0, 1000);
    progress.setMinimumDuration(0);
    // Neither auto-close nor auto-reset: reaching 1000 at the end of the check must not hide or
    // rewind the dialog before the close() below.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Application-modal, because processEvents in the callback would otherwise let the person use
    // other windows, including the options, while the copy runs.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumWidth(420);
    progress.show();
    // Set once, so the label switches to the checking text only the first time progress passes the
    // halfway mark.
    bool checking = false;
    cMoveResult r = CopyLocationTree(plan.OldFolder, plan.NewFolder, [&](int64_t done, int64_t total) {
        // The first half of the total is the copy, the second the check.
        if (!checking && total > 0 && done * 2 > total) {
            checking = true;
            progress.setLabelText("Checking the copy in " + Folder(plan.NewFolder) + "...");
        }
        // Per-mille of the total, computed in 64 bits before the division: done 300 of total 1200
        // gives 250; a zero total leaves the bar at 0.
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
        // The copy runs on this thread, so events are pumped here for the dialog to repaint and
        // for a Cancel click to register.
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    return r;
}

// The new folder is made now: start-up would create only its last level.
bool CreateFolder(QWidget* parent, const cLocationPlan& plan)
{
    // An empty string means the folder was made; anything else is the reason shown to the person.
    const std::string error = CreateNewLocationFolder(plan);
    if (error.empty()) return true;
    Tell(parent, QMessageBox::Warning, "The folder cannot be used.", Q(error) + ".");
    return false;
}

}  // namespace

bool ConfirmLocationChange(QWidget* parent, const std::string& key, const std::string& oldPath, const std::string& newPath)
{
    // The plan decides which dialog, if any, appears; OldFolder, NewFolder, Files, Bytes, Note and
    // Problem all come from it.
    const cLocationPlan plan = PlanLocationChange(key, oldPath, newPath);
    switch (plan.Action) {
    case eLocationChange::Unchanged:
        // Nothing to do: the caller may store the path, and no folder is created.
        return true;
    case eLocationChange::Switch:
        return CreateFolder(parent, plan);
    case eLocationChange::Refuse:
        Tell(parent, QMessageBox::Warning, "The " + Q(key) + " folder cannot be changed.", Q(plan.Problem));
        return false;
    case eLocationChange::ConfirmSwitch:
        // No is the default; because of &&, the folder is created only after a Yes, and a failed
        // creation also returns false.
        return Ask(parent, QMessageBox::Warning, "Use " + Folder(plan.NewFolder) + " as the " + Q(key) + " folder?",
                   Q(plan.Note) + " What is in " + Folder(plan.OldFolder) +
                       " stays there and is no longer shown. The change takes effect after a restart.",
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes &&
               CreateFolder(parent, plan);
    // Only this case falls through to the move question below.
    case eLocationChange::OfferMove:
        break;
    }

    // For example "12 file(s), " followed by FormatByteSize of the byte count.
    const QString what = QString::number(plan.Files) + " file(s), " + Q(FormatByteSize(plan.Bytes));
    // Three answers: Yes moves, No switches without moving, and Cancel or Escape keeps the old
    // setting; No is the default button.
    const auto answer = Ask(
        parent, QMessageBox::Question, "Move the data of the " + Q(key) + " folder to " + Folder(plan.NewFolder) + "?",
        "The new folder is empty; " + Folder(plan.OldFolder) + " holds " + what +
            ".\n\nMoving copies everything there and checks the copy; the old folder is removed at the next "
            "start, once its copy has been checked again. Without moving, the new folder is used as it is and "
            "the data stays in the old one.",
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, "&Move the data",
        "&Don't move");
    if (answer == QMessageBox::No) return CreateFolder(parent, plan);
    // Cancel, Escape or any other result keeps the setting unchanged.
    if (answer != QMessageBox::Yes) return false;

    const cMoveResult r = MoveWithProgress(parent, plan, key);
    if (r.Cancelled) {
        Tell(parent, QMessageBox::Information, "The move was cancelled.",
             "Nothing was changed: the partial copy was removed and the " + Q(key) + " folder stays " +
                 Folder(plan.OldFolder) + ".");
        return false;
    }
    if (!r.Ok) {
        Tell(parent, QMessageBox::Critical, "The data could not be moved.",
             Q(r.Error) + ".\n\nNothing was changed: the partial copy was removed and the " + Q(key) +
                 " folder stays " + Folder(plan.OldFolder) + ".");
        return false;
    }
    // The removal is recorded only after a complete, checked copy. If the options file cannot be
    // written, false keeps the old path even though the copy now exists in the new folder.
    if (!RecordPendingRemoval(*App().Options, key, plan.OldFolder, plan.NewFolder)) {
        Tell(parent, QMessageBox::Critical, "The options file could not be written.",
             "The copy in " + Folder(plan.NewFolder) + " is complete, but the " + Q(key) + " folder stays " +
                 Folder(plan.OldFolder) + ".");
        return false;
    }
    Tell(parent, QMessageBox::Information, "The data was copied to " + Folder(plan.NewFolder) + " and checked.",
         "Quillmoor uses the new folder after a restart. The old folder " + Folder(plan.OldFolder) +
             " is removed at the next start, once its copy has been checked again.");
    // Success: the caller stores the new path, and the restart does the rest.
    return true;
}
