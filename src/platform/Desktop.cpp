/*
 * Keeps the one installed services pointer in an atomic, without owning it.
 */
#include "platform/Desktop.h"

#include <atomic>

namespace {
std::atomic<cDesktopServices*> gDesktop{nullptr};
}

cDesktopServices* Desktop() { return gDesktop.load(); }
void SetDesktop(cDesktopServices* services) { gDesktop.store(services); }
