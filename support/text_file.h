// Reading text files the way a Windows program reads them in text mode.
//
// Item files, message files and the language list are written on Windows and
// read there through the C runtime's text mode: a CR directly before a LF is
// dropped and a Ctrl-Z byte ends the file. The reader below gives the same
// characters on every platform from a stream opened in binary mode, and hands
// them out in the pieces fgets would return for a buffer of a given size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/platform.h"

// Bytes taken from the stream per read.
constexpr std::size_t kTextChunkSize = 4096;

struct TextReader {
  std::FILE *stream = nullptr;
  std::array<unsigned char, kTextChunkSize> chunk{};
  std::size_t filled = 0;                 // bytes of `chunk` holding data
  std::size_t next = 0;                   // next unread byte of `chunk`
  ReadEnd stream_end = ReadEnd::none;     // what stopped the last read of the stream
  bool ended = false;                     // end of file, Ctrl-Z or a failed read met
  bool failed = false;                    // the text ran into a read that failed
  // How long a read may bring nothing before it is given up (0: no limit);
  // kept by text_open and text_attach.
  uint32_t limit_ms = kReadLimitDefaultMs;
};

// Opens `path` in binary mode through the platform and starts a reader on it.
// False when the file cannot be opened (`failure` says why, when given).
bool text_open(TextReader *reader, const std::string &path, OpenFailure *failure = nullptr);

// Starts a reader on a stream the caller opened in binary mode. The caller
// keeps the stream and closes it; the reader must not be used afterwards.
void text_attach(TextReader *reader, std::FILE *stream);

// Closes the stream of a reader started by text_open; a stream whose read
// stalled stays open (see ReadEnd::stalled).
void text_close(TextReader *reader);

// True when a read of the stream failed before the text ended: the pieces
// handed out so far are what could be read, and the file may hold more. Only
// the system's end of file (or a Ctrl-Z) ends a text; a read that brings
// nothing without either is a failure too.
inline bool text_failed(const TextReader *reader) { return reader->failed; }

// True when the text failed because a read brought nothing within the
// reader's limit: the stream is abandoned.
inline bool text_stalled(const TextReader *reader) { return reader->stream_end == ReadEnd::stalled; }

// The next piece of text, as fgets with a buffer of `capacity` bytes returns
// it: the piece ends after a LF or when it holds capacity - 1 characters.
// NUL bytes are kept in the piece. False, with an empty piece, at the end of
// the file, after a failed read (the piece it cut short is dropped: see
// text_failed), and for a capacity below 2, which leaves no room for a
// character.
bool read_piece(TextReader *reader, std::size_t capacity, std::string *piece);
