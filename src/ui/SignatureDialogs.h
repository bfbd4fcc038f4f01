#pragma once
// The signature windows: TfrmSignatures ("Manage signatures"), the list of
// the signatures with the default one marked, and TfrmSignature
// ("Create/Edit signature"), the editor of one signature's name and text.
// The steps themselves (add, edit, rename, delete, default) are the
// signature store's; these windows only ask and show.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;

class TfrmSignature : public QDialog {
    Q_OBJECT
public:
    // checkDuplicate: a new signature, whose name must not be in use yet.
    TfrmSignature(const QString& name, const std::vector<std::string>& lines, bool checkDuplicate,
                  QWidget* parent = nullptr);
    ~TfrmSignature() override;
    std::string SignatureName() const;
    std::vector<std::string> Lines() const;

    void accept() override;

    QLineEdit* edtName = nullptr;
    QPlainTextEdit* memSignature = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void UpdateOk();
    bool checkDuplicate_;
};

class TfrmSignatures : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSignatures(QWidget* parent = nullptr);

    // Reads the list again; selects name (the first row when not found).
    void Refresh(const QString& name = {});
    QString SelectedName() const;

    void AddClick();
    void PropertiesClick();
    void DeleteClick();
    void SetDefaultClick();

    // Opens the editor modally; replaced by tests. True when OK was pressed.
    std::function<bool(TfrmSignature& editor)> RunEditor;

    QListWidget* lstSignatures = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnProperties = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSetDefault = nullptr;
    QMenu* popSignatures = nullptr;

private:
    void UpdateButtons();
    void ItemRenamed(QListWidgetItem* item);
    bool refreshing_ = false;
};

// "Manage signatures": the list window, modal over parent. The composition
// window and the main window open it through this.
void ShowSignatures(QWidget* parent);
