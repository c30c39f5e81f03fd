/*
 * Runs posted tasks on a fixed set of threads that take them first in, first out from one queue
 * guarded by fMutex. Stop, which the destructor also runs, refuses later posts, drops queued
 * tasks, lets running tasks finish and joins every thread.
 */
#include "web/WorkerPool.h"

TWorkerPool::TWorkerPool(size_t aThreads) {
  for (size_t i = 0; i < aThreads; ++i) fThreads.emplace_back([this] { Work(); });
}

TWorkerPool::~TWorkerPool() { Stop(); }

void TWorkerPool::Post(std::function<void()> aTask) {
  {
    std::lock_guard lock(fMutex);
    // After Stop, a posted task is discarded without notice.
    if (fStopped) return;
    fQueue.push_back(std::move(aTask));
  }
  fWork.notify_one();
}

void TWorkerPool::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(fMutex);
    if (fStopped) return;
    fStopped = true;
    dropped.swap(fQueue);
  }
  fWork.notify_all();
  for (auto& thread : fThreads) thread.join();
  fThreads.clear();
}

void TWorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(fMutex);
      fWork.wait(lock, [this] { return fStopped || !fQueue.empty(); });
      if (fStopped) return;
      task = std::move(fQueue.front());
      fQueue.pop_front();
    }
    task();
  }
}
