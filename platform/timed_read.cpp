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

using ReadOp = std::size_t (*)(std::FILE *, void *, std::size_t, ReadEnd *);

struct Helper {
  std::mutex mutex;
  std::condition_variable wake;      // a job was handed over
  std::condition_variable progress;  // bytes came, or the job finished
  // The job: read `size` bytes of `stream` with `read` into `target`.
  bool has_job = false;
  ReadOp read = nullptr;
  std::FILE *stream = nullptr;
  unsigned char *target = nullptr;
  std::size_t size = 0;
  // What came of it: bytes copied into `target`, and what ended the read.
  std::size_t done = 0;
  bool finished = false;
  ReadEnd end = ReadEnd::none;
  // The caller gave up: `target` is no longer to be written.
  bool abandoned = false;
  // Where the helper's reads go; touched by the helper alone while a job
  // runs, resized by the caller only while none does.
  std::vector<unsigned char> scratch;
};

void serve(std::shared_ptr<Helper> helper) {
  Helper &h = *helper;
  std::unique_lock<std::mutex> lock(h.mutex);
  for (;;) {
    h.wake.wait(lock, [&] { return h.has_job; });
    for (;;) {
      const std::size_t want = std::min(h.size - h.done, h.scratch.size());
      const ReadOp read = h.read;
      std::FILE *stream = h.stream;
      lock.unlock();
      ReadEnd end = ReadEnd::none;
      const std::size_t got = std::min(read(stream, h.scratch.data(), want, &end), want);
      lock.lock();
      if (h.abandoned) return;
      std::memcpy(h.target + h.done, h.scratch.data(), got);
      h.done += got;
      // A piece that came short ends the read as it would end the caller's.
      if (got < want || end != ReadEnd::none || h.done == h.size) {
        h.end = end;
        h.finished = true;
        h.has_job = false;
        h.progress.notify_one();
        break;
      }
      h.progress.notify_one();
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
  std::unique_lock<std::mutex> lock(h.mutex);
  if (h.scratch.size() < std::min(size, kPiece)) h.scratch.resize(std::min(size, kPiece));
  h.read = read;
  h.stream = stream;
  h.target = static_cast<unsigned char *>(data);
  h.size = size;
  h.done = 0;
  h.finished = false;
  h.end = ReadEnd::none;
  h.has_job = true;
  h.wake.notify_one();
  const auto limit = std::chrono::milliseconds(limit_ms);
  while (!h.finished) {
    const std::size_t seen = h.done;
    if (!h.progress.wait_for(lock, limit, [&] { return h.finished || h.done != seen; })) {
      h.abandoned = true;
      *end = ReadEnd::stalled;
      return 0;
    }
  }
  *end = h.end;
  const std::size_t done = h.done;
  lock.unlock();
  keep_helper(std::move(helper));
  return done;
}
