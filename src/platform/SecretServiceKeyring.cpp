// The Secret Service through libsecret. glib stays inside this file: the
// rest of the program sees only cKeyring.
//
// libsecret's synchronous calls wait for D-Bus's own time-out (25 s) when the
// service hangs, and the handshake with a bus that never answers waits
// forever, so each call runs with a cancellable that a watchdog
// cancels after our own, shorter limit; after one such time-out the keyring
// counts as absent for the rest of the process, so a stuck service costs one
// wait at most.

#include "platform/Keyring.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Opening the session only tells whether anyone answers; a call may have to
// wait for the desktop's unlock prompt, so it gets longer.
constexpr auto kProbeLimit = std::chrono::seconds(3);
constexpr auto kCallLimit = std::chrono::seconds(10);

const SecretSchema kSchema = {
    "org.quillmoor.Password",
    SECRET_SCHEMA_NONE,
    {
        {"home", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// A session bus we can reach without starting one: libsecret would otherwise
// try to launch a bus of its own through X11.
bool SessionBusKnown()
{
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (addr && *addr) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    return run && *run && ::access((std::string(run) + "/bus").c_str(), F_OK) == 0;
}

// Runs call(cancellable) and cancels it when it takes longer than limit.
// timedOut tells whether the watchdog fired.
template <class Call>
auto WithLimit(std::chrono::milliseconds limit, bool& timedOut, Call call)
{
    GCancellable* cancellable = g_cancellable_new();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    timedOut = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);
    return result;
}

class cSecretServiceKeyring : public cKeyring {
public:
    bool Available() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return AvailableLocked();
    }

    bool Store(const cSecretKey& key, const std::string& label, const std::string& secret) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!AvailableLocked()) return false;
        return Run([&](GHashTable* attrs, GCancellable* c, GError** err) {
            return secret_password_storev_sync(&kSchema, attrs, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               secret.c_str(), c, err) != FALSE;
        }, key);
    }

    eSecretLookup Lookup(const cSecretKey& key, std::string& secret) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!AvailableLocked()) return eSecretLookup::Failed;
        bool found = false;
        bool ok = Run([&](GHashTable* attrs, GCancellable* c, GError** err) {
            gchar* value = secret_password_lookupv_sync(&kSchema, attrs, c, err);
            if (!value) return *err == nullptr;
            secret.assign(value);
            secret_password_free(value);  // wipes the copy before freeing it
            found = true;
            return true;
        }, key);
        if (!ok) return eSecretLookup::Failed;
        return found ? eSecretLookup::Found : eSecretLookup::Missing;
    }

    bool Remove(const cSecretKey& key) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!AvailableLocked()) return false;
        // "Nothing matched" comes back as FALSE without an error.
        return Run([&](GHashTable* attrs, GCancellable* c, GError** err) {
            secret_password_clearv_sync(&kSchema, attrs, c, err);
            return *err == nullptr;
        }, key);
    }

private:
    bool AvailableLocked()
    {
        if (probed_) return available_;
        probed_ = true;
        if (!SessionBusKnown()) return available_ = false;
        bool timedOut = false;
        GError* err = nullptr;
        // glib's shared session-bus connection ends the process when the bus
        // goes away; a mail client must outlive a restarted desktop session.
        GDBusConnection* bus = WithLimit(kProbeLimit, timedOut, [&](GCancellable* c) {
            return g_bus_get_sync(G_BUS_TYPE_SESSION, c, &err);
        });
        if (err) g_clear_error(&err);
        if (!bus || timedOut) {
            if (bus) g_object_unref(bus);
            return available_ = false;
        }
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
        SecretService* service = WithLimit(kProbeLimit, timedOut, [&](GCancellable* c) {
            return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, c, &err);
        });
        if (err) g_error_free(err);
        available_ = service != nullptr && !timedOut;
        if (service) g_object_unref(service);
        return available_;
    }

    template <class Call>
    bool Run(Call call, const cSecretKey& key)
    {
        GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attrs, const_cast<char*>("home"), const_cast<char*>(key.Home.c_str()));
        g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(key.Account.c_str()));
        g_hash_table_insert(attrs, const_cast<char*>("kind"), const_cast<char*>(key.Kind.c_str()));
        GError* err = nullptr;
        bool timedOut = false;
        bool ok = WithLimit(kCallLimit, timedOut, [&](GCancellable* c) { return call(attrs, c, &err); });
        g_hash_table_unref(attrs);
        if (err) g_error_free(err);
        if (timedOut) available_ = false;
        return ok && !timedOut;
    }

    std::mutex mutex_;
    bool probed_ = false;
    bool available_ = false;
};

}  // namespace

std::shared_ptr<cKeyring> MakeSecretServiceKeyring() { return std::make_shared<cSecretServiceKeyring>(); }
