// libsecret pulls in GIO, whose headers must not meet Qt's keyword macros (QT_NO_KEYWORDS is set).
#include <libsecret/secret.h>

#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/LibsecretSecretStore.h"

#include <memory>

namespace qorvel {

namespace {

const SecretSchema *schema()
{
    // Items are matched by service and account alone, like keychain generic passwords, whatever
    // schema name another tool may have stored them under.
    static const SecretSchema value = {
        "com.qorvel.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &value;
}

QString takeError(GError *&error, const char *fallback)
{
    QString message = error && error->message ? QString::fromUtf8(error->message) : QString::fromUtf8(fallback);
    g_clear_error(&error);
    return message;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

// The items of service and account, locked ones included, so that a locked keyring is never taken
// for an empty one. Null with `error` set when the keyring cannot be searched.
std::unique_ptr<GList, ListFree> searchItems(const QString &service, const QString &account, SecretSearchFlags flags,
                                             QString &error)
{
    GError *gerror = nullptr;
    std::unique_ptr<SecretService, ObjectUnref> secretService(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &gerror));
    if (!secretService) {
        error = takeError(gerror, "The Secret Service is not available");
        return nullptr;
    }
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    std::unique_ptr<GHashTable, HashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char *>("service"), const_cast<char *>(serviceUtf8.constData()));
    g_hash_table_insert(attributes.get(), const_cast<char *>("account"), const_cast<char *>(accountUtf8.constData()));
    std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
        secretService.get(), schema(), attributes.get(), SecretSearchFlags(flags | SECRET_SEARCH_ALL), nullptr, &gerror));
    if (gerror)
        error = takeError(gerror, "The keyring search failed");
    return items;
}

} // namespace

SecretStore::Lookup LibsecretSecretStore::get(const QString &service, const QString &account)
{
    QString searchError;
    std::unique_ptr<GList, ListFree> items =
        searchItems(service, account, SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), searchError);
    if (!searchError.isEmpty())
        return Lookup::failure(searchError);
    if (!items)
        return Lookup::absent();

    GError *error = nullptr;
    auto *item = static_cast<SecretItem *>(items->data);
    if (secret_item_get_locked(item))
        return Lookup::failure(QStringLiteral("The keyring is locked"));
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) {
        if (!secret_item_load_secret_sync(item, nullptr, &error))
            return Lookup::failure(takeError(error, "The keyring item could not be read"));
        value.reset(secret_item_get_secret(item));
        if (!value)
            return Lookup::failure(QStringLiteral("The keyring item has no secret"));
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    return Lookup::found(QByteArray(bytes, qsizetype(length)));
}

std::optional<QString> LibsecretSecretStore::put(const QString &service, const QString &account, const QByteArray &value)
{
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_value_new(value.constData(), gssize(value.size()), "application/octet-stream"));
    const QByteArray label = QStringLiteral("%1 (%2)").arg(service, account).toUtf8();
    GError *error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.get(), nullptr, &error,
        "service", service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
    if (!stored || error)
        return takeError(error, "The keyring refused the item");
    return std::nullopt;
}

std::optional<QString> LibsecretSecretStore::remove(const QString &service, const QString &account)
{
    // Clearing by attributes skips locked items and still reports success, which would let a deleted
    // secret come back once the keyring is unlocked: each item is looked at and deleted on its own.
    QString searchError;
    std::unique_ptr<GList, ListFree> items = searchItems(service, account, SECRET_SEARCH_UNLOCK, searchError);
    if (!searchError.isEmpty())
        return searchError;
    for (GList *node = items.get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(item))
            return QStringLiteral("The keyring is locked");
        GError *error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error))
            return takeError(error, "The keyring item could not be removed");
    }
    return std::nullopt;
}

std::unique_ptr<SecretStore> makeLibsecretSecretStore()
{
    return std::make_unique<LibsecretSecretStore>();
}

} // namespace qorvel
