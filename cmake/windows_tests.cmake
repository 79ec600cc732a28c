# Tests of the Windows cross build: GoogleTest compiled from the sources that
# Debian's googletest package ships, and every test program run under Wine
# (the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR) as a whole.
set(DAD_AVAZ_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${DAD_AVAZ_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${DAD_AVAZ_GTEST_SOURCE} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest's own code is not held to this project's warning flags.
set(dad_avaz_saved_options "")
get_directory_property(dad_avaz_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${DAD_AVAZ_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${dad_avaz_saved_options}")

include(GoogleTest)

# Test programs register one test per program instead of one per test case:
# every test case would otherwise start Wine once. Cases whose suite or name
# ends in "Posix" need POSIX behaviour and are left out; the labels given for
# the program (PROPERTIES LABELS ...) stay, so `ctest -LE posix` still leaves
# out programs that only run on POSIX.
function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target} --gtest_filter=-*Posix*)
  # Property values are read one by one so that lists (LABELS "a;b") stay whole.
  set(in_properties FALSE)
  set(i 1)
  math(EXPR count "${ARGC} - 1")
  while(i LESS_EQUAL count)
    set(arg "${ARGV${i}}")
    math(EXPR next "${i} + 1")
    if(in_properties AND next LESS_EQUAL count)
      set_tests_properties(${target} PROPERTIES ${arg} "${ARGV${next}}")
      math(EXPR i "${i} + 2")
    else()
      if(arg STREQUAL "PROPERTIES")
        set(in_properties TRUE)
      endif()
      math(EXPR i "${i} + 1")
    endif()
  endwhile()
endfunction()
