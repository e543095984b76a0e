#pragma once
// One lock per file: changes of one file happen one after another, changes of different
// files at the same time. Reads take no lock; a file is only ever replaced whole.

#include <map>
#include <mutex>
#include <string>

class FileLocks {
  struct Entry {
    std::mutex mutex;
    int users = 0;  // holders and waiters; the entry goes when the last one leaves
  };

 public:
  /// Holds one file's lock until destroyed.
  class Held {
   public:
    Held(FileLocks& locks, std::map<std::string, Entry>::iterator entry)
        : locks_(locks), entry_(entry) {}
    ~Held() { locks_.release(entry_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    FileLocks& locks_;
    std::map<std::string, Entry>::iterator entry_;
  };

  /// Waits for and takes the lock called `name`.
  [[nodiscard]] Held lock(const std::string& name);

 private:
  void release(std::map<std::string, Entry>::iterator entry);
  std::mutex table_mutex_;
  std::map<std::string, Entry> entries_;
};
