/*
 * Checks the program's first steps: which architecture it reports, and how it prepares the switch
 * record and its lock. RunMain runs the program whole and returns what it wrote, while some tests
 * also call is_pid_native directly. The answer of sysctlbyname is set beforehand, as a value or as
 * an injected error, so one machine can play all the cases. Two tests fill KVMSwitch with junk
 * first, so that a field left untouched would show.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "StderrCapture.h"
#include "WorkingDirectory.h"
#include "app/KVMSwitch.h"
#include "app/Main.h"
#include "corefoundation/CoreFoundation.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"
#include "system/sysctl.h"

namespace faults = platform::faults;

namespace {

const std::string kNative = "Orrendel is running natively on an Intel-based Macintosh computer\n";
const std::string kLittleEndian = "Orrendel is running on a Little Endian Byte Order CPU\n";

// Runs the program in a fresh working directory, with the bundle's resources: what it wrote.
std::string RunMain() {
  // Declared first and so destroyed last, when the program and the capture are done with it.
  TemporaryWorkingDirectory cwd;
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  StderrCapture capture;
  char name[] = "Orrendel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(OrrendelMain(1, argv), 0);
  return capture.Stop();
}

}  // namespace

TEST(IsPidNative, OtherProcessIsNotAskedAbout) {
  // If the query were made, its failure would show in the result and the output. Process 42 gets 0
  // without one, the same value as a translated process, so 0 does not prove that translation was
  // found.
  faults::Inject("sysctlbyname", EIO, faults::kEveryCall);
  StderrCapture capture;
  EXPECT_EQ(is_pid_native(42), 0);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(faults::Calls("sysctlbyname"), 0);
}

struct ArchitectureCase {
  const char* title;
  int procNative;  // the value the system reports, when the query succeeds
  int error;       // the query's errno, 0 when it succeeds
  int result;
  // All that comes before the byte order line: the diagnostics of is_pid_native, where there are
  // some, then the verdict that start-up adds.
  std::string lines;
};

class Architecture : public testing::TestWithParam<ArchitectureCase> {};

TEST_P(Architecture, ResultAndLinesComeBeforeTheByteOrderLine) {
  const ArchitectureCase& c = GetParam();
  platform::sysctl::SetProcNative(c.procNative);
  // The error has to last, because is_pid_native is run here directly and then again inside
  // RunMain.
  if (c.error != 0) faults::Inject("sysctlbyname", c.error, faults::kEveryCall);
  {
    // The block ends this capture before RunMain opens its own.
    StderrCapture capture;
    EXPECT_EQ(is_pid_native(0), c.result);
    std::string written = capture.Stop();
    // is_pid_native writes no verdict, so the text is cut at the last "Orrendel is". For native
    // that is position 0, which leaves nothing; for ENOENT the sysctlbyname line remains.
    EXPECT_EQ(written, c.lines.substr(0, c.lines.rfind("Orrendel is")));
  }
  EXPECT_EQ(RunMain(), c.lines + kLittleEndian);
}

// Both errors give -1 and the PowerPC verdict, but ENOENT leaves one diagnostic line and EPERM
// two.
INSTANTIATE_TEST_SUITE_P(
    Results, Architecture,
    testing::Values(
        ArchitectureCase{"native", 1, 0, 1, kNative},
        ArchitectureCase{"translated", 0, 0, 0, "Orrendel is not native but running translated using Rosetta\n"},
        ArchitectureCase{"unknown name", 1, ENOENT, -1,
                         "sysctlbyname_with_pid(0): sysctlbyname failed: " + std::string(strerror(ENOENT)) + "\n"
                         "Orrendel is running natively on a PowerPC Macintosh computer\n"},
        ArchitectureCase{"other error", 1, EPERM, -1,
                         "sysctlbyname_with_pid(0): sysctlbyname failed: " + std::string(strerror(EPERM)) + "\n"
                         "is_pid_native: sysctlbyname_with_pid  failed:" + std::string(strerror(EPERM)) + "\n"
                         "Orrendel is running natively on a PowerPC Macintosh computer\n"}),
    [](const testing::TestParamInfo<ArchitectureCase>& info) {
      std::string name = info.param.title;
      // GoogleTest takes only letters, digits and underscores in a case name.
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST(Startup, AnyOtherArchitectureResultWritesNoLine) {
  // A result other than 1, 0 and -1 matches no verdict, so the byte order line stands alone.
  platform::sysctl::SetProcNative(7);
  EXPECT_EQ(RunMain(), kLittleEndian);
}

TEST(Startup, ZeroesTheSwitchRecordAndCreatesTheLock) {
  std::memset(&KVMSwitch, 0xA5, sizeof KVMSwitch);
  // With creation failing, no region is stored in the lock, so a null there comes from the
  // zeroing; otherwise the 0xA5 bytes would remain.
  faults::Inject("MPCreateCriticalRegion", kMPInsufficientResourcesErr);
  EXPECT_EQ(RunMain(), kNative + kLittleEndian + "Can not Create Critical Region Byte Order CPU\n");
  EXPECT_EQ(KVMSwitch.lock, nullptr) << "the record was zeroed before the lock was made";
  EXPECT_EQ(KVMSwitch.sessionInactive, 0);
  EXPECT_EQ(KVMSwitch.info.status, 0);
  EXPECT_EQ(KVMSwitch.info.transport, 0);
  EXPECT_EQ(KVMSwitch.info.portCount, 0);
  EXPECT_EQ(faults::Calls("MPCreateCriticalRegion"), 1);
  // The failure is reported but does not stop the program, so the exit step still makes its call.
  EXPECT_EQ(faults::Calls("MPDeleteCriticalRegion"), 1) << "start-up went on to its last step";
}

TEST(Startup, CreatesTheLockInTheZeroedRecordAndDeletesThatRegionAtExit) {
  std::memset(&KVMSwitch, 0xA5, sizeof KVMSwitch);
  faults::StartTrace();
  EXPECT_EQ(RunMain(), kNative + kLittleEndian);
  std::vector<std::string> steps;
  // Keeps the architecture query and the calls whose names begin with MP; searching back from
  // position 0 can match only a prefix.
  for (const std::string& call : faults::Trace())
    if (call == "sysctlbyname" || call.rfind("MP", 0) == 0) steps.push_back(call);
  EXPECT_EQ(steps, (std::vector<std::string>{"sysctlbyname", "MPCreateCriticalRegion", "MPDeleteCriticalRegion"}));
  // The ID stays in the record after the deletion, so a lock that is not null need not be usable.
  EXPECT_NE(KVMSwitch.lock, nullptr);
  EXPECT_EQ(KVMSwitch.info.status, 0) << "zeroed before the lock was made";
  EXPECT_EQ(KVMSwitch.sessionInactive, 0);
  EXPECT_EQ(platform::live::Count("MPCriticalRegion"), 0u) << "the region made is the region deleted";
  EXPECT_EQ(platform::live::Misuses(), 0u);
}
