# GoogleTest is built from Debian's sources for both targets, so the MinGW
# test binaries link the same version as the native ones.
set(QZ_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QZ_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${QZ_GOOGLETEST_SOURCE}: run scripts/deps")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${QZ_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# qz_test(<name> SOURCES ... DEPS ...) declares one test binary and registers
# it as a single CTest entry: under Wine every process start costs time, so a
# binary runs once with all its cases rather than once per case.
function(qz_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PLATFORM" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_PLATFORM)
    qz_platform_sources(${name} ${A_PLATFORM})
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main qz_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
