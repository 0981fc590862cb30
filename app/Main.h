// Start-up and exit of the program.
#pragma once

// The program's main: start-up, the event loop, exit. Returns 0 when the loop has ended.
int OrrendelMain(int argc, char* argv[]);

// 1 = the process runs natively, 0 = translated, -1 = the query failed. pid 0 is the caller.
int is_pid_native(int pid);
