// The orrendel subcommands as typed: what each asks for, and the usage errors.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commandline/Instances.h"
#include "commandline/Subcommands.h"

namespace commandline = platform::commandline;
using commandline::Subcommand;

namespace {

commandline::ParsedSubcommand Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "orrendel");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return commandline::ParseSubcommand(static_cast<int>(argv.size() - 1), argv.data());
}

const std::string kUsage =
    "Usage: orrendel [OPTION]... | orrendel switch N [--wait] | status [--json] | watch [--json] | "
    "auto-scan on|off|toggle | settings | quit\n";

TEST(Subcommands, EachIsKnownByItsNameAlone) {
  for (const char* name : {"switch", "status", "watch", "auto-scan", "settings", "quit"})
    EXPECT_TRUE(commandline::IsSubcommand(name)) << name;
  for (const char* other : {"--switch", "Status", "help", "", "switch2"}) EXPECT_FALSE(commandline::IsSubcommand(other));
}

TEST(Subcommands, TheArgumentsGiveWhatEachAsksFor) {
  struct Case {
    std::vector<std::string> words;
    Subcommand::Kind kind;
    unsigned port;
    bool wait, json;
    Subcommand::AutoScan autoScan;
  };
  const Case cases[] = {
      {{"switch", "2"}, Subcommand::kSwitch, 2, false, false, Subcommand::kToggle},
      {{"switch", "4", "--wait"}, Subcommand::kSwitch, 4, true, false, Subcommand::kToggle},
      {{"switch", "0"}, Subcommand::kSwitch, 0, false, false, Subcommand::kToggle},
      {{"status"}, Subcommand::kStatus, 0, false, false, Subcommand::kToggle},
      {{"status", "--json"}, Subcommand::kStatus, 0, false, true, Subcommand::kToggle},
      {{"watch", "--json"}, Subcommand::kWatch, 0, false, true, Subcommand::kToggle},
      {{"auto-scan", "on"}, Subcommand::kAutoScan, 0, false, false, Subcommand::kOn},
      {{"auto-scan", "off"}, Subcommand::kAutoScan, 0, false, false, Subcommand::kOff},
      {{"auto-scan", "toggle"}, Subcommand::kAutoScan, 0, false, false, Subcommand::kToggle},
      {{"settings"}, Subcommand::kSettings, 0, false, false, Subcommand::kToggle},
      {{"quit"}, Subcommand::kQuit, 0, false, false, Subcommand::kToggle},
  };
  for (const Case& c : cases) {
    const commandline::ParsedSubcommand parsed = Parse(c.words);
    ASSERT_TRUE(parsed.subcommand) << c.words[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.subcommand->kind, c.kind) << c.words[0];
    EXPECT_EQ(parsed.subcommand->name, c.words[0]);
    EXPECT_EQ(parsed.subcommand->port, c.port) << c.words[0];
    EXPECT_EQ(parsed.subcommand->wait, c.wait) << c.words[0];
    EXPECT_EQ(parsed.subcommand->json, c.json) << c.words[0];
    EXPECT_EQ(parsed.subcommand->autoScan, c.autoScan) << c.words[0];
  }
}

TEST(Subcommands, WrongArgumentsAreAUsageErrorWithTheUsageLine) {
  const std::vector<std::vector<std::string>> wrong = {
      {"switch"},           {"switch", "two"},         {"switch", "-1"},        {"switch", "2", "--json"},
      {"switch", "2", "3"}, {"switch", "99999999999"}, {"status", "--wait"},    {"status", "--json", "--json"},
      {"watch", "x"},       {"auto-scan"},             {"auto-scan", "maybe"},  {"auto-scan", "on", "off"},
      {"settings", "now"},  {"quit", "--force"},
  };
  for (const auto& words : wrong) {
    const commandline::ParsedSubcommand parsed = Parse(words);
    EXPECT_FALSE(parsed.subcommand) << words[0] << " " << words.size();
    EXPECT_EQ(parsed.error, "orrendel " + words[0] + ": wrong arguments\n" + kUsage);
  }
}

}  // namespace

namespace {

// watch waits without end: no timeout cuts its wait short, however far the clock's end is; a
// bounded wait waits what is left of it, a far one the longest timeout at most, then looks again.
TEST(WaitingForChanges, TheUnboundedWaitHasNoTimeoutAndABoundedOneWaitsWhatIsLeft) {
  namespace commandline = platform::commandline;
  using std::chrono::hours;
  using std::chrono::seconds;
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(commandline::MillisecondsUntil(commandline::Deadline::max()), std::nullopt);
  const std::optional<guint> inTen = commandline::MillisecondsUntil(now + seconds(10));
  ASSERT_TRUE(inTen);
  EXPECT_LE(*inTen, 10'000u);
  EXPECT_GT(*inTen, 5'000u);
  EXPECT_EQ(commandline::MillisecondsUntil(now - seconds(1)), 0u) << "a deadline passed waits no more";
  EXPECT_EQ(commandline::MillisecondsUntil(now + hours(24 * 365)), G_MAXUINT) << "not wrapped round to less";
}

}  // namespace
