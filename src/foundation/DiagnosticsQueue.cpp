#include "foundation/DiagnosticsQueue.h"

#include <QThread>

#include <exception>

namespace qorvel {

DiagnosticsQueue::DiagnosticsQueue(const QString &label)
    : m_label(label)
{
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(label); // names the system thread too, which helps in a debugger
    m_thread->start();
}

DiagnosticsQueue::~DiagnosticsQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->wait();
}

void DiagnosticsQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void DiagnosticsQueue::sync(const std::function<void()> &work)
{
    if (QThread::currentThread() == m_thread.get()) {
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
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping, and nothing left to run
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
