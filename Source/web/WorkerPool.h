// A fixed set of threads that run complete requests. The queue needs no limit of its own: each open
// connection queues at most one task, and the listener caps the open connections.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
 public:
  explicit TWorkerPool(size_t aThreads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  void Post(std::function<void()> aTask);
  // Waits for the running tasks and drops the queued ones; Post does nothing afterwards.
  void Stop();

 private:
  void Work();

  std::mutex fMutex;  // guards fQueue and fStopped
  std::condition_variable fWork;
  std::deque<std::function<void()>> fQueue;
  bool fStopped = false;
  std::vector<std::thread> fThreads;
};
