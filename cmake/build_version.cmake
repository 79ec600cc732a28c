# The version of a build: what `git describe --always --dirty` says of the
# source tree (the nearest tag, the commits since it and the commit, with
# "-dirty" when tracked files were changed), or a text that says there was
# no git to ask.
#
#   cmake -DSOURCE=DIR -DOUT=FILE.cpp -P build_version.cmake
#       writes the C++ source that defines kBuildVersion (ctutil/build_version.h),
#       only when its text changes, so that an unchanged version compiles nothing
#   cmake -DSOURCE=DIR -P build_version.cmake
#       prints the version on standard output (make dist names its archives so)
set(version "unknown-no-git")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE} describe --always --dirty
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND NOT described STREQUAL "")
    set(version "${described}")
  endif()
endif()

if(NOT DEFINED OUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
  return()
endif()
set(text "// Generated at build time from the source tree's git state; not kept in git.\n#include \"ctutil/build_version.h\"\n\nconst char *const kBuildVersion = \"${version}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
