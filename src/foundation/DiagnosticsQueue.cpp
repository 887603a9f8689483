#include "foundation/DiagnosticsQueue.h"

#include <exception>

#include <pthread.h>

namespace qorvel {

DiagnosticsQueue::DiagnosticsQueue(const QString &label)
    : m_label(label)
    , m_thread([this] { run(); })
{
}

DiagnosticsQueue::~DiagnosticsQueue() { stop(); }

void DiagnosticsQueue::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
        m_thread.join();
}

void DiagnosticsQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished) {
            // Also while stopping: the thread drains the queue before it ends.
            m_items.push_back(std::move(work));
            m_wake.notify_one();
            return;
        }
    }
    std::lock_guard running(m_inline);
    try {
        work();
    } catch (...) {
    }
}

void DiagnosticsQueue::sync(const std::function<void()> &work)
{
    if (std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

void DiagnosticsQueue::run()
{
    // The label names the thread in a debugger; the system keeps only 15 bytes, so the end (".diagnostics") is kept.
    ::pthread_setname_np(::pthread_self(), m_label.toUtf8().right(15).constData());
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty()) {
                m_finished = true; // stopping, and nothing left to run
                return;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        try {
            item();
        } catch (...) {
            // Items handle their own failures; one that slips through must not end the queue.
        }
    }
}

} // namespace qorvel
