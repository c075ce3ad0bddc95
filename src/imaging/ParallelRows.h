// Splits row-independent image work across the processor's cores. Every
// band writes only its own rows, and the bands depend only on the row range,
// minRows and the thread limit, never on which thread runs them, so the
// result is the same for any number of workers; small images stay on the
// calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace imaging {

// Calls body(first, last) for consecutive bands covering [begin, end). Bands
// hold at least minRows rows; there are up to bandsPerThread of them per
// thread, so that a thread slowed down by other work on the machine holds up
// the rest for a short band only. The calling thread takes bands itself and
// returns when every band is done; helper threads of a process-wide pool,
// started on first use and kept between calls, take the others. Runs every
// band on the calling thread when no helper can be started, and the whole
// range as one band when the thread limit is 1.
void ParallelRows(int32_t begin, int32_t end, int32_t minRows, const std::function<void(int32_t, int32_t)>& body,
                  int32_t bandsPerThread = 1);

// Upper bound on the threads ParallelRows uses (1 = the calling thread
// only); 0 restores the default, the number of hardware threads. Meant for
// measurements and tests; process-wide.
void SetPipelineThreads(int32_t threads);
int32_t PipelineThreads();

// Ends the pool's helper threads and waits for them; calls in progress finish
// their bands on their own threads, and later calls start helpers again. The
// library calls it when its last handle is released, so that no helper runs
// while it is unloaded.
void StopPipelineWorkers();
// Helper threads the pool holds now.
int32_t PipelineWorkers();

}  // namespace imaging
