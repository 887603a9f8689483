#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qorvel::server {

// A fixed set of threads that take jobs from one bounded queue, so that slow work (spell checking,
// password hashing) never runs on the thread that serves connections. Each thread makes its own
// context when it starts and destroys it when it ends, so nothing in a context is ever shared. A job
// hands its result back itself (a queued call to an object of the service's thread).
template <typename Context>
class WorkerPool {
public:
    using Job = std::function<void(Context &)>;

    WorkerPool(int threads, int maxQueued, std::function<std::unique_ptr<Context>()> makeContext)
        : m_maxQueued(maxQueued)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this, makeContext] {
                const std::unique_ptr<Context> context = makeContext();
                for (;;) {
                    Job job;
                    {
                        std::unique_lock lock(m_mutex);
                        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                        if (m_stopping)
                            return;
                        job = std::move(m_queue.front());
                        m_queue.pop_front();
                    }
                    job(*context);
                }
            });
        }
    }

    ~WorkerPool() { stop(); }

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False when the queue is full or the pool has stopped: the caller refuses the work.
    bool submit(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || int(m_queue.size()) >= m_maxQueued)
                return false;
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
        return true;
    }

    bool hasRoom() const
    {
        std::lock_guard lock(m_mutex);
        return !m_stopping && int(m_queue.size()) < m_maxQueued;
    }

    // Jobs still queued are dropped; running ones see stopping() and end early where they can.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping && m_threads.empty())
                return;
            m_stopping = true;
            m_queue.clear();
        }
        m_stopFlag.store(true);
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    const std::atomic_bool &stopping() const { return m_stopFlag; }

private:
    const int m_maxQueued;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::atomic_bool m_stopFlag = false;
    std::vector<std::thread> m_threads;
};

} // namespace qorvel::server
