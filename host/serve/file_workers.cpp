/*
 * Queues jobs on two thread pools and counts the running ones under one mutex, so that finish()
 * can wait for them before it joins the threads.
 */
#include "host/serve/file_workers.hpp"

#include <boost/asio/post.hpp>

FileWorkers::FileWorkers(std::size_t file_threads, std::size_t search_threads)
    : files_(file_threads), searches_(search_threads) {}

void FileWorkers::run(std::function<void()> job, Work work) {
  const bool change = work == Work::change;
  auto& lane = work == Work::search ? searches_ : files_;
  boost::asio::post(lane, [this, job = std::move(job), change] {
    {
      std::lock_guard lock(mutex_);
      // Checked when the job's turn comes, so jobs still queued when finish() begins are dropped.
      if (finishing_) return;
      ++running_;
      if (change) ++running_changes_;
    }
    job();
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (change) --running_changes_;
      job_ended_.notify_all();
    }
  });
}

bool FileWorkers::finish(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(mutex_);
    finishing_ = true;
    job_ended_.wait_for(lock, grace, [this] { return running_ == 0; });
    job_ended_.wait(lock, [this] { return running_changes_ == 0; });
    // Joining here would wait for the reading job beyond `grace`.
    if (running_ > 0) return false;
  }
  files_.join();
  searches_.join();
  return true;
}
