#include "items/items.h"

// Item analysis arrives with its own change; until then groups keep no items.
void analyse_typa_group(CtHandle *, uint32_t) {}
void analyse_typb_group(CtHandle *, uint32_t, uint32_t) {}
