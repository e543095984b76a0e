#pragma once
// What a host that was stopped in the middle of its work (kill -9, a power cut) left behind,
// put in order at the next start, before anything is served.

#include <cstddef>

#include "host/changes/host_state.hpp"

struct SettledChanges {
  std::size_t recorded = 0;    // changes that had taken effect: their changelog lines written
  std::size_t taken_back = 0;  // changes that had not: the backups they had put in place undone
};

/// Settles each change that was in progress: one that took effect gets its changelog line
/// (unless the log has it already), one that did not gets back the backup it replaced.
SettledChanges settle_interrupted_changes(HostState& host);

/// Removes the temporary files that interrupted changes left below the home; returns how
/// many. Call it after settle_interrupted_changes, which may need some of them.
std::size_t remove_interrupted_writes(const HostState& host);
