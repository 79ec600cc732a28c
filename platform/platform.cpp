/*
 * Keeps one shared table pointer, reread on each lookup, so installs apply immediately.
 */
#include "platform/platform.h"

namespace {
const PlatformOps *g_ops = nullptr;
}  // namespace

const PlatformOps &plat_ops() { return g_ops != nullptr ? *g_ops : plat_native_ops(); }

void plat_set_ops(const PlatformOps *ops) { g_ops = ops; }
