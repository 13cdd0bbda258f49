// The threads the NER model's runs share across the process. Each run of a
// model window takes one thread and no thread team of its own: a team per
// run spent more on waking and putting its threads to sleep than on the
// small model's arithmetic, and the teams of two engines side by side asked
// for twice the cores there are. Instead the windows of every engine's text
// are spread over one pool, as many threads as processors (the caller's
// thread counting as one of them), which sleep while there is no work.
#pragma once

#include <cstddef>
#include <functional>

namespace ostrel {

// The threads the windows of one text may run on, the caller's included:
// worker_threads() unless set_model_threads gave another number.
std::size_t model_threads();

// Sets how many threads the pool has (at least 1, the caller's thread), for
// the tests and the tools; only before the first use of the pool takes
// effect on the threads started, and the number of helpers never shrinks.
void set_model_threads(std::size_t threads);

// Runs task(i) for every i in [0, count), on the caller's thread and on the
// pool's, and returns when every task has run. The tasks run in the
// caller's job (see job_control.h). A task must not throw; one that does is
// counted as run. One thread is asked for every `tasks_per_thread` tasks
// (the caller's first): a few short tasks cost less on the caller alone
// than handed to threads that must wake and fetch the model's memory into
// their caches first. Threads are asked for only while processors are left
// that no other batch's thread is working on: when the callers of other
// batches keep them all busy (a server under load), a helper would only
// take turns with them, and its wake-up is work added for nothing.
void run_on_model_threads(std::size_t count, const std::function<void(std::size_t)>& task,
                          std::size_t tasks_per_thread = 1);

}  // namespace ostrel
