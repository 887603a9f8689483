#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

namespace qorvel {

// Thrown by a cancellable wait or operation whose token was cancelled.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

namespace detail {
class CancelState : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void cancelledNow();
};
} // namespace detail

// A cancellation flag shared by copies. QCoro has no cancellation of its own, so every cancellable
// operation takes one of these explicitly. A default-constructed token is never cancelled unless
// cancel() is called on it or one of its copies.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Calls `callback` once when the token is cancelled (at once if it already is), while
    // `context` lives.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> callback) const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<detail::CancelState> m_state;
};

} // namespace qorvel
