#pragma once
// Which commands the main window's tool bar holds, and whether it shows. The
// user changes both in the customisation dialog (right button on the tool
// bar or the menu bar); the choice is written to the tool-bar layout file at
// once, under [Main toolbar] "Items" (command names in order, "-" for a
// separator) and "Visible", and read back when the window is created. The
// bar's placement stays in [Layout] "State", which the window itself keeps.

#include <QDialog>
#include <QObject>
#include <QStringList>

class QAction;
class QCheckBox;
class QListWidget;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolBar;

// The command groups the dialog offers, in their order.
QStringList MainCommandGroups();
// The group (an index into MainCommandGroups) of a named command of the main
// window, or -1. Menus of the menu bar are named "Menubar_" + their caption.
int CommandGroupOf(const QString& commandName);

class cToolbarCustomiser : public QObject {
    Q_OBJECT
public:
    // Takes the bar's present contents as its default and applies the file.
    cToolbarCustomiser(QMainWindow* window, QToolBar* bar, QMenuBar* menuBar, const QString& layoutFile);

    QStringList Items() const { return items_; }
    QStringList DefaultItems() const { return defaults_; }
    bool BarShown() const;
    // Every command that may go on the bar, by name.
    QAction* Command(const QString& name) const;
    QStringList CommandNames() const;
    // Rebuilds the bar and writes the file.
    void Apply(const QStringList& items, bool visible);
    // Opens the dialog (modal); OK applies a change.
    void Customise();
    QMenu* ContextMenu() const { return popToolbar_; }
    QDialog* Dialog() const { return dialog_; }

private:
    void Rebuild();
    void Save();
    QMainWindow* window_;
    QToolBar* bar_;
    QMenuBar* menuBar_;
    QString file_;
    QStringList defaults_, items_;
    QMenu* popToolbar_;
    QAction* showBar_;
    QDialog* dialog_ = nullptr;
};

// The dialog: the groups, the commands of the chosen group, and the bar's
// commands in order, with the buttons that move commands between them.
class TfrmCustomizeToolbar : public QDialog {
    Q_OBJECT
public:
    TfrmCustomizeToolbar(const cToolbarCustomiser& owner, QWidget* parent = nullptr);
    QStringList Items() const;
    bool BarVisible() const;

    QListWidget* lstGroups;
    QListWidget* lstCommands;
    QListWidget* lstToolbar;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnSeparator;
    QPushButton* btnReset;
    QCheckBox* chkVisible;

    // Selects the group and the command (tests and keyboard users alike).
    bool SelectCommand(const QString& name);

private:
    void FillCommands();
    void FillToolbar(const QStringList& items);
    void AddItem(const QString& name);
    void UpdateButtons();
    const cToolbarCustomiser& owner_;
};
