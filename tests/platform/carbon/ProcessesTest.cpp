/*
 * Moves the front between this process and one other through the Carbon process calls, then reads
 * it back to see which has it. MakeOtherProcessFrontmost sends this process behind without adding
 * to the SetFrontProcess count, so the counter reflects the calls a test made itself. The expected
 * counts hold only when the front process and the counter start afresh for each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "carbon/Processes.h"
#include "system/Faults.h"

namespace carbon = platform::carbon;

namespace {

bool Same(const ProcessSerialNumber& a, const ProcessSerialNumber& b) {
  return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

bool ThisProcessIsFront() {
  ProcessSerialNumber self{}, front{};
  EXPECT_EQ(GetCurrentProcess(&self), noErr);
  EXPECT_EQ(GetFrontProcess(&front), noErr);
  return Same(self, front);
}

TEST(Processes, ThisProcessStartsFrontmostAndComesBack) {
  EXPECT_TRUE(ThisProcessIsFront());
  carbon::MakeOtherProcessFrontmost();
  EXPECT_FALSE(ThisProcessIsFront());
  EXPECT_EQ(carbon::SetFrontProcessCalls(), 0);

  ProcessSerialNumber self{};
  GetCurrentProcess(&self);
  EXPECT_EQ(SetFrontProcess(&self), noErr);
  EXPECT_TRUE(ThisProcessIsFront());
  EXPECT_EQ(carbon::SetFrontProcessCalls(), 1);
}

TEST(Processes, SetFrontProcessTakesEitherProcessOrTheCurrentProcessAlias) {
  carbon::MakeOtherProcessFrontmost();
  ProcessSerialNumber other{};
  GetFrontProcess(&other);
  const ProcessSerialNumber alias = {0, kCurrentProcess};
  EXPECT_EQ(SetFrontProcess(&alias), noErr);
  EXPECT_TRUE(ThisProcessIsFront());
  EXPECT_EQ(SetFrontProcess(&other), noErr);
  EXPECT_FALSE(ThisProcessIsFront());

  const ProcessSerialNumber unknown = {7, 7};
  EXPECT_EQ(SetFrontProcess(&unknown), procNotFound);
  EXPECT_EQ(SetFrontProcess(nullptr), paramErr);
  ProcessSerialNumber front{};
  GetFrontProcess(&front);
  EXPECT_TRUE(Same(front, other));
  // The alias, the other process, the unknown number and the null pointer make 2 accepted and 2
  // refused calls, hence 4.
  EXPECT_EQ(carbon::SetFrontProcessCalls(), 4) << "failed calls count too";
}

TEST(Processes, Faults) {
  const ProcessSerialNumber alias = {0, kCurrentProcess};
  // {9, 9} marks the number as unwritten, so a failing call that still filled its output would be
  // caught below.
  ProcessSerialNumber psn = {9, 9};
  const struct {
    const char* call;
    std::function<OSErr()> run;
  } cases[] = {
      {"GetCurrentProcess", [&] { return GetCurrentProcess(&psn); }},
      {"GetFrontProcess", [&] { return GetFrontProcess(&psn); }},
      {"SetFrontProcess", [&] { return SetFrontProcess(&alias); }},
  };
  carbon::MakeOtherProcessFrontmost();
  for (const auto& c : cases) {
    // An injected fault is spent by one call: ThisProcessIsFront expects noErr from two of these
    // functions after the loop.
    platform::faults::Inject(c.call, procNotFound);
    EXPECT_EQ(c.run(), procNotFound) << c.call;
    EXPECT_TRUE(Same(psn, {9, 9})) << c.call;
  }
  EXPECT_FALSE(ThisProcessIsFront());
  EXPECT_EQ(GetCurrentProcess(nullptr), paramErr);
  EXPECT_EQ(GetFrontProcess(nullptr), paramErr);
}

}  // namespace
