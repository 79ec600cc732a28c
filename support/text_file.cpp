#include "support/text_file.h"

namespace {

constexpr int kCtrlZ = 0x1A;

// The next byte of the stream, or EOF. Bytes that came before the end of
// the file or an error are handed out first; after them the stream is not
// read again.
int raw_byte(TextReader *reader) {
  if (reader->next == reader->filled) {
    if (reader->stream == nullptr || reader->stream_end != ReadEnd::none) return EOF;
    reader->filled = plat_read_within(reader->stream, reader->chunk.data(), reader->chunk.size(), &reader->stream_end,
                                      reader->limit_ms);
    reader->next = 0;
    // Nothing came, and the system says neither end nor error: it gives no
    // more, which is no end of file.
    if (reader->filled == 0 && reader->stream_end == ReadEnd::none) reader->stream_end = ReadEnd::error;
    if (reader->filled == 0) return EOF;
  }
  return reader->chunk[reader->next++];
}

// The next byte without taking it. A refill keeps the byte in the chunk, so
// stepping back one position is always possible.
int peek_byte(TextReader *reader) {
  const int c = raw_byte(reader);
  if (c != EOF) --reader->next;
  return c;
}

// The next character after text-mode translation, or EOF.
int text_char(TextReader *reader) {
  if (reader->ended) return EOF;
  const int c = raw_byte(reader);
  if (c == EOF || c == kCtrlZ) {
    // Once ended, the reader stays at the end, whatever follows a Ctrl-Z.
    reader->ended = true;
    reader->failed = c == EOF && (reader->stream_end == ReadEnd::error || reader->stream_end == ReadEnd::stalled);
    return EOF;
  }
  if (c == '\r' && peek_byte(reader) == '\n') return raw_byte(reader);
  return c;
}

}  // namespace

bool text_open(TextReader *reader, const std::string &path, OpenFailure *failure) {
  std::FILE *stream = plat_open_file(path, "rb", failure);
  if (stream == nullptr) return false;
  text_attach(reader, stream);
  return true;
}

void text_attach(TextReader *reader, std::FILE *stream) {
  reader->stream = stream;
  reader->filled = 0;
  reader->next = 0;
  reader->stream_end = ReadEnd::none;
  reader->ended = false;
  reader->failed = false;
}

void text_close(TextReader *reader) {
  if (reader->stream != nullptr && !text_stalled(reader)) plat_close_file(reader->stream);
  reader->stream = nullptr;
  reader->ended = true;
}

bool read_piece(TextReader *reader, std::size_t capacity, std::string *piece) {
  piece->clear();
  while (piece->size() + 1 < capacity) {
    const int c = text_char(reader);
    if (c == EOF) break;
    piece->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A piece cut short by a failed read is not text of the file.
  if (reader->failed) piece->clear();
  return !piece->empty();
}
