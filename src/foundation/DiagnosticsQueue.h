#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qorvel {

// A serial queue on a thread of its own: work items run one at a time, in the order submitted.
class DiagnosticsQueue {
public:
    explicit DiagnosticsQueue(const QString &label);
    // Same as stop().
    ~DiagnosticsQueue();

    DiagnosticsQueue(const DiagnosticsQueue &) = delete;
    DiagnosticsQueue &operator=(const DiagnosticsQueue &) = delete;

    QString label() const { return m_label; }

    // Submits without waiting. An exception escaping the item is swallowed: the queue keeps going.
    void async(std::function<void()> work);
    // Runs `work` on the queue after everything submitted before it and waits for it; an exception
    // it throws is rethrown here. Called on the queue itself, it runs at once.
    void sync(const std::function<void()> &work);

    // Runs every item already submitted and ends the thread. Items submitted afterwards run at once on
    // the caller's thread, still one at a time, so nothing submitted is ever left behind.
    void stop();

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stopping = false;
    bool m_finished = false;  // the thread has run its last item
    std::mutex m_inline;      // items run after the thread ended never overlap
    std::thread m_thread; // last: starts once the state above exists
};

} // namespace qorvel
