#pragma once
// Keeps the windows that show contacts in step: the group operations report
// through the store's one group listener, which this object owns; the
// dialogs that write a contact file say so here, and every window showing
// that file reloads it.

#include <QObject>
#include <QString>

class cContactEvents : public QObject {
    Q_OBJECT
public:
    // The process's instance; the first call installs the group listener.
    static cContactEvents& Instance();
    void ContactFileWritten(const std::string& path) { emit FileChanged(QString::fromStdString(path)); }

signals:
    void GroupAdded(const QString& name);
    void GroupDeleted(const QString& name);
    void GroupRenamed(const QString& oldName, const QString& newName);
    // A contact file was written (contacts added, changed, removed or renamed).
    void FileChanged(const QString& path);

private:
    cContactEvents() = default;
};
