// Reads with a time limit.
//
// A read of a regular file that never returns (a network share that stops
// answering, a file system whose reads hang) cannot be interrupted on any
// system this program runs on. So the read runs on a helper thread and the
// caller waits for it with a deadline that every byte that comes moves on.
// The helper reads into a buffer of its own and copies into the caller's
// buffer only under the lock, while the caller still waits; a caller that
// gave up marks the helper abandoned under the same lock, so that nothing is
// written into its buffer afterwards. An abandoned helper is neither joined
// nor woken: it ends when its read comes back, or with the process.
//
// One idle helper is kept between reads, so that a read costs a hand-over
// between two threads and not a thread's start.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// The helper reads at most this many bytes at once, so that a long read
// shows its progress.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// How long each side looks for the other's answer before it sleeps: most
// reads come back, and the next read comes, within it, and a hand-over that
// needs no wake-up of a sleeping thread costs far less.
constexpr auto kSpin = std::chrono::microseconds(100);

using ReadOp = std::size_t (*)(std::FILE *, void *, std::size_t, ReadEnd *);

struct Helper {
  std::mutex mutex;
  std::condition_variable wake;      // a job was handed over
  std::condition_variable progress;  // bytes came, or the job finished
  // Jobs handed over and jobs finished, counted; a job's fields below are
  // written before `posted` moves on and read after it.
  std::atomic<uint64_t> posted{0};
  std::atomic<uint64_t> finished{0};
  // The job: read `size` bytes of `stream` with `read` into `target`.
  ReadOp read = nullptr;
  std::FILE *stream = nullptr;
  unsigned char *target = nullptr;
  std::size_t size = 0;
  // What came of it: bytes copied into `target` (moved under the lock), and
  // what ended the read.
  std::atomic<std::size_t> done{0};
  ReadEnd end = ReadEnd::none;
  // The caller gave up (under the lock): `target` is no longer to be written.
  bool abandoned = false;
  // Where the helper's reads go; touched by the helper alone while a job
  // runs, resized by the caller only while none does.
  std::vector<unsigned char> scratch;
};

// Looks for `ready` for a short while; false when it did not come.
template <class Ready>
bool spin_for(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  do {
    if (ready()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

void serve(std::shared_ptr<Helper> helper) {
  Helper &h = *helper;
  uint64_t job = 0;
  for (;;) {
    const auto posted = [&] { return h.posted.load(std::memory_order_acquire) != job; };
    if (!spin_for(posted)) {
      std::unique_lock<std::mutex> lock(h.mutex);
      h.wake.wait(lock, posted);
    }
    job = h.posted.load(std::memory_order_acquire);
    for (;;) {
      const std::size_t at = h.done.load(std::memory_order_relaxed);
      const std::size_t want = std::min(h.size - at, h.scratch.size());
      ReadEnd end = ReadEnd::none;
      const std::size_t got = std::min(h.read(h.stream, h.scratch.data(), want, &end), want);
      std::lock_guard<std::mutex> lock(h.mutex);
      if (h.abandoned) return;
      std::memcpy(h.target + at, h.scratch.data(), got);
      h.done.store(at + got, std::memory_order_relaxed);
      // A piece that came short ends the read as it would end the caller's.
      const bool last = got < want || end != ReadEnd::none || at + got == h.size;
      if (last) {
        h.end = end;
        h.finished.store(job, std::memory_order_release);
      }
      h.progress.notify_one();
      if (last) break;
    }
  }
}

// The idle helper of this process; another process made by fork has none of
// the threads, so it starts its own.
struct IdleHelper {
  std::mutex mutex;
  std::shared_ptr<Helper> helper;
  uint64_t process = 0;
};

IdleHelper &idle_helper() {
  static IdleHelper idle;
  return idle;
}

// The idle helper, or a new one; null when no thread can be started.
std::shared_ptr<Helper> take_helper() {
  const uint64_t process = plat_native_ops().process_id();
  IdleHelper &idle = idle_helper();
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    if (idle.helper != nullptr && idle.process == process) return std::move(idle.helper);
    idle.helper = nullptr;
  }
  auto helper = std::make_shared<Helper>();
  try {
    std::thread(serve, helper).detach();
  } catch (const std::system_error &) {
    return nullptr;
  }
  return helper;
}

void keep_helper(std::shared_ptr<Helper> helper) {
  IdleHelper &idle = idle_helper();
  std::lock_guard<std::mutex> lock(idle.mutex);
  if (idle.helper == nullptr) {
    idle.helper = std::move(helper);
    idle.process = plat_native_ops().process_id();
  }
}

}  // namespace

std::size_t plat_read_within(std::FILE *stream, void *data, std::size_t size, ReadEnd *end, uint32_t limit_ms) {
  const ReadOp read = plat_ops().read_file;
  if (limit_ms == 0 || size == 0) return read(stream, data, size, end);
  std::shared_ptr<Helper> helper = take_helper();
  // Without a thread the read can only be made here.
  if (helper == nullptr) return read(stream, data, size, end);
  Helper &h = *helper;
  // The helper is idle: the job's fields are the caller's until it is posted.
  if (h.scratch.size() < std::min(size, kPiece)) h.scratch.resize(std::min(size, kPiece));
  h.read = read;
  h.stream = stream;
  h.target = static_cast<unsigned char *>(data);
  h.size = size;
  h.done.store(0, std::memory_order_relaxed);
  h.end = ReadEnd::none;
  const uint64_t job = h.posted.load(std::memory_order_relaxed) + 1;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    h.posted.store(job, std::memory_order_release);
  }
  h.wake.notify_one();
  const auto finished = [&] { return h.finished.load(std::memory_order_acquire) == job; };
  if (!spin_for(finished)) {
    std::unique_lock<std::mutex> lock(h.mutex);
    const auto limit = std::chrono::milliseconds(limit_ms);
    while (!finished()) {
      const std::size_t seen = h.done.load(std::memory_order_relaxed);
      if (!h.progress.wait_for(lock, limit,
                               [&] { return finished() || h.done.load(std::memory_order_relaxed) != seen; })) {
        h.abandoned = true;
        *end = ReadEnd::stalled;
        return 0;
      }
    }
  }
  *end = h.end;
  const std::size_t done = h.done.load(std::memory_order_relaxed);
  keep_helper(std::move(helper));
  return done;
}
