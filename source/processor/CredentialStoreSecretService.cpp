#include "processor/CredentialStore.h"

#include <libsecret/secret.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace merlox
{
namespace
{

struct ObjectUnref
{
    void operator() (gpointer object) const { g_object_unref (object); }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref
{
    void operator() (GHashTable* table) const { g_hash_table_unref (table); }
};

using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref
{
    void operator() (SecretValue* value) const { secret_value_unref (value); }
};

using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree
{
    void operator() (GList* items) const { g_list_free_full (items, g_object_unref); }
};

// The items a search found; a null list is an empty one.
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Error texts can name object paths and addresses, never the secret; they are dropped all the
// same, since the caller only needs to know that the store could not be used.
template <typename Finish>
auto finishQuietly (Finish&& finish)
{
    GError* error = nullptr;
    auto value = finish (&error);
    g_clear_error (&error);
    return value;
}

const SecretSchema& credentialSchema()
{
    static const SecretSchema schema = []
    {
        SecretSchema s{};
        s.name = "com.vantorel.Merlox.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return schema;
}

AttributesPtr entryAttributes (const CredentialStore::Entry& entry)
{
    return AttributesPtr (secret_attributes_build (&credentialSchema(), "service", entry.service.toRawUTF8(), "account",
                                                   entry.account.toRawUTF8(), nullptr));
}

// The address of the user's session bus, or empty when there is none. GLib on its own would fall
// back to starting a new bus through dbus-launch; a plug-in must not leave such a daemon behind in
// the host, so only a bus that already exists counts.
juce::String sessionBusAddress()
{
    if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
        return juce::String (address).contains ("autolaunch:") ? juce::String() : juce::String (address);

    const char* runtimeDir = std::getenv ("XDG_RUNTIME_DIR");
    if (runtimeDir == nullptr || *runtimeDir == 0)
        return {};

    const auto path = std::string (runtimeDir) + "/bus";
    struct stat info = {};
    if (::stat (path.c_str(), &info) != 0 || !S_ISSOCK (info.st_mode) || info.st_uid != ::geteuid())
        return {};

    gchar* escaped = g_dbus_address_escape_value (path.c_str());
    const auto address = juce::String ("unix:path=") + juce::String::fromUTF8 (escaped);
    g_free (escaped);
    return address;
}

// One call to the store. Its main context is the calling thread's default for the call's lifetime,
// so every asynchronous step started meanwhile completes here and is dispatched only while this
// object waits for it. Past 80 % of the time budget the shared cancellable stops the step in
// flight (GDBus ends a cancelled method call at once); should a step still not end by 90 %, it is
// abandoned: the call returns and the step's completion, if it ever comes, finds its record still
// allocated.
class BoundedCall
{
public:
    explicit BoundedCall (int timeoutMs)
        : context (g_main_context_new())
        , cancellable (g_cancellable_new())
    {
        const auto start = g_get_monotonic_time();
        const auto budget = static_cast<gint64> (juce::jmax (timeoutMs, 10)) * 1000;
        cancelAt = start + budget * 8 / 10;
        abandonAt = start + budget * 9 / 10;
        endAt = start + budget;
        g_main_context_push_thread_default (context);
    }

    // The steps' objects are released before this runs; their proxies leave idle clean-ups on the
    // context, which run here within what is left of the budget.
    ~BoundedCall()
    {
        for (int i = 0; i < 100 && g_get_monotonic_time() < endAt && g_main_context_iteration (context, FALSE); ++i)
        {
        }
        g_main_context_pop_thread_default (context);
        g_object_unref (cancellable);
        g_main_context_unref (context);
    }

    BoundedCall (const BoundedCall&) = delete;
    BoundedCall& operator= (const BoundedCall&) = delete;

    // Starts one asynchronous step with start (cancellable, callback, userData) and runs the
    // context until it completes. Null when the time ran out before it did.
    template <typename Start>
    ObjectPtr<GAsyncResult> await (Start&& start)
    {
        if (abandoned)
            return {};

        auto* pending = new Pending();
        start (cancellable, &Pending::onReady, pending);

        while (pending->result == nullptr)
        {
            const auto now = g_get_monotonic_time();
            if (now >= abandonAt)
            {
                abandoned = true; // `pending` stays allocated for a completion that may still come
                return {};
            }
            if (now >= cancelAt)
                g_cancellable_cancel (cancellable);
            runOnce (now < cancelAt ? cancelAt : abandonAt);
        }

        ObjectPtr<GAsyncResult> result (pending->result);
        delete pending;
        return result;
    }

private:
    struct Pending
    {
        GAsyncResult* result = nullptr;

        static void onReady (GObject*, GAsyncResult* result, gpointer self)
        {
            static_cast<Pending*> (self)->result = G_ASYNC_RESULT (g_object_ref (result));
        }
    };

    // Dispatches whatever is ready, waiting for something at most until `until`.
    void runOnce (gint64 until)
    {
        const auto remainingMs = juce::jmax<gint64> (1, (until - g_get_monotonic_time() + 999) / 1000);
        GSource* timer = g_timeout_source_new (static_cast<guint> (remainingMs));
        g_source_set_callback (
            timer, [] (gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach (timer, context);
        g_main_context_iteration (context, TRUE);
        g_source_destroy (timer);
        g_source_unref (timer);
    }

    GMainContext* context;
    GCancellable* cancellable;
    gint64 cancelAt = 0;
    gint64 abandonAt = 0;
    gint64 endAt = 0;
    bool abandoned = false;
};

// A new proxy of the Secret Service on the session bus. libsecret reaches the bus through GLib's
// shared session connection; a missing bus is caught before that, because GLib would otherwise
// try to start one.
ObjectPtr<SecretService> openService (BoundedCall& call)
{
    if (sessionBusAddress().isEmpty())
        return {};

    // secret_service_open rather than the cached secret_service_get: the cached proxy would keep
    // its signal subscriptions on this call's context after the call has ended.
    auto result = call.await (
        [] (GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
        { secret_service_open (SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, cancellable, callback, userData); });
    if (result == nullptr)
        return {};
    return ObjectPtr<SecretService> (
        finishQuietly ([&] (GError** error) { return secret_service_open_finish (result.get(), error); }));
}

// Every item of the entry, locked or not; nothing when the service did not answer. Without
// SECRET_SEARCH_UNLOCK the search never prompts.
std::optional<ItemList> findItems (BoundedCall& call, SecretService* service, GHashTable* attributes, bool loadSecrets)
{
    const auto flags =
        static_cast<SecretSearchFlags> (SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    auto result = call.await (
        [&] (GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
        { secret_service_search (service, &credentialSchema(), attributes, flags, cancellable, callback, userData); });
    if (result == nullptr)
        return std::nullopt;

    GError* error = nullptr;
    ItemList items (secret_service_search_finish (service, result.get(), &error));
    if (error != nullptr)
    {
        g_error_free (error);
        return std::nullopt;
    }
    return items;
}

bool anyLocked (const ItemList& items)
{
    for (auto* node = items.get(); node != nullptr; node = node->next)
        if (secret_item_get_locked (SECRET_ITEM (node->data)))
            return true;
    return false;
}

struct DefaultCollection
{
    bool answered = false;
    ObjectPtr<SecretCollection> collection; // null when the service has no default collection
};

// The collection new items go into (gnome-keyring's "login" keyring).
DefaultCollection findDefaultCollection (BoundedCall& call, SecretService* service)
{
    auto result = call.await (
        [&] (GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
        {
            secret_collection_for_alias (service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable,
                                         callback, userData);
        });
    if (result == nullptr)
        return {};

    GError* error = nullptr;
    ObjectPtr<SecretCollection> collection (secret_collection_for_alias_finish (result.get(), &error));
    if (error != nullptr)
    {
        g_error_free (error);
        return {};
    }
    return { true, std::move (collection) };
}

CredentialStore::Lookup lookUp (BoundedCall& call, SecretService* service, GHashTable* attributes)
{
    using Status = CredentialStore::Status;

    const auto items = findItems (call, service, attributes, true);
    if (!items.has_value())
        return {};

    SecretItem* newest = nullptr;
    for (auto* node = items->get(); node != nullptr; node = node->next)
    {
        auto* item = SECRET_ITEM (node->data);
        if (!secret_item_get_locked (item)
            && (newest == nullptr || secret_item_get_modified (item) > secret_item_get_modified (newest)))
            newest = item;
    }

    if (newest != nullptr)
    {
        const SecretValuePtr value (secret_item_get_secret (newest));
        if (value == nullptr)
            return {};
        gsize length = 0;
        const auto* bytes = secret_value_get (value.get(), &length);
        return { Status::found, juce::String::fromUTF8 (bytes, static_cast<int> (length)) };
    }

    // Nothing readable. That means "no entry" only when the keyring is open: a locked keyring may
    // hide its entries from a search, and libsecret then reports nothing rather than an error.
    // The caller drops its plain-text copy of the key only on a firm "no entry" or a confirmed
    // write, so an open question here must stay `unavailable`.
    if (anyLocked (*items))
        return {};
    const auto target = findDefaultCollection (call, service);
    if (!target.answered || (target.collection != nullptr && secret_collection_get_locked (target.collection.get())))
        return {};
    return { Status::notFound, {} };
}

bool deleteItem (BoundedCall& call, SecretItem* item)
{
    auto result = call.await ([&] (GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
                              { secret_item_delete (item, cancellable, callback, userData); });
    if (result == nullptr)
        return false;
    return finishQuietly ([&] (GError** error) { return secret_item_delete_finish (item, result.get(), error); })
           != FALSE;
}

ObjectPtr<SecretItem> createItem (BoundedCall& call, SecretCollection* collection, GHashTable* attributes,
                                  const juce::String& label, const juce::String& secret)
{
    const SecretValuePtr value (
        secret_value_new (secret.toRawUTF8(), static_cast<gssize> (secret.getNumBytesAsUTF8()), "text/plain"));
    auto result = call.await (
        [&] (GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData)
        {
            secret_item_create (collection, &credentialSchema(), attributes, label.toRawUTF8(), value.get(),
                                SECRET_ITEM_CREATE_REPLACE, cancellable, callback, userData);
        });
    if (result == nullptr)
        return {};
    return ObjectPtr<SecretItem> (
        finishQuietly ([&] (GError** error) { return secret_item_create_finish (result.get(), error); }));
}

const char* objectPath (gpointer proxy)
{
    return g_dbus_proxy_get_object_path (G_DBUS_PROXY (proxy));
}

// The key in the freedesktop Secret Service (gnome-keyring, KWallet, KeePassXC), reached through
// libsecret over D-Bus. Each call runs its steps on a private main context of the calling thread
// and cancels them when its time is up, so that a missing bus, a bus without the service, a locked
// keyring or a service that never answers all end as `unavailable` (or false) within
// defaultTimeoutMs. It never asks the service to unlock anything: an unlock shows a prompt, and
// the message thread cannot wait for a person.
class SecretServiceCredentialStore : public CredentialStore
{
public:
    explicit SecretServiceCredentialStore (Entry e)
        : entry (std::move (e))
    {
    }

    Lookup readApiKey() override
    {
        BoundedCall call (defaultTimeoutMs);
        const auto service = openService (call);
        if (service == nullptr)
            return {};

        const auto attributes = entryAttributes (entry);
        return lookUp (call, service.get(), attributes.get());
    }

    bool writeApiKey (const juce::String& secret) override
    {
        BoundedCall call (defaultTimeoutMs);
        const auto service = openService (call);
        if (service == nullptr)
            return false;

        const auto attributes = entryAttributes (entry);
        const auto existing = findItems (call, service.get(), attributes.get(), false);
        // A locked copy could be neither replaced nor removed; a second entry beside it would
        // leave the next read to pick between them.
        if (!existing.has_value() || anyLocked (*existing))
            return false;

        // Creating the default collection, or unlocking it, would prompt.
        const auto target = findDefaultCollection (call, service.get());
        if (target.collection == nullptr || secret_collection_get_locked (target.collection.get()))
            return false;

        const auto label = entry.service + " (" + entry.account + ")";
        const auto created = createItem (call, target.collection.get(), attributes.get(), label, secret);
        if (created == nullptr)
            return false;

        // Copies of the entry in other collections would otherwise shadow the new value.
        for (auto* node = existing->get(); node != nullptr; node = node->next)
            if (std::strcmp (objectPath (node->data), objectPath (created.get())) != 0
                && !deleteItem (call, SECRET_ITEM (node->data)))
                return false;

        const auto check = lookUp (call, service.get(), attributes.get());
        return check.status == Status::found && check.secret == secret;
    }

    bool clearApiKey() override
    {
        BoundedCall call (defaultTimeoutMs);
        const auto service = openService (call);
        if (service == nullptr)
            return false;

        const auto attributes = entryAttributes (entry);
        const auto existing = findItems (call, service.get(), attributes.get(), false);
        if (!existing.has_value() || anyLocked (*existing))
            return false;

        for (auto* node = existing->get(); node != nullptr; node = node->next)
            if (!deleteItem (call, SECRET_ITEM (node->data)))
                return false;

        return lookUp (call, service.get(), attributes.get()).status == Status::notFound;
    }

private:
    Entry entry;
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform()
{
    return createForPlatform (Entry{});
}

std::unique_ptr<CredentialStore> CredentialStore::createForPlatform (const Entry& entry)
{
    return std::make_unique<SecretServiceCredentialStore> (entry);
}

} // namespace merlox
