#pragma once
// The one-line prompt dialog: caption, bold title, description and an entry
// (masked for passwords). OK is enabled only while the entry, trimmed, is not
// empty.

#include "context/UserInterface.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmGenericPromptDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGenericPromptDialog(const cPromptRequest& request, QWidget* parent = nullptr);
    QString Value() const;
    QLineEdit* Edit() const { return edtValue; }
    QPushButton* OkButton() const { return btnOK; }

private:
    QLineEdit* edtValue;
    QPushButton* btnOK;
};
