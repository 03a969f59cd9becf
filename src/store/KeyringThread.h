#pragma once

#include <functional>
#include <thread>

using GMainContext = struct _GMainContext;
using GMainLoop = struct _GMainLoop;

// libsecret does its work, and calls back, in the GLib main context of the thread that starts a call. A
// search of a thousand entries makes a thousand item proxies at once and takes their thousand answers at
// once: tens of milliseconds in a row that would stop the user-interface thread. The searches run on this
// thread instead, in a context of its own that it runs for the whole process.
class KeyringThread {
public:
    // The process's one keyring thread, started on first use.
    static KeyringThread &instance();
    ~KeyringThread();
    KeyringThread(const KeyringThread &) = delete;
    KeyringThread &operator=(const KeyringThread &) = delete;

    // Runs `work` on the keyring thread, with its context as the thread's default.
    void run(std::function<void()> work);

private:
    KeyringThread();

    GMainContext *m_context;
    GMainLoop *m_loop;
    std::thread m_thread;
};
