#pragma once
// "Quillmoor is currently not your default Mail Client..." with its
// "&Dont ask me this again" check box.

#include <QDialog>

class QCheckBox;

class TfrmDefaultClientPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDefaultClientPrompt(QWidget* parent = nullptr);
    bool DontAskAgain() const;

private:
    QCheckBox* chkDontAsk;
};
