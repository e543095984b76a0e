#pragma once
// A few threads for the file work (disk, diff, search), so that the thread that serves the
// connections never waits for it.

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

class FileWorkers {
 public:
  explicit FileWorkers(std::size_t thread_count);

  /// Runs `job` on a worker thread, unless finish() has begun by the time its turn comes.
  void run(std::function<void()> job, bool changes_files);

  /// Starts no more jobs and waits for the running ones: up to `grace` for those that only
  /// read, as long as it takes for changes, which are never cut short. True when none is left
  /// (the threads are then joined); false when a reading job still runs.
  bool finish(std::chrono::milliseconds grace);

 private:
  std::mutex mutex_;
  std::condition_variable job_ended_;
  std::size_t running_ = 0;
  std::size_t running_changes_ = 0;
  bool finishing_ = false;
  boost::asio::thread_pool pool_;  // last: its threads use the members above
};
