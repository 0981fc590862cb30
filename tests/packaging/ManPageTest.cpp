// The manual page: well-formed for groff, and naming every option and subcommand the program's
// --help lists, the files it keeps and the shortcuts examples; installed with the completions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "CommandOutput.h"
#include "TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

// The tests read the page from the source tree, so an edit to it is checked without a rebuild;
// only the install test at the end looks at an installed copy.
const std::string kManPage = ORRENDEL_SOURCE_DIR "/packaging/man/orrendel.1";

// Reads in binary so that two files can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The page as man shows it, on wide lines without hyphenation, bold and underline.
std::string Rendered() {
  int status = -1;
  // The tests search for whole phrases, so a phrase must not be broken over two lines: hence 300
  // columns and no hyphenation. With -P -c the terminal driver marks bold and underline by
  // overstriking instead of escape sequences, and col -b takes the overstrikes out. col -x writes
  // spaces for tabs, which the expressions counting seven spaces below depend on.
  return CommandOutput("groff -man -Tutf8 -rLL=300n -rHY=0 -P -c " + kManPage + " 2>/dev/null | col -bx", status);
}

TEST(ManPage, GroffReadsItWithoutAWarning) {
  // CommandOutput leaves the status alone when the pipe cannot be opened, so starting from -1
  // makes that case fail the check for 0.
  int status = -1;
  // With -z groff formats the page but prints none of it, so whatever is captured is a diagnostic.
  const std::string warnings = CommandOutput("groff -man -Tutf8 -ww -z " + kManPage + " 2>&1", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(warnings, "");
  // The order of the redirections matters: standard error goes to the pipe first, then standard
  // output is dropped. The other way round both would be dropped and the check would see nothing.
  const std::string checked = CommandOutput("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + kManPage + " 2>&1 >/dev/null", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(checked, "");
}

TEST(ManPage, NamesEveryOptionAndSubcommandOfTheHelp) {
  int status = -1;
  const std::string help = CommandOutput(std::string(ORRENDEL_BUNDLE_DIR) + "/Contents/MacOS/Orrendel --help", status);
  ASSERT_EQ(status, 0);
  const std::string page = Rendered();
  // Two dashes, a lower-case letter, then letters and dashes: "--front-end" is taken whole, and a
  // following blank or "=" ends the name.
  const std::regex option("--[a-z][a-z-]*");
  std::set<std::string> named;
  for (auto match = std::sregex_iterator(help.begin(), help.end(), option); match != std::sregex_iterator(); ++match)
    named.insert(match->str());
  // Without a lower bound, a help text in which the expression found nothing would leave the loop
  // below with nothing to check, and the test would pass.
  EXPECT_GE(named.size(), 10u) << help;
  for (const std::string& name : named) EXPECT_NE(page.find(name), std::string::npos) << name;
  // These are written out here, not read from --help, so a new subcommand needs an entry of its
  // own. Each must appear on one line with its arguments, just as spelled.
  for (const char* subcommand : {"switch N", "status", "watch", "auto-scan on|off|toggle", "settings", "quit",
                                  "shortcuts install|remove", "shortcuts print sway|hyprland|i3", "displays"})
    EXPECT_NE(page.find(std::string("orrendel ") + subcommand), std::string::npos) << subcommand;
}

TEST(ManPage, HasTheFilesTheExitStatusesTheEnvironmentAndTheShortcutExamples) {
  const std::string page = Rendered();
  for (const char* text :
       {"FILES", "~/.config/orrendel/HOTKEY.CFG", "~/.local/state/orrendel/orrendel.log", "orrendel.log.1",
        "/usr/lib/udev/rules.d/70-orrendel.rules", "~/.config/autostart/org.orrendel.Orrendel.desktop", "EXIT STATUS",
        "ENVIRONMENT", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "org.gnome.settings-daemon.plugins.media-keys",
        "command 'orrendel switch 2'", "Custom Shortcuts", "khotkeys", "bindsym Ctrl+Alt+2 exec orrendel switch 2",
        "HOT KEYS ON EACH DESKTOP", "Add shortcuts"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  // The three statuses must come in this order below the heading. [\s\S]* spans the lines between
  // them, as a plain dot does not match a newline.
  const std::regex statuses(R"(EXIT STATUS\n\s+0\s+Done\.[\s\S]*\n\s+1\s+The action failed[\s\S]*\n\s+2\s+A usage error)");
  EXPECT_TRUE(std::regex_search(page, statuses)) << page;
}

// The page's section under the heading, up to the next heading; empty when either is missing.
std::string Section(const std::string& page, const char* heading, const char* next) {
  // A heading counts only when it fills a line from its first column, so the same words within a
  // sentence are passed over. The result begins with the newline before the heading.
  const size_t from = page.find(std::string("\n") + heading + "\n"), to = page.find(std::string("\n") + next + "\n");
  return from != std::string::npos && to != std::string::npos && from < to ? page.substr(from, to - from) : "";
}

// The texts the expression's group matches in the text.
std::set<std::string> Matches(const std::string& text, const std::regex& expression, int group = 0) {
  // A set, so a text that occurs several times counts once. It holds copies, which lets callers
  // pass a temporary text or expression.
  std::set<std::string> found;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), expression); match != std::sregex_iterator();
       ++match)
    found.insert((*match)[group]);
  return found;
}

// The exit statuses --help names are those the page's EXIT STATUS lists, 130 and 143 among them.
TEST(ManPage, ListsTheExitStatusesTheHelpNames) {
  int status = -1;
  const std::string help = CommandOutput(std::string(ORRENDEL_BUNDLE_DIR) + "/Contents/MacOS/Orrendel --help", status);
  ASSERT_EQ(status, 0);
  const size_t said = help.find("Exit status:");
  ASSERT_NE(said, std::string::npos) << help;
  const std::regex number(R"(\b\d+\b)");
  // Everything from "Exit status:" to the end of the help is searched, so a number printed further
  // down would count as a status too.
  const std::set<std::string> named = Matches(help.substr(said), number);
  const std::string section = Section(Rendered(), "EXIT STATUS", "ENVIRONMENT");
  ASSERT_FALSE(section.empty()) << Rendered();
  // Each entry's statuses begin its line; the text under it is indented further.
  std::set<std::string> listed;
  // Two passes: the first takes what stands after exactly seven spaces, the second splits it. A
  // line beginning with "130, 143" gives that text as group 1, then "130" and "143".
  for (const std::string& entry : Matches(section, std::regex(R"(\n {7}(\d+(?:, \d+)*))"), 1))
    listed.merge(Matches(entry, number));
  // Comparing with fixed values as well catches a change made to the help and the page alike.
  EXPECT_EQ(named, (std::set<std::string>{"0", "1", "2", "130", "143"})) << help.substr(said);
  EXPECT_EQ(listed, named) << section;
}

TEST(ManPage, ItsEnvironmentListsTheVariablesOrrendelReadsAndNoOther) {
  const std::string section = Section(Rendered(), "ENVIRONMENT", "FILES");
  ASSERT_FALSE(section.empty()) << Rendered();
  // Each entry's name begins its line; the text under it is indented further.
  const std::set<std::string> listed = Matches(section, std::regex(R"(\n {7}([A-Z][A-Z_]+)\b)"), 1);
  // Equality works both ways: a variable missing from the page fails, and so does an extra one.
  // The set is kept by hand, so a change to the section has to be made here too.
  EXPECT_EQ(listed, (std::set<std::string>{"XDG_CONFIG_HOME", "XDG_STATE_HOME", "JOURNAL_STREAM", "XDG_RUNTIME_DIR", "HOME", "DISPLAY",
                                           "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_SESSION_ID", "LANGUAGE",
                                           "LC_ALL", "LC_MESSAGES", "LANG", "DBUS_SESSION_BUS_ADDRESS", "NO_COLOR",
                                           "TERM"}))
      << section;
}

TEST(Install, PutsTheGzippedManPageAndTheCompletionsWhereTheSystemLooks) {
  TemporaryDirectory prefix;
  int status = -1;
  // Installs from the build directory into a temporary prefix, leaving the system untouched. The
  // output is dropped, so a failure shows only in the status.
  CommandOutput("cmake --install " ORRENDEL_BUILD_DIR " --prefix " + prefix.path.string() + " > /dev/null 2>&1", status);
  ASSERT_EQ(status, 0);
  const fs::path man = prefix.path / "share/man/man1/orrendel.1.gz";
  ASSERT_TRUE(fs::exists(man));
  // The unpacked bytes are compared, because the compressed ones may vary with the compression
  // level and the header.
  EXPECT_EQ(CommandOutput("gzip -dc " + man.string(), status), Read(kManPage));
  const std::string completions = ORRENDEL_SOURCE_DIR "/packaging/completions/";
  EXPECT_EQ(Read(prefix.path / "share/bash-completion/completions/orrendel"), Read(completions + "orrendel.bash"));
  EXPECT_EQ(Read(prefix.path / "share/zsh/vendor-completions/_orrendel"), Read(completions + "_orrendel"));
  EXPECT_EQ(Read(prefix.path / "share/fish/vendor_completions.d/orrendel.fish"), Read(completions + "orrendel.fish"));
}

}  // namespace
