/*
 * Locates the item file's name inside a server's option text.
 */
#include "model/vocabulary.h"

#include "support/ascii.h"

std::optional<FileClause> find_file_clause(std::string_view options) {
  constexpr std::string_view kClause = "FILE=";
  const std::size_t begin = find_nocase(options, kClause);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t name = begin + kClause.size();
  const std::size_t blank = options.find(' ', name);
  // "FILE=a.txt Mux=2" gives begin 0, name 5, end 10.
  return FileClause{begin, name, blank == std::string_view::npos ? options.size() : blank};
}
