#pragma once
// The signature list ("Manage signatures") and the signature editor
// ("Create/Edit signature"). The steps themselves (adding, renaming with the
// default following, deleting) live in people/Signatures; these windows only
// collect the names and the text.

#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The editor. OK is enabled only while both the name and the text hold
// something; with checkDuplicate an existing name (any letter case) is
// refused and the window stays open on the name field.
class TfrmSignature : public QDialog {
    Q_OBJECT
public:
    TfrmSignature(bool checkDuplicate, QWidget* parent = nullptr);
    ~TfrmSignature() override;
    void SetSignature(const QString& name, const QStringList& lines);
    QString Name() const;
    QStringList Lines() const;

    QLineEdit* edtName;
    QPlainTextEdit* memSignature;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void accept() override;

private:
    void UpdateOK();
    bool checkDuplicate_;
};

// The list of signatures; the default one carries its own picture.
class TfrmSignatures : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSignatures(QWidget* parent = nullptr);
    // Rows are the signature names in file order; the default's row has
    // DefaultRole set.
    static constexpr int DefaultRole = Qt::UserRole + 1;

    void AddClick();
    void PropertiesClick();
    void DeleteClick();
    void SetDefaultClick();
    // Reloads the list, selecting the named row (the first when absent).
    void Refresh(const QString& select = {});
    // The editor while it is open (tests fill and close it).
    TfrmSignature* Editor() const { return editor_; }

    QListWidget* lstSignatures;
    QPushButton* btnAdd;
    QPushButton* btnProperties;
    QPushButton* btnDelete;
    QPushButton* btnClose;
    QMenu* popSignatures;

private:
    void UpdateButtons();
    void ItemRenamed(QListWidgetItem* item);
    bool RunEditor(TfrmSignature& editor);
    TfrmSignature* editor_ = nullptr;
    bool filling_ = false;
};

// What the main window's "Manage signatures" and the composition window's
// signature menu open: the list, modal.
void ShowManageSignatures(QWidget* parent);
