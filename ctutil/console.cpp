// ctutil on the console: the runner's output and messages go to the C
// library's standard output and standard error as they are set up (on
// Windows in the text mode they start in), so that the bytes on the console
// are those the commands printed through printf before they wrote to streams.
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "ctutil/ctutil.h"

namespace {

// A stream buffer that hands every character on to a C stream at once (the
// C stream buffers); a write or a flush that fails sets the stream's badbit.
class FileStreamBuf : public std::streambuf {
 public:
  explicit FileStreamBuf(std::FILE *file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(traits_type::to_char_type(c), file_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file_));
  }
  int sync() override { return std::fflush(file_) != 0 || std::ferror(file_) != 0 ? -1 : 0; }

 private:
  std::FILE *file_;
};

}  // namespace

int run_ctutil_console(int argc, const char *const *argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  FileStreamBuf out_buffer(stdout);
  FileStreamBuf err_buffer(stderr);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  const int status = run_ctutil(args, out, err);
  err.flush();
  return status;
}
