/*
 * Entry point that passes the arguments to the command layer and returns its exit code.
 */
#include "cmd/cmd.h"

int main(int argc, char** argv) { return qz::cmd::Main(argc, argv); }
