// The least a C++ executable does: start, print one line, end. Linked to the C++ runtime alone,
// it is the baseline of orrendel --version.
#include <iostream>

int main() {
  std::cout << "Orrendel 1.0\n";
  return 0;
}
