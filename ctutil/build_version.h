// The version of this build of the programs, as the source tree's git state
// named it when they were built (cmake/build_version.cmake writes its
// definition). It tells builds apart; the product version the generator
// writes into its outputs is kVersionText (model/vocabulary.h).
#pragma once

extern const char *const kBuildVersion;
