// One run at a time per application directory.
#pragma once

#include <cstdint>
#include <string>

#include "model/listing.h"

// The longest a run waits for another run on its application directory
// before it goes on without the lock, and how often it looks again.
constexpr unsigned kLockWaitMs = 60000;
constexpr unsigned kLockPollMs = 50;

// The run lock of an application directory, held from the moment it is
// taken until release() or the end of the object.
class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { release(); }
  RunLock(const RunLock &) = delete;
  RunLock &operator=(const RunLock &) = delete;
  RunLock(RunLock &&other) noexcept : held_(other.held_), lock_(other.lock_) { other.held_ = false; }

  // Whether this run holds the lock: only then may it remove what an earlier,
  // killed run left behind.
  bool held() const { return held_; }
  void release();

 private:
  friend RunLock take_run_lock(const std::string &app_dir, Listing *listing);
  bool held_ = false;
  intptr_t lock_ = 0;
};

// Takes the run lock of `app_dir` (on its shared\ct). When another run holds
// it, prints " Waiting for another run on this application directory" once
// and waits for it, up to kLockWaitMs; then the run goes on without the lock.
// Where there is no lock to be had (no such directory), the run goes on
// without one at once.
RunLock lock_application_dir(const std::string &app_dir, Listing &listing);

// The same wait without a word, for a look at the plant's files that must
// not meet a run halfway through its writing: held, the lock says that no
// run writes now. Whoever takes it so releases it at once, so that a run
// that starts meanwhile does not wait.
RunLock wait_for_application_dir(const std::string &app_dir);
