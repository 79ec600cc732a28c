# Registers each test program as one test (instead of one test per test
# case, as GoogleTest's gtest_discover_tests does), for builds where starting
# a process costs more than most test cases: under Wine, and with the
# sanitizers (each process maps their memory and checks for leaks at its
# end). The program runs all its cases and names each that fails. The
# includer may set DAD_AVAZ_PROGRAM_TEST_ARGS (arguments of every program)
# and DAD_AVAZ_PROGRAM_TEST_FIXTURES (fixtures every program requires). The
# labels given for the program (PROPERTIES LABELS ...) stay, so that
# `ctest -L` and `-LE` choose programs as they choose test cases.
function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target} ${DAD_AVAZ_PROGRAM_TEST_ARGS})
  if(DAD_AVAZ_PROGRAM_TEST_FIXTURES)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED "${DAD_AVAZ_PROGRAM_TEST_FIXTURES}")
  endif()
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
