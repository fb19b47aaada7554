# Header-only libraries reach both builds through a build-local include
# directory holding just their trees: the MinGW compiler must never see the
# host's /usr/include, where glibc headers would shadow its own.
set(QZ_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
set(_qz_header_trees
  "/usr/include/nlohmann|nlohmann"
  "/usr/include/stb|stb")
foreach(entry IN LISTS _qz_header_trees)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 src)
  list(GET parts 1 dst)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "${src} is missing: run scripts/deps to install the build dependencies")
  endif()
  file(COPY ${src}/ DESTINATION ${QZ_THIRD_PARTY_INCLUDE}/${dst})
endforeach()

add_library(qz_third_party INTERFACE)
target_include_directories(qz_third_party SYSTEM INTERFACE ${QZ_THIRD_PARTY_INCLUDE})
