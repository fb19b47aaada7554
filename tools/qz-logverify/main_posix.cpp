/*
 * Hands the arguments after the program name and any QZ_LOG_KEY to Run.
 */
#include <cstdlib>

#include "logverify.h"

int main(int argc, char** argv) {
  const char* key = std::getenv("QZ_LOG_KEY");
  return qz::logverify::Run({argv + 1, argv + argc}, key ? std::optional<std::string>(key) : std::nullopt);
}
