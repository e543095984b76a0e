#pragma once
// The threads that do the file work (disk, diff, search), so that the thread that serves the
// connections never waits for it. Searches have a lane of their own: however many run, reads
// and changes find a thread free.

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

/// What a job does, which decides its lane and how a stop treats it.
enum class Work {
  change,  // write, edit, restore: never cut short
  read,    // read, changelog
  search,  // the long ones, in their own lane
};

class FileWorkers {
 public:
  FileWorkers(std::size_t file_threads, std::size_t search_threads);

  /// Runs `job` on a thread of its lane, unless finish() has begun by the time its turn comes.
  void run(std::function<void()> job, Work work);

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
  // Last: their threads use the members above.
  boost::asio::thread_pool files_;
  boost::asio::thread_pool searches_;
};
