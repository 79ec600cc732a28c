/*
 * Checks that a text reader turns Windows text bytes into the pieces fgets would give, and that it
 * reports whether the text ended or failed. Table cases write a small file, read it to the end and
 * compare the pieces. The failure cases replace the platform's read with a scripted one, so short,
 * failing and empty reads come at a chosen call. Larger texts put CR, LF and Ctrl-Z around a chunk
 * edge. Replaced operations find their test's state through ops_context, so the context is set
 * before the reader opens its file.
 */
#include "support/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace {

using testing_util::ScratchDir;
using testing_util::ScopedOps;

// All pieces of `content`, read with pieces of `capacity` bytes.
std::vector<std::string> pieces_of(const std::string &content, std::size_t capacity) {
  ScratchDir dir;
  testing_util::write_text(dir.path() / "f.txt", content);
  TextReader reader;
  std::vector<std::string> pieces;
  // ASSERT macros need a void function, so a failed open is recorded with ADD_FAILURE and the
  // empty list goes back.
  if (!text_open(&reader, dir.file("f.txt"))) {
    ADD_FAILURE() << "cannot open fixture";
    return pieces;
  }
  std::string piece;
  while (read_piece(&reader, capacity, &piece)) pieces.push_back(piece);
  // The last call must clear the piece as well as return false; text left from the call before
  // would show here.
  EXPECT_TRUE(piece.empty());
  // The end stays the end.
  EXPECT_FALSE(read_piece(&reader, capacity, &piece));
  text_close(&reader);
  return pieces;
}

struct PieceCase {
  const char *what;
  std::string content;
  std::size_t capacity;
  std::vector<std::string> expected;
};

class TextPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(TextPieces, ReadsAsTextModeFgets) {
  const PieceCase &c = GetParam();
  EXPECT_EQ(pieces_of(c.content, c.capacity), c.expected) << c.what;
}

using S = std::string;

// Literals are split after \x1A because a hex escape takes in all hex digits that follow it, such
// as the c of the next line. The NUL case passes its lengths, since a string built from a plain
// literal would stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Translation, TextPieces,
    ::testing::Values(
        PieceCase{"CR LF becomes LF", "a\r\nb\r\n", 512, {"a\n", "b\n"}},
        PieceCase{"bare LF stays", "a\nb\n", 512, {"a\n", "b\n"}},
        PieceCase{"CR not before LF stays", "a\rb\n", 512, {"a\rb\n"}},
        PieceCase{"only the CR next to the LF goes", "a\r\r\n", 512, {"a\r\n"}},
        PieceCase{"CR at the end of the file stays", "a\r", 512, {"a\r"}},
        PieceCase{"LF CR keeps the CR on the next line", "a\n\rb", 512, {"a\n", "\rb"}},
        PieceCase{"Ctrl-Z ends the file", "a\nb\x1A" "c\nd\n", 512, {"a\n", "b"}},
        PieceCase{"Ctrl-Z first gives nothing", "\x1A" "abc\n", 512, {}},
        PieceCase{"CR before Ctrl-Z stays", "a\r\x1A\n", 512, {"a\r"}},
        PieceCase{"empty file", "", 512, {}},
        PieceCase{"last line without LF", "a\nbc", 512, {"a\n", "bc"}},
        PieceCase{"NUL bytes are kept", S("a\0b\n\0\n", 6), 512, {S("a\0b\n", 4), S("\0\n", 2)}}));

// Capacity 4 leaves room for 3 characters, so "abcdefg\n" comes as abc, def and g with its LF. In
// "abc\r\n" the piece is full before the CR; the CR is still dropped and the LF comes alone.
INSTANTIATE_TEST_SUITE_P(
    Capacity, TextPieces,
    ::testing::Values(
        PieceCase{"long line split at capacity - 1", "abcdefg\n", 4, {"abc", "def", "g\n"}},
        PieceCase{"LF after a full piece comes alone", "abc\nd", 4, {"abc", "\n", "d"}},
        PieceCase{"dropped CR takes no room", "ab\r\ncd", 4, {"ab\n", "cd"}},
        PieceCase{"CR LF split by capacity", "abc\r\n", 4, {"abc", "\n"}},
        PieceCase{"capacity 2 gives single characters", "ab\r\n", 2, {"a", "b", "\n"}},
        PieceCase{"capacity 1 reads nothing", "ab\n", 1, {}}));

