// ctutil map APPDIR [-o FILE.html]: the page that maps the request blocks and
// items of a plant.
#include <cstdio>
#include <ostream>

#include "ctutil/command.h"
#include "ctutil/map/plant_map.h"
#include "ctutil/map/map_page.h"
#include "ctutil/files/text_codec.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "support/app_file.h"

namespace {

constexpr const char *kDefaultPage = "kplrsq-map.html";

// Writes the page to `out`. A file is replaced whole, as the CT files are:
// the page goes to a commit file beside it, forced to the disk and renamed
// over it, so that a full disk or a killed run leaves the old page as it was.
// Commit files that killed runs left of the same page go first (only those of
// processes that no longer run). A device or pipe under the name has no old
// page to keep and is written in place.
bool write_page(const std::string &out, const std::string &page, std::string *error) {
  if (plat_file_kind(out) == FileKind::other) {
    OpenFailure failure = OpenFailure::none;
    std::FILE *file = plat_open_file(out, "wb", &failure);
    if (file == nullptr) {
      *error = cat({out, ": cannot be created"});
      return false;
    }
    const bool written = plat_ops().write_file(file, page.data(), page.size()) == page.size();
    if (plat_close_file(file) != 0 || !written) {
      *error = cat({out, ": cannot be written"});
      return false;
    }
    return true;
  }
  AtomicFile file;
  if (atomic_begin(out, &file, true) != AtomicResult::ok) {
    *error = cat({out, ": cannot be created"});
    return false;
  }
  if (!atomic_write(&file, page.data(), page.size())) {
    atomic_abort(&file);
    *error = cat({out, ": cannot be written"});
    return false;
  }
  switch (atomic_commit(&file)) {
    case AtomicResult::ok:
      return true;
    case AtomicResult::unconfirmed:
      *error = cat({out, ": written, but the disk did not confirm it: a power loss may undo the change"});
      return false;
    default:
      *error = cat({out, ": cannot be written"});
      return false;
  }
}

}  // namespace

int run_map(const CommandCall &call) {
  const std::string &appdir = call.arguments[0];
  const std::string out = call.value(Option::output).empty() ? std::string(kDefaultPage) : std::string(call.value(Option::output));
  PlantMap map;
  std::string error;
  if (!read_plant_map(appdir, &map, &error, read_limit_setting())) return command_error(call.err, error);
  const std::string page = map_page_html(map, plant_title(appdir));
  if (out == "-") {
    call.out.write(page.data(), static_cast<std::streamsize>(page.size()));
    return 0;
  }
  if (!write_page(out, page, &error)) return command_error(call.err, error);
  call.out << "ctutil: the map of " << appdir << " is in " << out << '\n';
  // The items drawn red, counted as ctutil check counts them.
  call.out << "overlapping items: " << map.overlapping_items << '\n';
  return 0;
}
