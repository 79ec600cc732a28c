#include "model/run.h"

namespace {
RunValues g_run;
}  // namespace

RunValues &run_values() { return g_run; }

void run_reset() { g_run = RunValues{}; }
