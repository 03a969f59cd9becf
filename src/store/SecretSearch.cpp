// GLib's headers use a word that Qt defines as a keyword, so they come before any Qt header.
#include <libsecret/secret.h>

#include "store/SecretSearch.h"

#include "store/KeyringThread.h"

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

// One search in flight, started on the keyring thread and answered on the user-interface thread. The
// callback holds a share of it, so that a search given up after its time limit still finds it alive
// when libsecret reports the cancellation.
class SearchCall : public QObject {
    Q_OBJECT

public:
    SearchCall()
        : cancellable(g_cancellable_new()) {}
    ~SearchCall() override { g_object_unref(cancellable); }
    Q_DISABLE_COPY_MOVE(SearchCall)

    GCancellable *cancellable;
    SecretSearchAnswers answers;

signals:
    void answered();
};

SecretSearchAnswer answerOf(SecretItem *item) {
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

// libsecret lists the unlocked items before the locked ones, each in the service's order: the first
// item of an address is the one a search for that address alone gives.
SecretSearchAnswers answersOf(GList *items, const GError *error) {
    SecretSearchAnswers answers;
    if (error) {
        answers.failure = SecretSearchAnswer{SecretSearchAnswer::Found::Failed, {}, QString::fromUtf8(error->message)};
        return answers;
    }
    for (GList *each = items; each; each = each->next) {
        auto *item = static_cast<SecretItem *>(each->data);
        GHashTable *attributes = secret_item_get_attributes(item);
        const auto *user = static_cast<const gchar *>(g_hash_table_lookup(attributes, "user"));
        const QString address = user ? QString::fromUtf8(user) : QString();
        g_hash_table_unref(attributes);
        if (user && !answers.entries.contains(address))
            answers.entries.insert(address, answerOf(item));
    }
    return answers;
}

void onSearched(GObject *, GAsyncResult *result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<SearchCall>> share(static_cast<std::shared_ptr<SearchCall> *>(data));
    GError *error = nullptr;
    GList *items = secret_service_search_finish(nullptr, result, &error);
    SecretSearchAnswers answers = answersOf(items, error);
    g_list_free_full(items, g_object_unref);
    if (error)
        g_error_free(error);
    SearchCall *receiver = share->get();
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(*share), answers = std::move(answers)]() mutable {
            call->answers = std::move(answers);
            emit call->answered();
        },
        Qt::QueuedConnection);
}

} // namespace

QCoro::Task<SecretSearchAnswers> searchPasswords(QString serviceName, std::optional<QString> address,
                                                 std::chrono::milliseconds timeout) {
    auto call = std::make_shared<SearchCall>();
    GHashTable *attributes = secret_attributes_build(keychainSchema(), "server", serviceName.toUtf8().constData(),
                                                     "type", "plaintext", nullptr);
    auto flags = SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK);
    if (address)
        g_hash_table_replace(attributes, g_strdup("user"), g_strdup(address->toUtf8().constData()));
    else
        flags = SecretSearchFlags(flags | SECRET_SEARCH_ALL);
    KeyringThread::instance().run([call, attributes, flags] {
        secret_service_search(nullptr, keychainSchema(), attributes, flags, call->cancellable, onSearched,
                              new std::shared_ptr<SearchCall>(call));
        g_hash_table_unref(attributes);
    });
    // The answer comes through this thread's event loop, so not before the wait begins.
    if (!co_await qCoro(call.get(), &SearchCall::answered, timeout)) {
        g_cancellable_cancel(call->cancellable);
        co_return SecretSearchAnswers{SecretSearchAnswer{SecretSearchAnswer::Found::Silent, {}, {}}, {}};
    }
    co_return call->answers;
}

#include "SecretSearch.moc"
