// The module of the subcommands against the running Orrendel: the client part of the command
// line and what it reads, without the program, its devices or its front ends.
#include <cstdio>
#include <cstdlib>

#include "commandline/Subcommands.h"
#include "launcher/Modules.h"

extern "C" __attribute__((visibility("default"))) void OrrendelRunAgainstRunningOne(int argc, char* argv[]) {
  const platform::commandline::ParsedSubcommand parsed = platform::commandline::ParseSubcommand(argc, argv);
  if (!parsed.subcommand) {
    std::fputs(parsed.error.c_str(), stderr);
    std::exit(2);
  }
  // The computers' file is written by the program's own start-up, which knows the settings folder
  // and needs no running Orrendel.
  if (parsed.subcommand->kind == platform::commandline::Subcommand::kComputer) return;
  platform::commandline::RunAgainstRunningOne(*parsed.subcommand);
}

static_assert(sizeof(&OrrendelRunAgainstRunningOne) == sizeof(platform::launcher::CommandLineEntry*));
