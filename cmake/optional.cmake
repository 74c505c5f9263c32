# Everything beyond CMake, Ninja, a C and C++ compiler and GoogleTest is
# optional: a missing package or program leaves out what it brings, with one
# configure message, and the tests that need it are shown as skipped, with
# the reason, never as passed.
#
# A package is hidden, even when installed, with
# -DCMAKE_DISABLE_FIND_PACKAGE_<Name>=ON; a program found with find_program
# by giving its variable the value OFF (e.g. -DPRH_MONO=OFF), which
# find_program keeps as it is.

# prh_left_out(WHAT EFFECT): the one configure message for a missing WHAT.
function(prh_left_out what effect)
  message(STATUS "prh: ${what} not found: ${effect}")
endfunction()

# prh_skipped_test(NAME REASON): a test that cannot run here, listed under its
# own name and reported by ctest as skipped with REASON in its output.
function(prh_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()