// Reads as the system may give them: at most `piece` bytes each, and the
// read numbered `fail_at` (from 1) fails, after `before_error` bytes, or
// brings nothing without saying why when `silent`.
struct ReadScript {
  const char *what;
  std::string content;
  std::size_t piece;
  // 0 lets every read succeed, as the count is already 1 at the first comparison.
  int fail_at;
  std::size_t before_error;
  bool silent;
  std::vector<std::string> expected;
  bool failed;
};

struct ScriptState {
  const ReadScript *script = nullptr;
  int reads = 0;
};

std::size_t scripted_read(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  ScriptState &state = testing_util::ops_context<ScriptState>();
  const ReadScript &s = *state.script;
  if (++state.reads == s.fail_at) {
    // Zero bytes with no end reported is neither end of file nor an error, and the reader has to
    // count it as a failure.
    if (s.silent) {
      *end = ReadEnd::none;
      return 0;
    }
    // The native read gets `end` too, so the error is stored after it and replaces whatever it
    // reported.
    const std::size_t got = plat_native_ops().read_file(stream, data, std::min(size, s.before_error), end);
    *end = ReadEnd::error;
    return got;
  }
  return plat_native_ops().read_file(stream, data, std::min(size, s.piece), end);
}

class FailingReads : public ::testing::TestWithParam<ReadScript> {};

// Fewer bytes than asked are not the end of the file; a failed read ends the
// text, with the piece it cut short dropped, and says so.
TEST_P(FailingReads, EndTheTextOnlyWhereTheyFail) {
  const ReadScript &c = GetParam();
  ScratchDir dir;
  testing_util::write_text(dir.path() / "f.txt", c.content);
  // Declared before `scoped`, so it outlives the operations that point to it.
  ScriptState state{.script = &c};
  ScopedOps scoped;
  scoped.ops.context = &state;
  scoped.ops.read_file = scripted_read;
  TextReader reader;
  ASSERT_TRUE(text_open(&reader, dir.file("f.txt")));
  std::vector<std::string> pieces;
  std::string piece;
  while (read_piece(&reader, 512, &piece)) pieces.push_back(piece);
  EXPECT_EQ(pieces, c.expected) << c.what;
  EXPECT_EQ(text_failed(&reader), c.failed) << c.what;
  // The end stays the end, and the stream is not read again.
  const int reads = state.reads;
  EXPECT_FALSE(read_piece(&reader, 512, &piece)) << c.what;
  EXPECT_EQ(state.reads, reads) << c.what;
  text_close(&reader);
}

const std::string kLines = "a\r\nbb\ncc\n";

// With 4 bytes per read, the first read of kLines gives "a\r\nb"; the second fails, so "a\n"
// stands and the begun "b" is dropped. In the Ctrl-Z case the first 3 bytes already end the text,
// so the failing second read is never made. In the last case the bytes are complete, but no end of
// file confirmed it, so the text counts as failed.
INSTANTIATE_TEST_SUITE_P(
    Reads, FailingReads,
    ::testing::Values(
        ReadScript{"one byte at a time", kLines, 1, 0, 0, false, {"a\n", "bb\n", "cc\n"}, false},
        ReadScript{"failure between lines", kLines, 3, 3, 0, false, {"a\n", "bb\n"}, true},
        ReadScript{"failure inside a line drops it", kLines, 4, 2, 0, false, {"a\n"}, true},
        ReadScript{"failure at the first read", kLines, 512, 1, 0, false, {}, true},
        ReadScript{"bytes before the error count", kLines, 512, 1, 4, false, {"a\n"}, true},
        ReadScript{"nothing without an end is a failure", kLines, 3, 2, 0, true, {"a\n"}, true},
        ReadScript{"a CR whose LF cannot be read", "a\r\nb\n", 2, 2, 0, false, {}, true},
        ReadScript{"a failure behind a Ctrl-Z is not met", "a\n\x1A" "b\n", 3, 2, 0, false, {"a\n"}, false},
        ReadScript{"a failure after the last byte", "a\n", 2, 2, 0, false, {"a\n"}, true}));

