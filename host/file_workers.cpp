/*
 * Posts jobs to a thread pool and counts the running ones under one mutex, with those that change
 * files counted apart, so finish() can wait for the two kinds differently.
 */
#include "host/file_workers.hpp"

#include <boost/asio/post.hpp>

FileWorkers::FileWorkers(std::size_t thread_count) : pool_(thread_count) {}

void FileWorkers::run(std::function<void()> job, bool changes_files) {
  boost::asio::post(pool_, [this, job = std::move(job), changes_files] {
    {
      std::lock_guard lock(mutex_);
      // A job still queued when finish() sets the flag ends here uncounted.
      if (finishing_) return;
      ++running_;
      if (changes_files) ++running_changes_;
    }
    job();
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (changes_files) --running_changes_;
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
    if (running_ > 0) return false;
  }
  pool_.join();
  return true;
}
