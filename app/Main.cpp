/*
 * Starts the program, runs its event loop and tidies up after it. OrrendelMain takes the launch
 * options, builds the application, prints two diagnostic lines about the processor, and prepares
 * the global switch record before discovery and the hot keys use it. The order of those steps
 * matters.
 */
#include "app/Main.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/CarbonApp.h"
#include "app/HotKeys.h"
#include "app/KVMSwitch.h"
#include "hid/HIDDiscovery.h"
#include "launch/LaunchOptions.h"
#include "system/sysctl.h"

int is_pid_native(int pid) {
  // Only the calling process can be queried; another pid gets 0 without a system call.
  if (pid != 0) return 0;
  int32_t native = 0;
  size_t size = sizeof native;
  if (sysctlbyname("sysctl.proc_native", &native, &size, nullptr, 0) == 0) return native;
  int error = errno;
  fprintf(stderr, "sysctlbyname_with_pid(0): sysctlbyname failed: %s\n", strerror(error));
  // ENOENT means that the system does not know this name; other errors get a second message.
  if (error != ENOENT) fprintf(stderr, "is_pid_native: sysctlbyname_with_pid  failed:%s\n", strerror(error));
  return -1;
}

namespace {

void WriteArchitectureLine() {
  switch (is_pid_native(0)) {
    case 1:
      fprintf(stderr, "Orrendel is running natively on an Intel-based Macintosh computer\n");
      break;
    case 0:
      fprintf(stderr, "Orrendel is not native but running translated using Rosetta\n");
      break;
    case -1:
      fprintf(stderr, "Orrendel is running natively on a PowerPC Macintosh computer\n");
      break;
  }
}

void WriteByteOrderLine() {
  // The first byte in memory is 0x01 on a little-endian processor and 0x02 on a big-endian one;
  // the zero bytes between would show any other order as unknown.
  const uint32_t probe = 0x02000001;
  unsigned char lowest;
  std::memcpy(&lowest, &probe, 1);
  if (lowest == 1) {
    fprintf(stderr, "Orrendel is running on a Little Endian Byte Order CPU\n");
  } else if (lowest == 2) {
    fprintf(stderr, "Orrendel is running on a Big Endian Byte Order CPU\n");
  } else {
    fprintf(stderr, "Orrendel is running on a Unknown Byte Order CPU\n");
  }
}

}  // namespace

int OrrendelMain(int argc, char* argv[]) {
  platform::launch::TakeLaunchOptions(argc, argv);
  {
    CarbonApp app;
    WriteArchitectureLine();
    WriteByteOrderLine();
    // Must precede the creation of the lock, whose id lives in this record and would be wiped.
    std::memset(&KVMSwitch, 0, sizeof KVMSwitch);
    if (MPCreateCriticalRegion(&KVMSwitch.lock) != noErr) {
      fprintf(stderr, "Can not Create Critical Region Byte Order CPU\n");
    }
    SetOurDockMenu();
    // The key codes come before discovery, which may already register hot keys for a switch it
    // opens. RegisterHotKeys follows discovery because it needs the port count.
    GetHotKeyConfiguration(KVMSwitch.hotKeys);
    HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount);
    RegisterHotKeys();
    app.Run();
    MPDeleteCriticalRegion(KVMSwitch.lock);
  }
  return 0;
}
