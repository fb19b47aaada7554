# QZ_WINDOWS selects the _windows source files, QZ_POSIX the _posix ones.
if(WIN32)
  set(QZ_WINDOWS ON)
  set(QZ_PLATFORM_SUFFIX windows)
  # One self-contained executable: no libstdc++, libgcc or winpthread DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
  set(QZ_POSIX ON)
  set(QZ_PLATFORM_SUFFIX posix)
endif()

# qz_platform_sources(<target> <base>...) adds <base>_windows.cpp or
# <base>_posix.cpp, so portable files never carry #ifdef forests.
function(qz_platform_sources target)
  foreach(base IN LISTS ARGN)
    target_sources(${target} PRIVATE ${base}_${QZ_PLATFORM_SUFFIX}.cpp)
  endforeach()
endfunction()

# qz_library(<name> SOURCES ... DEPS ...) declares one package's static library.
function(qz_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PLATFORM" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(A_PLATFORM)
    qz_platform_sources(${name} ${A_PLATFORM})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC qz_third_party ${A_DEPS} PRIVATE qz_warnings)
endfunction()