// A CR that ends one chunk of the stream and the LF that begins the next are
// still one line end.
TEST(TextFile, CrLfAcrossChunkBoundary) {
  // After 4095 x's the CR is byte 4096, the last one a chunk can hold, and the LF opens the next
  // chunk. The capacity of two chunks keeps the line in one piece, so a split can't hide a wrong
  // join.
  const std::string first(kTextChunkSize - 1, 'x');
  const std::vector<std::string> pieces = pieces_of(first + "\r\ny\r\n", 2 * kTextChunkSize);
  EXPECT_EQ(pieces, (std::vector<std::string>{first + "\n", "y\n"}));
}

TEST(TextFile, LoneCrAtChunkEndStays) {
  const std::string first(kTextChunkSize - 1, 'x');
  const std::vector<std::string> pieces = pieces_of(first + "\ry\n", 2 * kTextChunkSize);
  EXPECT_EQ(pieces, (std::vector<std::string>{first + "\ry\n"}));
}

TEST(TextFile, CtrlZInLaterChunkEndsFile) {
  // The Ctrl-Z lies 10 bytes into the second chunk, behind a first chunk without any line end.
  const std::string first(kTextChunkSize + 10, 'x');
  const std::vector<std::string> pieces = pieces_of(first + "\x1A" + "more\n", 3 * kTextChunkSize);
  EXPECT_EQ(pieces, (std::vector<std::string>{first}));
}

TEST(TextFile, MissingFileDoesNotOpen) {
  ScratchDir dir;
  TextReader reader;
  // Starts as none, so `missing` below can only come from the failed open.
  OpenFailure failure = OpenFailure::none;
  EXPECT_FALSE(text_open(&reader, dir.file("none.txt"), &failure));
  EXPECT_EQ(failure, OpenFailure::missing);
}

// text_open goes through the platform: binary mode for the open, and the
// close through the seam as well.
struct SeamLog {
  std::string mode;
  int closes = 0;
};

TEST(TextFile, OpensBinaryAndClosesThroughSeam) {
  ScratchDir dir;
  testing_util::write_text(dir.path() / "f.txt", "a\r\n");
  SeamLog log;
  ScopedOps scoped;
  scoped.ops.context = &log;
  // Both replacements note the call and pass it on to the native operation, so a real file is
  // still opened, read and closed.
  scoped.ops.open_file = [](const std::string &path, const char *mode, OpenFailure *failure) {
    testing_util::ops_context<SeamLog>().mode = mode;
    return plat_native_ops().open_file(path, mode, failure);
  };
  scoped.ops.close_file = [](std::FILE *stream) {
    ++testing_util::ops_context<SeamLog>().closes;
    return plat_native_ops().close_file(stream);
  };
  TextReader reader;
  ASSERT_TRUE(text_open(&reader, dir.file("f.txt")));
  std::string piece;
  EXPECT_TRUE(read_piece(&reader, 512, &piece));
  EXPECT_EQ(piece, "a\n");
  text_close(&reader);
  EXPECT_EQ(log.mode, "rb");
  EXPECT_EQ(log.closes, 1);
}

// A reader on a stream the caller opened leaves the stream to the caller.
TEST(TextFile, AttachedStreamIsRead) {
  ScratchDir dir;
  testing_util::write_text(dir.path() / "f.txt", "one\r\ntwo");
  std::FILE *stream = plat_open_file(dir.file("f.txt"), "rb");
  ASSERT_NE(stream, nullptr);
  TextReader reader;
  text_attach(&reader, stream);
  std::string piece;
  ASSERT_TRUE(read_piece(&reader, 512, &piece));
  EXPECT_EQ(piece, "one\n");
  ASSERT_TRUE(read_piece(&reader, 512, &piece));
  EXPECT_EQ(piece, "two");
  EXPECT_FALSE(read_piece(&reader, 512, &piece));
  plat_close_file(stream);
}

}  // namespace
