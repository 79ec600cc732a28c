/*
 * Polls for the lock on shared\ct until it is taken, turns out to be unavailable or the wait is
 * used up. A RunLock comes back in each case, so callers must ask held().
 */
#include "pipeline/run_lock.h"

#include "platform/platform.h"
#include "support/path.h"

void RunLock::release() {
  // Makes a second call, or the destructor after release(), harmless.
  if (!held_) return;
  plat_ops().unlock(lock_);
  held_ = false;
}

// Takes the lock, waiting for another run up to kLockWaitMs; the wait is
// announced on `listing` when one is given.
RunLock take_run_lock(const std::string &app_dir, Listing *listing) {
  const PlatformOps &ops = plat_ops();
  const std::string dir = path_native(app_dir.c_str(), "shared\\ct");
  RunLock lock;
  bool announced = false;
  for (unsigned waited = 0;; waited += kLockPollMs) {
    const LockResult result = ops.try_lock(dir, &lock.lock_);
    if (result == LockResult::taken) {
      lock.held_ = true;
      return lock;
    }
    // Waiting is counted in pauses: 60000 / 50 = 1200 of them, then one last try.
    if (result == LockResult::unavailable || waited >= kLockWaitMs) return lock;
    if (!announced && listing != nullptr) {
      listing->text(" Waiting for another run on this application directory\n");
      listing->flush();
      announced = true;
    }
    ops.pause_ms(kLockPollMs);
  }
}

RunLock lock_application_dir(const std::string &app_dir, Listing &listing) { return take_run_lock(app_dir, &listing); }

RunLock wait_for_application_dir(const std::string &app_dir) { return take_run_lock(app_dir, nullptr); }
