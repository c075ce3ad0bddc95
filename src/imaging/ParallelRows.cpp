#include "imaging/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace imaging {

namespace {

constexpr int32_t kMaxThreads = 16;

std::atomic<int32_t> g_threadLimit{0};

int32_t hardwareThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(n, kMaxThreads));
}

// One ParallelRows call: its bands, handed out one at a time to whichever
// thread asks first. Lives on the caller's stack; the pool touches it only
// under its lock or while running a band it took, and the caller returns
// only when every band is done.
struct Job {
    const std::function<void(int32_t, int32_t)>* body = nullptr;
    int32_t begin = 0;
    int32_t per = 0;
    int32_t extra = 0; // the first `extra` bands hold one row more
    int32_t bands = 0;
    int32_t threads = 0; // threads wanted, the caller's included
    int32_t next = 0;  // first band not yet taken
    int32_t done = 0;

    void runBand(int32_t band) const
    {
        const int32_t first = begin + band * per + std::min(band, extra);
        (*body)(first, first + per + (band < extra ? 1 : 0));
    }
};

// Helper threads kept from one call to the next. Jobs of several callers
// (two cameras, a save beside a preview) share them in the order they came.
class WorkerPool {
public:
    void run(Job& job)
    {
        if (!inOwnProcess()) {
            // A child made by fork has none of the helpers, and the lock may
            // have been held by one of them at the fork.
            runInline(job);
            return;
        }
        {
            std::unique_lock guard(lock_);
            ensureWorkers(std::min(job.threads, kMaxThreads) - 1);
            if (threads_.empty()) {
                guard.unlock();
                runInline(job);
                return;
            }
            queue_.push_back(&job);
        }
        wake_.notify_all();
        std::unique_lock guard(lock_);
        int32_t band = 0;
        while (take(job, band)) {
            guard.unlock();
            job.runBand(band);
            guard.lock();
            ++job.done;
        }
        finished_.wait(guard, [&] { return job.done == job.bands; });
    }

    // Ends the helpers; with final, none are started again (static
    // destruction is under way).
    void stop(bool final)
    {
        if (!inOwnProcess())
            return;
        std::vector<std::unique_ptr<platform::Thread>> ending;
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            closed_ = closed_ || final;
            ending.swap(threads_);
        }
        wake_.notify_all();
        ending.clear(); // each Thread waits for its end
        std::lock_guard guard(lock_);
        stopping_ = false;
    }

    int32_t workers()
    {
        std::lock_guard guard(lock_);
        return static_cast<int32_t>(threads_.size());
    }

private:
    static void runInline(Job& job)
    {
        for (int32_t band = 0; band < job.bands; ++band)
            job.runBand(band);
    }

    bool inOwnProcess() const { return owner_.load(std::memory_order_relaxed) == platform::processId(); }

    // Under the lock: the next band of job, if one is left.
    bool take(Job& job, int32_t& band)
    {
        if (job.next >= job.bands)
            return false;
        band = job.next++;
        if (job.next == job.bands)
            queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
        return true;
    }

    // Under the lock: grows the pool to `wanted` helpers.
    void ensureWorkers(int32_t wanted)
    {
        if (stopping_ || closed_)
            return;
        while (static_cast<int32_t>(threads_.size()) < wanted) {
            auto thread = std::make_unique<platform::Thread>();
            if (!thread->start([this] { workerMain(); }))
                return;
            threads_.push_back(std::move(thread));
        }
    }

    void workerMain()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            Job& job = *queue_.front();
            int32_t band = 0;
            take(job, band);
            guard.unlock();
            job.runBand(band);
            guard.lock();
            if (++job.done == job.bands)
                finished_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;     // helpers: a job came, or stop
    std::condition_variable finished_; // callers: a job's last band is done
    std::vector<Job*> queue_;          // jobs with bands not yet taken
    std::vector<std::unique_ptr<platform::Thread>> threads_;
    bool stopping_ = false;
    bool closed_ = false;
    std::atomic<uint32_t> owner_{platform::processId()};
};

WorkerPool& pool()
{
    // Never freed: a call made while other static objects are destroyed still
    // finds the pool, and then runs on its own thread. The guard ends the
    // helpers when the library's static objects are destroyed (exit or
    // unload), so that none outlives the code it runs.
    static WorkerPool* const instance = new WorkerPool;
    static const struct Guard {
        ~Guard() { instance->stop(true); }
    } guard;
    return *instance;
}

}  // namespace

void SetPipelineThreads(int32_t threads)
{
    g_threadLimit.store(threads < 0 ? 0 : threads);
}

int32_t PipelineThreads()
{
    const int32_t limit = g_threadLimit.load();
    return limit > 0 ? std::min(limit, kMaxThreads) : hardwareThreads();
}

void ParallelRows(int32_t begin, int32_t end, int32_t minRows, const std::function<void(int32_t, int32_t)>& body,
                  int32_t bandsPerThread)
{
    const int32_t rows = end - begin;
    if (rows <= 0)
        return;
    minRows = std::max<int32_t>(minRows, 1);
    const int32_t threads = PipelineThreads();
    if (threads == 1) {
        body(begin, end);
        return;
    }
    const int32_t bands =
        std::max<int32_t>(1, std::min<int32_t>(threads * std::max<int32_t>(bandsPerThread, 1), rows / minRows));
    if (bands == 1) {
        body(begin, end);
        return;
    }
    Job job;
    job.body = &body;
    job.begin = begin;
    job.per = rows / bands;
    job.extra = rows % bands;
    job.bands = bands;
    job.threads = std::min(threads, bands);
    pool().run(job);
}

void StopPipelineWorkers()
{
    pool().stop(false);
}

int32_t PipelineWorkers()
{
    return pool().workers();
}

}  // namespace imaging
