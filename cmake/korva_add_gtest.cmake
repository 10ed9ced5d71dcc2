# korva_add_gtest(<target> <source>... [LIBRARIES <library>...] [PROPERTIES <property>...])
#
# One GoogleTest program: built from the sources, linked with the libraries it tests, the test
# support headers and GoogleTest's main, and each of its tests registered with ctest.
# PROPERTIES go to every test it registers.
function(korva_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;PROPERTIES")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} korva_test_support GTest::gtest_main)
  # Listing a program's tests starts it once; under Wine on a busy machine that start alone
  # can take longer than the default five seconds.
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
