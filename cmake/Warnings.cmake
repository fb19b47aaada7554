# Warnings apply to our own targets only; third-party code (GoogleTest,
# stb) is compiled with its own settings. Designated initializers that leave
# members at their defaults are deliberate, so that one warning is off.
add_library(qz_warnings INTERFACE)
target_compile_options(qz_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers
                       $<$<BOOL:${QZ_WERROR}>:-Werror>)
