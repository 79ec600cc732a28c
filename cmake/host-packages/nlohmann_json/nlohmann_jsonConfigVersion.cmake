# The version test of the build machine's package; it does not depend on the
# target architecture.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
