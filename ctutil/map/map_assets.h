// The style sheet and scripts of the page of ctutil map, built into the
// program from ctutil/map/ (page.css, guard.js, page.js).
#pragma once

extern const char *const kMapPageStyle;
// Installed before anything else runs: errors of the page end up in the
// self-check element, which a headless browser test reads from the DOM.
extern const char *const kMapPageGuard;
extern const char *const kMapPageScript;
