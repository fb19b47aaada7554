/*
 * Passes the arguments after the program name to Run and returns its code.
 */
#include "release.h"

int main(int argc, char** argv) { return qz::release::Run({argv + 1, argv + argc}); }
