# The cross build has no GoogleTest installed for its target: it builds one from the sources
# Debian's googletest package puts in /usr/src/googletest; its targets carry the same
# GTest:: names as find_package gives.
set(KORVA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${KORVA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code is not held to this project's warning flags.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
# The test programs are listed when ctest runs (under Wine), so building them needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
