// The executable in Contents/MacOS: it links only the C++ runtime, so that a start that needs
// nothing of the program (orrendel --version) loads none of its libraries. A subcommand loads
// the command line's module from the bundle's Contents/PlugIns; every other start (and a
// subcommand that starts an Orrendel of its own) loads the program's, Program.so, and runs its
// main there. A module that cannot be loaded ends the start with the loader's reason.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/Modules.h"

namespace {

namespace launcher = platform::launcher;

// Contents/PlugIns of the bundle whose Contents/MacOS holds this executable (its path resolved,
// as the link bin/orrendel is); empty when that path cannot be read.
std::string ModulesFolder() {
  char executable[4096];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  if (length <= 0 || length == sizeof executable) return {};
  std::string contents(executable, static_cast<size_t>(length));
  for (int folder = 0; folder < 2; ++folder) {  // the executable's name, then MacOS
    const size_t slash = contents.rfind('/');
    if (slash == std::string::npos) return {};
    contents.erase(slash);
  }
  return contents + "/PlugIns/";
}

// The entry of the module in the folder; the process ends with one line naming what could not
// be loaded when it is missing. `flags`: RTLD_GLOBAL for the program, so that the modules it
// loads in turn (the desktop front end) call its code. Never unloaded.
void* ModuleEntry(const std::string& folder, const char* module, const char* entry, int flags, const char* what) {
  const char* reason = "the executable's own path cannot be read";
  if (!folder.empty()) {
    if (void* loaded = dlopen((folder + module).c_str(), RTLD_LAZY | flags)) {
      if (void* found = dlsym(loaded, entry)) return found;
    }
    reason = dlerror();
  }
  std::fprintf(stderr, "Orrendel: cannot load %s: %s\n", what, reason);
  std::exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
  // The one answer the launcher gives itself; with anything else on the line the program
  // parses the whole of it.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Orrendel " ORRENDEL_VERSION "\n", stdout);
    return 0;
  }
  const std::string folder = ModulesFolder();
  // A subcommand is the running Orrendel's to carry out; the program is loaded only when none
  // runs and the subcommand starts one of its own.
  if (argc > 1 && argv[1][0] != '-') {
    reinterpret_cast<launcher::CommandLineEntry*>(ModuleEntry(
        folder, launcher::kCommandLineModule, launcher::kCommandLineEntry, RTLD_LOCAL, "the command line"))(argc, argv);
  }
  return reinterpret_cast<launcher::ProgramEntry*>(
      ModuleEntry(folder, launcher::kProgramModule, launcher::kProgramEntry, RTLD_GLOBAL, "the program"))(argc, argv);
}
