// orrendel-libddcutil-report: loads libddcutil.so.4 as a program of ours would (dlopen), has it
// report the displays it detects on standard error ("displays: N" after its report) and exits
// normally, so that whatever the library writes at exit shows on standard output. Exit status 3
// when the library cannot be loaded.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main() {
  void* library = dlopen("libddcutil.so.4", RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  using SetOutput = void (*)(FILE*);
  using ReportDisplays = int (*)(bool includeInvalid, int depth);
  auto setOutput = reinterpret_cast<SetOutput>(dlsym(library, "ddca_set_fout"));
  auto reportDisplays = reinterpret_cast<ReportDisplays>(dlsym(library, "ddca_report_displays"));
  if (!setOutput || !reportDisplays) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  setOutput(stderr);
  int displays = reportDisplays(false, 0);
  std::fprintf(stderr, "displays: %d\n", displays);
  return 0;
}
