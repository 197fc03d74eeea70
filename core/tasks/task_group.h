// Independent tasks of one call, run on threads the call starts and joins.
//
// The library starts no thread unless a caller asks for more than one, and
// none outlives the call that started it. Work that can run in parallel (the
// symbols of one file, the blocks of a frame) is cut into tasks indexed
// 0 .. count-1; each task writes only its own slot of the caller's results,
// and the caller combines the slots in index order afterwards.
//
// Facts
//
//  1. Every task runs at most once, and every task runs when none fails.
//     Proof: indices are handed out by one atomic counter (fetch_add), so
//     none is handed out twice, and a worker returns only when the counter
//     is past count or it has seen the stop flag. When a task fails, tasks
//     not yet handed out may still run, at most one per worker: a worker's
//     check of the flag and its fetch_add are two steps, so it can take one
//     more index after the flag was set, and it checks the flag again
//     before the next.
//  2. No thread outlives RunTasks. Proof: the workers are threads owned by
//     a local object whose destructor joins each of them on every way out of
//     the function, exceptions included; the caller's own thread is one of
//     the workers, so at most threads - 1 are started.
//  3. The results do not depend on the thread count, provided each task
//     reads only shared inputs and writes only its own slot: which thread
//     runs a task changes nothing the task computes. The joins of (2)
//     happen-before RunTasks returns, so the caller sees every slot written.
//  4. A task that throws is a failure: its exception is kept (the first one,
//     if several throw) and rethrown on the caller's thread after the joins.
//  5. A thread count of 0 is the CPUs of the process's affinity mask
//     (vli::AffinityCpus, vli/vli.h): one system call, sched_getaffinity,
//     and no file. A caller that wants a control group's CPU quota too
//     reads it itself and passes the count (the programs do:
//     cli/usable_cpus.h). When the call fails, or reports no CPU, the count
//     is std::thread::hardware_concurrency(), and at least 1.
#pragma once

#include <cstddef>
#include <functional>

namespace vli {

// More threads than this are never started, whatever a caller asks: beyond
// it a call's tasks are too few to share and every thread costs a stack.
inline constexpr unsigned kMaxTaskThreads = 256;

// The number of threads a request means: 0 is the CPUs of this process's
// affinity mask (Fact 5), at least 1; anything else is taken as it is, up to
// kMaxTaskThreads.
unsigned ResolveThreads(unsigned requested);

// Runs task(i) for every i in [0, count) on at most ResolveThreads(threads)
// threads (0: the affinity mask's CPUs), the caller's included, and returns once all of
// them have stopped. A task returns false to report a failure; RunTasks
// then stops handing out tasks (Fact 1) and returns false. With threads = 1
// or count <= 1 it starts no thread: the tasks run in index order on the
// caller's thread.
bool RunTasks(unsigned threads, std::size_t count, const std::function<bool(std::size_t)>& task);

}  // namespace vli
