# korva_add_qtest(<target> <source>... [LIBRARIES <library>...])
#
# One Qt Test program: built from the sources with moc, linked with the libraries it tests,
# the test support headers and Qt Test, and each of its test functions registered with ctest
# as <target>.<function>, on Qt's offscreen platform. The functions are listed from the built
# program (its -functions), as gtest_discover_tests lists a GoogleTest program's tests.
function(korva_add_qtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} korva_test_support Qt6::Test)
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D NAME=${target}
                             -D OUT=${listed} -P ${PROJECT_SOURCE_DIR}/cmake/korva_list_qtest.cmake
    VERBATIM)
  # Until the program is built there is nothing to list: ctest then reports it missing.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include} "if(EXISTS \"${listed}\")\n  include(\"${listed}\")\nelse()\n"
                        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
