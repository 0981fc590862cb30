// orrendel displays over the tests' own backend: one line per monitor, and a line on standard
// error with status 1 when none answers, the library is missing or a device is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "TestDisplays.h"
#include "displays/DisplaysCommand.h"

namespace displays = platform::displays;

namespace {

// What one run left behind, copied into strings so that it outlives the buffers the two streams
// were written to.
struct Listed {
  int status;
  std::string out, errors;
};

// The command's output and status with the backend (none: the library cannot be loaded).
Listed List(std::unique_ptr<TestDisplays> backend) {
  char* out = nullptr;
  char* errors = nullptr;
  std::size_t outSize = 0, errorsSize = 0;
  // A memory stream allocates and grows its own buffer; the pointer and size given here can be
  // relied on only after a flush or a close.
  std::FILE* outFile = open_memstream(&out, &outSize);
  std::FILE* errorsFile = open_memstream(&errors, &errorsSize);
  const int status = displays::ListDisplays(
      [&backend](std::string& why) -> std::unique_ptr<displays::DisplayBackend> {
        // This text stands for the loader's own message: the test below finds it in brackets
        // inside the command's line.
        if (!backend) why = "libddcutil.so.4: cannot open shared object file";
        // Moving out of a null pointer gives null, so one return serves both the missing library
        // and the working backend.
        return std::move(backend);
      },
      outFile, errorsFile);
  // Closing writes the final address and the terminating zero to out and errors, so both closes
  // come before the strings are built, and a silent stream reads as "".
  std::fclose(outFile);
  std::fclose(errorsFile);
  Listed listed{status, out, errors};
  // The stream's buffer belongs to the caller once closed; it is freed after Listed has copied it.
  std::free(out);
  std::free(errors);
  return listed;
}

TEST(DisplaysCommand, ListsEachMonitorWithItsInputByNameAndValueAndWhatItOffers) {
  auto backend = std::make_unique<TestDisplays>();
  backend->Add(5, "DEL", "DELL U2720Q");
  backend->Add(7, "GSM", "LG HDR 4K");
  // The second monitor takes the fallbacks: 0x1B is printed without a name, the empty input list
  // as "none listed" and the empty serial as "-". The first keeps what Add gives: serial S5, input
  // 0x0F, inputs 0x0F and 0x11.
  backend->monitors.at(7).found.currentInput = 0x1B;
  backend->monitors.at(7).found.inputs = {};
  backend->monitors.at(7).found.serial = "";
  const Listed listed = List(std::move(backend));
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out,
            "Monitor on /dev/i2c-5: DEL DELL U2720Q, serial S5; input DisplayPort-1 (0x0F); offers DisplayPort-1 "
            "(0x0F), HDMI-1 (0x11)\n"
            "Monitor on /dev/i2c-7: GSM LG HDR 4K, serial -; input 0x1B; offers none listed\n");
  EXPECT_EQ(listed.errors, "");
}

TEST(DisplaysCommand, SaysWhenNoneAnswersTheLibraryIsMissingOrADeviceIsRefused) {
  const Listed none = List(std::make_unique<TestDisplays>());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.errors, "orrendel: no monitor answers over DDC/CI (see README, \"Switching the monitors too\").\n");

  const Listed missing = List(nullptr);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors,
            "orrendel: libddcutil cannot be loaded (libddcutil.so.4: cannot open shared object file); install the "
            "package libddcutil4.\n");

  // A refused device is reported on standard error, yet the status stays 0 because another monitor
  // was found.
  auto refusing = std::make_unique<TestDisplays>();
  refusing->refused = {"/dev/i2c-3"};
  refusing->Add(5, "DEL", "DELL U2720Q");
  const Listed refused = List(std::move(refusing));
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.errors,
            "orrendel: no permission to open /dev/i2c-3: install the ddcutil package's udev rule or add yourself to "
            "the i2c group (see README, \"Switching the monitors too\")\n");
}

}  // namespace
