# Run with cmake -DQZ_FONT_DIR=<empty dir> -DQZ_SOURCE=<repo> -P: fetches a
# font under a wrong SHA-256, which must stop with the check's message and
# leave no file behind.
include(${QZ_SOURCE}/cmake/Assets.cmake)
qz_fetch_font(font 400Regular/PublicSans_400Regular.ttf
              0000000000000000000000000000000000000000000000000000000000000000)
message(STATUS "font accepted under a wrong digest: ${font}")
