/*
 * Hands out one mutex per name, kept in the table only while someone holds it or waits for it.
 */
#include "host/changes/file_locks.hpp"

FileLocks::Held FileLocks::lock(const std::string& name) {
  std::map<std::string, Entry>::iterator entry;
  {
    std::lock_guard table(table_mutex_);
    entry = entries_.try_emplace(name).first;
    // Counted before the wait, so a release meanwhile cannot erase the entry.
    ++entry->second.users;
  }
  entry->second.mutex.lock();
  return Held(*this, entry);
}

void FileLocks::release(std::map<std::string, Entry>::iterator entry) {
  entry->second.mutex.unlock();
  std::lock_guard table(table_mutex_);
  if (--entry->second.users == 0) entries_.erase(entry);
}
