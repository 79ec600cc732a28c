// Reads with a time limit: what comes is handed over as a direct read hands
// it over, and a read that brings nothing is given up without ever writing
// into the caller's buffer afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_util.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using testing_util::ScopedOps;

// What the seam's read gives: `give` bytes of 'x' and `end`.
struct TimedReadScript {
  std::size_t give = 0;
  ReadEnd end = ReadEnd::none;
  std::thread::id reader;  // the thread that made the last read
};

std::size_t scripted_read(std::FILE *, void *data, std::size_t size, ReadEnd *end) {
  TimedReadScript &s = testing_util::ops_context<TimedReadScript>();
  s.reader = std::this_thread::get_id();
  const std::size_t n = std::min(size, s.give);
  std::memset(data, 'x', n);
  *end = s.end;
  return n;
}

// The result and the end of the read come through the helper thread as the
// seam gave them; a limit of 0 reads on the calling thread.
TEST(TimedRead, HandsOverWhatTheReadGave) {
  struct Case {
    const char *what;
    std::size_t give;
    ReadEnd end;
    uint32_t limit_ms;
  };
  const Case cases[] = {
      {"every byte", 64, ReadEnd::none, 60000},
      {"end of file", 10, ReadEnd::end_of_file, 60000},
      {"error after some bytes", 7, ReadEnd::error, 60000},
      {"fewer without a reason", 3, ReadEnd::none, 60000},
      {"nothing, end of file", 0, ReadEnd::end_of_file, 60000},
      {"no limit", 10, ReadEnd::end_of_file, 0},
  };
  TimedReadScript script;
  ScopedOps ops;
  ops.ops.read_file = scripted_read;
  ops.ops.context = &script;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    script.give = c.give;
    script.end = c.end;
    char buffer[64];
    std::memset(buffer, '-', sizeof buffer);
    ReadEnd end = ReadEnd::stalled;
    EXPECT_EQ(plat_read_within(nullptr, buffer, sizeof buffer, &end, c.limit_ms), c.give);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(std::string(buffer, c.give), std::string(c.give, 'x'));
    if (c.give < sizeof buffer) {
      EXPECT_EQ(buffer[c.give], '-') << "nothing behind what came";
    }
    EXPECT_EQ(script.reader == std::this_thread::get_id(), c.limit_ms == 0);
  }
}

// A read of more than the helper reads at once, in pieces the seam gives
// whole: every byte comes, in order.
TEST(TimedRead, ALongReadComesWhole) {
  ScopedOps ops;
  ops.ops.read_file = [](std::FILE *, void *data, std::size_t size, ReadEnd *end) {
    auto *bytes = static_cast<unsigned char *>(data);
    std::size_t &at = testing_util::ops_context<std::size_t>();
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((at + i) % 251);
    at += size;
    *end = ReadEnd::none;
    return size;
  };
  std::size_t at = 0;
  ops.ops.context = &at;
  std::vector<unsigned char> buffer((std::size_t{5} << 20) + 3);
  ReadEnd end = ReadEnd::error;
  ASSERT_EQ(plat_read_within(nullptr, buffer.data(), buffer.size(), &end, 60000), buffer.size());
  EXPECT_EQ(end, ReadEnd::none);
  for (std::size_t i = 0; i < buffer.size(); i += 4093) ASSERT_EQ(buffer[i], i % 251) << i;
  EXPECT_EQ(buffer.back(), (buffer.size() - 1) % 251);
}

// Where the blocked reads of the tests below wait; it lives as long as the
// process, since a read that was given up wakes after its test.
struct TimedReadGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

TimedReadGate &timed_read_gate() {
  static TimedReadGate gate;
  return gate;
}

// A read through the seam that never progresses until the test releases it:
// given up with 0 bytes and `stalled`; the next read (on a new helper) works.
TEST(TimedRead, AReadThatBringsNothingIsGivenUp) {
  ScopedOps ops;
  ops.ops.read_file = [](std::FILE *stream, void *data, std::size_t size, ReadEnd *end) -> std::size_t {
    if (stream == nullptr) {
      TimedReadGate &gate = timed_read_gate();
      std::unique_lock<std::mutex> lock(gate.mutex);
      gate.opened.wait(lock, [&] { return gate.open; });
    }
    std::memset(data, 'y', size);
    *end = ReadEnd::none;
    return size;
  };
  {
    std::lock_guard<std::mutex> lock(timed_read_gate().mutex);
    timed_read_gate().open = false;
  }
  // Freed right after the read is given up: a write into it afterwards is
  // what the sanitizer build reports.
  auto buffer = std::make_unique<char[]>(32);
  std::memset(buffer.get(), '-', 32);
  ReadEnd end = ReadEnd::none;
  EXPECT_EQ(plat_read_within(nullptr, buffer.get(), 32, &end, 20), 0u);
  EXPECT_EQ(end, ReadEnd::stalled);
  EXPECT_EQ(std::string(buffer.get(), 32), std::string(32, '-'));
  buffer.reset();

  char next[8];
  EXPECT_EQ(plat_read_within(stdin, next, sizeof next, &end, 60000), sizeof next);
  EXPECT_EQ(end, ReadEnd::none);
  EXPECT_EQ(std::string(next, sizeof next), std::string(sizeof next, 'y'));

  std::lock_guard<std::mutex> lock(timed_read_gate().mutex);
  timed_read_gate().open = true;
  timed_read_gate().opened.notify_all();
}

#ifndef _WIN32
// The native table's read of a stream whose read() really blocks: a pipe
// that nobody writes to. The platform opens no pipes for reading, so the
// stream is made here; it is given up, left open (fclose would wait for the
// pending read) and released at the end by closing the writing end.
TEST(TimedRead, ANativeReadThatBlocksIsGivenUp) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE *stream = fdopen(fds[0], "rb");
  ASSERT_NE(stream, nullptr);
  char buffer[16];
  ReadEnd end = ReadEnd::none;
  EXPECT_EQ(plat_read_within(stream, buffer, sizeof buffer, &end, 20), 0u);
  EXPECT_EQ(end, ReadEnd::stalled);
  close(fds[1]);
}
#endif

}  // namespace
