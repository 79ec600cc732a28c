# The build machine's header-only JSON library (Debian nlohmann-json3-dev) for
# the Windows cross builds. Only its own headers go on the include path: the
# rest of /usr/include belongs to the build machine's C library.
set(_nlohmann_host_headers /usr/include/nlohmann)
if(NOT EXISTS ${_nlohmann_host_headers}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  return()
endif()
set(_nlohmann_staged ${CMAKE_BINARY_DIR}/host-headers)
if(NOT EXISTS ${_nlohmann_staged}/nlohmann)
  file(MAKE_DIRECTORY ${_nlohmann_staged})
  file(CREATE_LINK ${_nlohmann_host_headers} ${_nlohmann_staged}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_staged})
endif()
