# korva_add_gtest(<target> <source>... [LIBRARIES <library>...] [PROPERTIES <property>...])
#
# One GoogleTest program: built from the sources, linked with the libraries it tests, the test
# support headers and GoogleTest's main, and each of its tests registered with ctest.
# PROPERTIES go to every test it registers.
function(korva_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;PROPERTIES")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} korva_test_support GTest::gtest_main)
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target})
  endif()
endfunction()
