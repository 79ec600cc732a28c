// The page of ctutil map: one self-contained HTML file (inline CSS, script
// and SVG, nothing fetched) that draws a plant's request blocks and items on
// their address axes. The same map gives the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "ctutil/map/plant_map.h"

// The whole page. `title` names the plant (shown, not interpreted).
std::string map_page_html(const PlantMap &map, std::string_view title);

// The data the page's script draws from, as the JSON text embedded in it:
// servers, blocks as arrays of fields and the items as one column per field.
std::string map_page_data(const PlantMap &map);
