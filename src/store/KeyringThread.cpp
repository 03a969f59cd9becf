// GLib's headers use a word that Qt defines as a keyword, so they come before any Qt header.
#include <glib.h>

#include "store/KeyringThread.h"

namespace {

using Work = std::function<void()>;

gboolean runWork(gpointer data) {
    (*static_cast<Work *>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) {
    delete static_cast<Work *>(data);
}

} // namespace

KeyringThread &KeyringThread::instance() {
    static KeyringThread thread;
    return thread;
}

KeyringThread::KeyringThread()
    : m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
    , m_thread([context = m_context, loop = m_loop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }) {}

KeyringThread::~KeyringThread() {
    // Quit from inside the loop: a quit before it started running would be forgotten.
    run([loop = m_loop] { g_main_loop_quit(loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void KeyringThread::run(Work work) {
    g_main_context_invoke_full(m_context, G_PRIORITY_DEFAULT, runWork, new Work(std::move(work)), deleteWork);
}
