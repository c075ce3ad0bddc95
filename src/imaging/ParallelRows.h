// Splits row-independent image work across the processor's cores. Every
// band writes only its own rows, so the result is the same for any number of
// workers; small images stay on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace imaging {

// Calls body(first, last) for consecutive bands covering [begin, end). Bands
// hold at least minRows rows; the calling thread takes the first band and
// waits for the others. Runs inline when a helper thread cannot be started.
void ParallelRows(int32_t begin, int32_t end, int32_t minRows, const std::function<void(int32_t, int32_t)>& body);

// Upper bound on the threads ParallelRows uses (1 = the calling thread
// only); 0 restores the default, the number of hardware threads. Meant for
// measurements and tests; process-wide.
void SetPipelineThreads(int32_t threads);
int32_t PipelineThreads();

}  // namespace imaging
