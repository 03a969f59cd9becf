#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>

// co_await UntilDestroyed(object): resumes once `object` is gone, however it went (closed and
// deleted later, or deleted with its parent as the window closes). QCoro's signal awaiter cannot wait
// for destroyed(): it queues the resumption on the object itself, a call Qt drops with the object, so
// the coroutine would stay suspended for good. This one resumes directly from destroyed(): what runs
// next runs inside the object's destructor and must touch nothing of it.
class UntilDestroyed {
public:
    explicit UntilDestroyed(QObject *object)
        : m_object(object) {}

    bool await_ready() const noexcept { return m_object.isNull(); }
    void await_suspend(std::coroutine_handle<> awaiting) const {
        // No context object: the connection is direct, and it goes with the object.
        QObject::connect(m_object.data(), &QObject::destroyed, [awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    QPointer<QObject> m_object;
};
