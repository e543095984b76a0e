#pragma once
// Putting prepared files in place so that, until the whole change is complete, every step
// can be taken back: a name that holds a file is exchanged with the prepared one (the old
// file then waits under the temporary name), a name that holds nothing is taken only if it
// is still free.

#include <string>
#include <vector>

class NameSwaps {
 public:
  NameSwaps() = default;
  /// Takes back every step, newest first, unless committed.
  ~NameSwaps();
  NameSwaps(const NameSwaps&) = delete;
  NameSwaps& operator=(const NameSwaps&) = delete;

  /// Puts the file `temporary` in place of `name` in `folder`. `replaces` says whether
  /// `name` held a file when the change was prepared; a name that changed since is a 409.
  void put(int folder, const std::string& temporary, const std::string& name, bool replaces,
           const std::string& shown);
  /// Moves `name` in `folder` to the free name `temporary`: the file is gone from its name.
  void move_aside(int folder, const std::string& name, const std::string& temporary,
                  const std::string& shown);
  /// The change is complete: nothing will be taken back.
  void commit() { steps_.clear(); }

 private:
  struct Step {
    int folder;
    std::string from, to;
    unsigned flags;  // for renameat2; the reverse step uses the same
  };
  void rename(const Step& step, const std::string& shown);
  std::vector<Step> steps_;
};
