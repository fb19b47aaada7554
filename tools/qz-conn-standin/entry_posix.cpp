#include <string>
#include <vector>

#include "standin.h"

// Passes every argument after the program name to Run and returns its status.
int main(int argc, char** argv) { return qz::standin::Run(std::vector<std::string>(argv + 1, argv + argc)); }
