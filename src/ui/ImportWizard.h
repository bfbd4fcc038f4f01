#pragma once
// The import wizard's window (its pages come with the import work).

#include <QDialog>

class TfrmImport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImport(QWidget* parent = nullptr);
};
