/*
 * Creates the single cContactEvents on first use and connects the store's group listener to it.
 * Group additions, deletions and renames then arrive as Qt signals that carry QStrings.
 */
#include "ui/ContactEvents.h"

#include "people/Contacts.h"

cContactEvents& cContactEvents::Instance()
{
    // Never destroyed: the group listener may be called until the end.
    static cContactEvents* events = [] {
        auto* e = new cContactEvents;
        cGroupListener l;
        l.Added = [e](const std::string& n) { emit e->GroupAdded(QString::fromStdString(n)); };
        l.Deleted = [e](const std::string& n) { emit e->GroupDeleted(QString::fromStdString(n)); };
        l.Renamed = [e](const std::string& o, const std::string& n) {
            emit e->GroupRenamed(QString::fromStdString(o), QString::fromStdString(n));
        };
        SetGroupListener(std::move(l));
        return e;
    }();
    return *events;
}
