// The executable in Contents/MacOS: it links only the C++ runtime, so that a start that needs
// nothing of the program (orrendel --version) loads none of its libraries. Every other start
// loads the program from the bundle's Contents/PlugIns/Program.so and runs its main there; a
// module that cannot be loaded ends the start with the loader's reason.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using MainEntry = int(int argc, char* argv[]);

// Contents/PlugIns/Program.so of the bundle whose Contents/MacOS holds this executable (its
// path resolved, as the link bin/orrendel is); empty when that path cannot be read.
std::string ProgramModulePath() {
  char executable[4096];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  if (length <= 0 || length == sizeof executable) return {};
  std::string contents(executable, static_cast<size_t>(length));
  for (int folder = 0; folder < 2; ++folder) {  // the executable's name, then MacOS
    const size_t slash = contents.rfind('/');
    if (slash == std::string::npos) return {};
    contents.erase(slash);
  }
  return contents + "/PlugIns/Program.so";
}

int CannotLoad(const char* reason) {
  std::fprintf(stderr, "Orrendel: cannot load the program: %s\n", reason);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The one answer the launcher gives itself; with anything else on the line the program
  // parses the whole of it.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Orrendel " ORRENDEL_VERSION "\n", stdout);
    return 0;
  }
  const std::string path = ProgramModulePath();
  if (path.empty()) return CannotLoad("the executable's own path cannot be read");
  // Global, so that the modules the program loads in turn (the desktop front end) call its
  // code; never unloaded.
  void* program = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!program) return CannotLoad(dlerror());
  auto* programMain = reinterpret_cast<MainEntry*>(dlsym(program, "main"));
  if (!programMain) return CannotLoad(dlerror());
  return programMain(argc, argv);
}
