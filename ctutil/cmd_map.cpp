// ctutil map APPDIR [-o FILE.html]: the page that maps the request blocks and
// items of a plant.
#include <cstdio>
#include <ostream>

#include "ctutil/command.h"
#include "ctutil/ct_map.h"
#include "ctutil/map_page.h"
#include "ctutil/text_codec.h"
#include "platform/platform.h"

namespace {

constexpr const char *kDefaultPage = "kplrsq-map.html";

}  // namespace

int run_map(const CommandCall &call) {
  const std::string &appdir = call.arguments[0];
  const std::string out = call.value("-o").empty() ? std::string(kDefaultPage) : std::string(call.value("-o"));
  PlantMap map;
  std::string error;
  if (!read_plant_map(appdir, &map, &error)) return command_error(call.err, error);
  const std::string page = map_page_html(map, plant_title(appdir));
  if (out == "-") {
    call.out.write(page.data(), static_cast<std::streamsize>(page.size()));
    return 0;
  }
  OpenFailure failure = OpenFailure::none;
  std::FILE *file = plat_open_file(out, "wb", &failure);
  if (file == nullptr) return command_error(call.err, cat({out, ": cannot be created"}));
  const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
  if (plat_close_file(file) != 0 || !written) return command_error(call.err, cat({out, ": cannot be written"}));
  call.out << "ctutil: the map of " << appdir << " is in " << out << '\n';
  // The items drawn red, counted as ctutil check counts them.
  call.out << "overlapping items: " << map.overlapping_items << '\n';
  return 0;
}
