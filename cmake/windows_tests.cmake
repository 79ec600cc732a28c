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
# Compiled without optimisation, as the test programs are: half the time.
target_compile_options(gtest PRIVATE ${DAD_AVAZ_TEST_COMPILE_OPTIONS})
target_compile_options(gtest_main PRIVATE ${DAD_AVAZ_TEST_COMPILE_OPTIONS})

include(GoogleTest)

# The Wine prefix is set up once, by a test that every test running under
# Wine requires: the test programs can then run side by side (ctest -j) in
# one prefix, served by one Wine server, started first, that outlives each
# program by half a minute instead of starting anew for each (a server
# still running from an earlier run is used as it is). The first program
# Wine starts in a new prefix sets the prefix up; where it is set up, the
# test costs about a second. The server and the system processes Wine starts
# beside it (services, devices) live on after the test: they are given no
# output of the test's, which ctest would otherwise wait for until they end.
get_filename_component(dad_avaz_wine_dir ${MINGW_WINE} DIRECTORY)
add_test(NAME wine_prefix
         COMMAND sh -c "mkdir -p \"$WINEPREFIX\" && { \"$0\" -p30 </dev/null >/dev/null 2>&1 || true; } && exec \"$@\" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1"
                 ${dad_avaz_wine_dir}/wineserver ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")

# Test programs register one test per program instead of one per test case:
# every test case would otherwise start Wine once. Cases whose suite or name
# ends in "Posix" need POSIX behaviour and are left out.
set(DAD_AVAZ_PROGRAM_TEST_ARGS --gtest_filter=-*Posix*)
set(DAD_AVAZ_PROGRAM_TEST_FIXTURES wine)
include(${CMAKE_CURRENT_LIST_DIR}/program_tests.cmake)
