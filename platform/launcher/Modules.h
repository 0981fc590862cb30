// The bundle's modules the launcher loads from Contents/PlugIns, and the entry it calls in each
// by its unmangled name.
#pragma once

namespace platform::launcher {

// Program.so: the program and the platform; the program's own main.
inline constexpr char kProgramModule[] = "Program.so";
inline constexpr char kProgramEntry[] = "main";
using ProgramEntry = int(int argc, char* argv[]);

// CommandLine.so: a subcommand (argv[1] a word that is not an option) against the running
// Orrendel, with GIO alone. The process ends there (with the subcommand's status, or 2 for a
// usage error), unless none runs and the subcommand starts one of its own: the entry then
// returns, and the program is loaded and given the same arguments.
inline constexpr char kCommandLineModule[] = "CommandLine.so";
inline constexpr char kCommandLineEntry[] = "OrrendelRunAgainstRunningOne";
using CommandLineEntry = void(int argc, char* argv[]);

}  // namespace platform::launcher
