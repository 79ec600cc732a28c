/*
 * Keeps one process-wide run state and its item budget.
 */
#include "model/run.h"

#include <new>

namespace {
RunValues g_run;
}  // namespace

RunValues &run_values() { return g_run; }

void run_reset() { g_run = RunValues{}; }

void count_run_items(uint64_t n) {
  // Subtracting avoids overflow for huge n.
  if (n > kRunItemLimit - g_run.items_created) throw std::bad_alloc();
  g_run.items_created += n;
}
