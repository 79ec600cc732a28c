// io_floor: the least time the generator's file work can take on this
// machine: reading the source configuration once, and writing files of the
// sizes of its outputs with the same commit (a temporary file beside the
// target, forced to the disk, renamed over the target, the directory synced).
//
//   io_floor SOURCE DIR SIZE...
//
// Reads SOURCE whole, writes one file of each SIZE bytes below DIR, prints
// the seconds that took, and removes the files again.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

bool read_whole(const std::string &path, std::vector<char> &block) {
  std::FILE *f = plat_open_file(path, "rb");
  if (f == nullptr) return false;
  while (std::fread(block.data(), 1, block.size(), f) == block.size()) {
  }
  const bool ok = std::ferror(f) == 0;
  plat_close_file(f);
  return ok;
}

bool write_committed(const std::string &path, uint64_t size, const std::vector<char> &block) {
  AtomicFile out;
  if (atomic_begin(path, &out) != AtomicResult::ok) return false;
  for (uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size - done, block.size()));
    if (!atomic_write(&out, block.data(), n)) {
      atomic_abort(&out);
      return false;
    }
    done += n;
  }
  return atomic_commit(&out) == AtomicResult::ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fputs("usage: io_floor SOURCE DIR SIZE...\n", stderr);
    return 2;
  }
  std::vector<char> block(kBlock, 'x');
  std::vector<std::string> written;
  const auto start = std::chrono::steady_clock::now();
  bool ok = read_whole(argv[1], block);
  for (int k = 3; k < argc && ok; ++k) {
    std::string path = argv[2];
    path += "/io_floor_";
    path += std::to_string(k);
    ok = write_committed(path, std::strtoull(argv[k], nullptr, 10), block);
    written.push_back(path);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  for (const std::string &path : written) plat_remove_file(path);
  if (!ok) {
    std::fputs("io_floor: reading or writing failed\n", stderr);
    return 1;
  }
  std::printf("%.4f\n", took.count());
  return 0;
}
