#pragma once
// Putting prepared files in place so that, until the whole change is complete, every step
// can be taken back: a name that holds a file is exchanged with the prepared one (the old
// file then waits under the temporary name), a name that holds nothing is taken only if it
// is still free.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

/// Whether the file under `name` in `folder` is still the one the change was made from.
using StillAsRead = std::function<bool(int folder, const std::string& name)>;

class NameSwaps {
 public:
  NameSwaps() = default;
  NameSwaps(const NameSwaps&) = delete;
  NameSwaps& operator=(const NameSwaps&) = delete;

  /// Puts the file `temporary` in place of `name` in `folder`. `replaces` says whether
  /// `name` held a file when the change was prepared; a name that changed since is a 409,
  /// and so is a replaced file that `still_as_read`, where given, no longer recognises.
  void put(int folder, const std::string& temporary, const std::string& name, bool replaces,
           const std::string& shown, const StillAsRead& still_as_read = {});
  /// Moves `name` in `folder` to the free name `temporary`: the file is gone from its name.
  /// A 409 as for put().
  void move_aside(int folder, const std::string& name, const std::string& temporary,
                  const std::string& shown, const StillAsRead& still_as_read = {});

  /// How many steps are in effect.
  std::size_t steps() const { return steps_.size(); }
  /// Takes the steps back, newest first, and syncs their folders. Stops at the first one
  /// that cannot be taken back and returns how many are left in effect (0: all were taken
  /// back): the oldest ones, as a change stopped there by a crash would have left them.
  std::size_t take_back();
  /// The change is complete: nothing will be taken back.
  void commit() { steps_.clear(); }

 private:
  struct Step {
    int folder;
    std::string from, to;
    unsigned flags;  // for renameat2; the reverse step uses the same
    bool reversible = true;
  };
  bool rename(const Step& step);
  std::vector<Step> steps_;
};
