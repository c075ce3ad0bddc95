#include "imaging/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace imaging {

namespace {

std::atomic<int32_t> g_threadLimit{0};

int32_t hardwareThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min(n, 16u));
}

}  // namespace

void SetPipelineThreads(int32_t threads)
{
    g_threadLimit.store(threads < 0 ? 0 : threads);
}

int32_t PipelineThreads()
{
    const int32_t limit = g_threadLimit.load();
    return limit > 0 ? limit : hardwareThreads();
}

void ParallelRows(int32_t begin, int32_t end, int32_t minRows, const std::function<void(int32_t, int32_t)>& body)
{
    const int32_t rows = end - begin;
    if (rows <= 0)
        return;
    minRows = std::max<int32_t>(minRows, 1);
    const int32_t bands = std::max<int32_t>(1, std::min<int32_t>(PipelineThreads(), rows / minRows));
    if (bands == 1) {
        body(begin, end);
        return;
    }
    const int32_t per = rows / bands;
    const int32_t extra = rows % bands;
    std::vector<std::unique_ptr<platform::Thread>> helpers;
    helpers.reserve(static_cast<size_t>(bands - 1));
    int32_t first = begin + per + (extra > 0 ? 1 : 0);
    const int32_t firstEnd = first;
    for (int32_t b = 1; b < bands; ++b) {
        const int32_t last = first + per + (b < extra ? 1 : 0);
        auto t = std::make_unique<platform::Thread>();
        if (t->start([&body, first, last] { body(first, last); }))
            helpers.push_back(std::move(t));
        else
            body(first, last);
        first = last;
    }
    body(begin, firstEnd);
    for (auto& t : helpers)
        t->wait(platform::kInfinite);
}

}  // namespace imaging
