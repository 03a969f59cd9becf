// GLib's headers use a word that Qt defines as a keyword, so they come before any Qt header.
#include <libsecret/secret.h>

#include "store/SecretSearch.h"

#include <QCoroSignal>
#include <QObject>
#include <memory>

// The keychain library reads passwords with libsecret's password lookup, which keeps about a
// kilobyte of every answer for the rest of the run: a survey of hundreds of servers, repeated all day,
// would grow by megabytes. libsecret's item search returns the same secrets over the same encrypted
// session and lets go of them, so reads go through it; writes and deletions stay with the library.

namespace {

const SecretSchema *keychainSchema() {
    // The schema under which the keychain library files a password.
    static const SecretSchema schema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"type", SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// One search in flight. The callback holds a share of it, so that a search given up after its time
// limit still finds it alive when libsecret reports the cancellation.
class SearchCall : public QObject {
    Q_OBJECT

public:
    SearchCall()
        : cancellable(g_cancellable_new()) {}
    ~SearchCall() override { g_object_unref(cancellable); }
    Q_DISABLE_COPY_MOVE(SearchCall)

    GCancellable *cancellable;
    SecretSearchAnswer answer;
    bool done = false;

signals:
    void answered();
};

SecretSearchAnswer answerOf(GList *items, const GError *error) {
    if (error)
        return {SecretSearchAnswer::Found::Failed, {}, QString::fromUtf8(error->message)};
    if (!items)
        return {};
    auto *item = static_cast<SecretItem *>(items->data);
    SecretValue *value = secret_item_get_secret(item);
    if (!value) // still locked: the desktop could not ask the operator to unlock it, or was refused
        return {secret_item_get_locked(item) ? SecretSearchAnswer::Found::Locked : SecretSearchAnswer::Found::Nothing,
                {},
                {}};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    SecretSearchAnswer answer{SecretSearchAnswer::Found::Secret, QString::fromUtf8(bytes, qsizetype(length)), {}};
    secret_value_unref(value);
    return answer;
}

void onSearched(GObject *, GAsyncResult *result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<SearchCall>> share(static_cast<std::shared_ptr<SearchCall> *>(data));
    SearchCall &call = **share;
    GError *error = nullptr;
    GList *items = secret_service_search_finish(nullptr, result, &error);
    call.answer = answerOf(items, error);
    call.done = true;
    g_list_free_full(items, g_object_unref);
    if (error)
        g_error_free(error);
    emit call.answered();
}

} // namespace

QCoro::Task<SecretSearchAnswer> searchPassword(QString serviceName, QString address,
                                               std::chrono::milliseconds timeout) {
    auto call = std::make_shared<SearchCall>();
    GHashTable *attributes = secret_attributes_build(keychainSchema(), "user", address.toUtf8().constData(), "server",
                                                     serviceName.toUtf8().constData(), "type", "plaintext", nullptr);
    secret_service_search(nullptr, keychainSchema(), attributes,
                          SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), call->cancellable,
                          onSearched, new std::shared_ptr<SearchCall>(call));
    g_hash_table_unref(attributes);
    if (!call->done && !co_await qCoro(call.get(), &SearchCall::answered, timeout)) {
        g_cancellable_cancel(call->cancellable);
        co_return {SecretSearchAnswer::Found::Silent, {}, {}};
    }
    co_return call->answer;
}

#include "SecretSearch.moc"
