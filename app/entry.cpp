/*
 * Hands the process's arguments to OrrendelMain and returns its result as exit status.
 */
#include "app/Main.h"

int main(int argc, char* argv[]) { return OrrendelMain(argc, argv); }
