// The completions for bash, zsh and fish, each run by its own shell: the subcommands, the
// options and their values, and for switch the ports the running Orrendel answers on the bus
// (gdbus here a stand-in on PATH), or 1 2 3 4 when nothing answers, with next and previous.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CommandOutput.h"
#include "TemporaryDirectory.h"

namespace {

enum class Shell { kBash, kZsh, kFish };
enum class Bus { kAnswers, kSilent };

// One command line for one shell, and the complete set of candidates expected for it; their order
// does not matter.
struct Case {
  Shell shell;
  // Never empty, as Script takes the last word and its index. An empty last word means the cursor
  // stands after a blank, with nothing typed yet.
  std::vector<std::string> words;  // the command line, the last the word being completed
  Bus bus;
  std::vector<std::string> offered;
};

const std::string kCompletions = ORRENDEL_SOURCE_DIR "/packaging/completions/";

// Single quotes for the shell. A quote inside closes the string, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'. The test quotes the finished script once more for -c, so words
// that Script has already quoted pass through here twice and must survive it.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What the shell runs to complete the words, printing one candidate per line.
std::string Script(Shell shell, const std::vector<std::string>& words) {
  // bash and zsh get the words as an array, fish as one line. For orrendel, switch and an empty
  // word, the list is 'orrendel' 'switch' '' and the line is "orrendel switch " with its trailing
  // blank, which tells fish that a new word begins.
  std::string list, line;
  for (const std::string& word : words) {
    list += Quoted(word) + " ";
    line += (line.empty() ? "" : " ") + word;
  }
  // COMP_CWORD counts from 0 and zsh's CURRENT from 1, so for three words bash gets 2 and zsh gets
  // 3.
  const std::string index = std::to_string(words.size() - 1);
  switch (shell) {
    case Shell::kBash:
      // Calls the completion function directly with the variables bash would set, then prints the
      // reply. With an empty COMPREPLY printf still writes one blank line, which the test drops.
      return "source " + kCompletions + "orrendel.bash; COMP_WORDS=(" + list + "); COMP_CWORD=" + index +
             "; _orrendel; printf '%s\\n' \"${COMPREPLY[@]}\"";
    case Shell::kZsh:
      // Completion's own functions reduced to printing what they are given.
      return "fpath=(" + kCompletions + " $fpath); autoload -Uz _orrendel;"
             " compadd() { if [[ $1 == -a ]]; then print -rl -- ${(P)2}; else [[ $1 == -- ]] && shift;"
             " print -rl -- \"$@\"; fi };"
             " _describe() { local entry; for entry in ${(P)@[-1]}; do print -r -- ${entry%%:*}; done };"
             " _arguments() { local option; for option in \"$@\"; do print -r -- ${option%%\\[*}; done };"
             " words=(" + list + "); CURRENT=" + std::to_string(words.size()) + "; PREFIX=" + Quoted(words.back()) +
             "; _orrendel";
    case Shell::kFish:
      // fish prints a candidate, a tab and its description; cut keeps the candidate.
      return "source " + kCompletions + "orrendel.fish; complete -C " + Quoted(line) + " | cut -f1";
  }
  return "";
}

// Serves both as the command to run and as part of the test's name.
const char* Name(Shell shell) { return shell == Shell::kBash ? "bash" : shell == Shell::kZsh ? "zsh" : "fish"; }

class ShellCompletion : public testing::TestWithParam<Case> {
 protected:
  // A gdbus that answers the property as the running Orrendel does, or finds nobody to ask.
  void PutGdbusOnPath(Bus bus) {
    const std::string gdbus = (scratch.path / "gdbus").string();
    TemporaryDirectory::Write(gdbus, bus == Bus::kAnswers
                                         ? "#!/bin/sh\n"
                                           "[ \"$*\" = \"call --session --timeout 1 --dest org.orrendel.Orrendel "
                                           "--object-path /org/orrendel/Orrendel --method "
                                           "org.freedesktop.DBus.Properties.Get org.orrendel.Orrendel1 "
                                           "AvailablePorts\" ] || exit 1\n"
                                           "echo '(<[uint32 1, 3]>,)'\n"
                                         : "#!/bin/sh\necho 'Error: Could not connect' >&2\nexit 1\n");
    chmod(gdbus.c_str(), 0755);
  }

  // googletest builds a new fixture for each case, so no case sees the gdbus of another.
  TemporaryDirectory scratch;
};

TEST_P(ShellCompletion, OffersWhatTheCommandLineAccepts) {
  const Case& c = GetParam();
  const std::string shell = Name(c.shell);
  if (std::system(("command -v " + shell + " > /dev/null").c_str()) != 0)
    GTEST_SKIP() << "skipped: " << shell << " is not installed";
  PutGdbusOnPath(c.bus);
  const std::string command = "PATH=" + scratch.path.string() + ":$PATH " + shell + (c.shell == Shell::kZsh ? " -f" : "") +
                              " -c " + Quoted(Script(c.shell, c.words)) + " 2>&1";
  int status = -1;
  const std::string output = CommandOutput(command, status);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::string> offered;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) offered.push_back(line);
  // Both lists are sorted because the shells order candidates differently. Duplicates stay, so a
  // candidate offered twice fails the comparison.
  std::sort(offered.begin(), offered.end());
  std::vector<std::string> expected = c.offered;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(offered, expected) << "said: " << output;
}

const std::vector<std::string> kSubcommands = {"auto-scan", "computer", "displays", "quit",  "settings",
                                               "shortcuts", "status",   "switch",   "watch"};
const std::vector<std::string> kOptions = {"--switch", "--front-end", "--tile-window", "--autostart",
                                           "--dock-image", "--config-dir", "--log", "--replace",
                                           "--list-devices", "--help", "--version"};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish}) {
    cases.push_back({shell, {"orrendel", "switch", ""}, Bus::kAnswers, {"1", "3", "next", "previous"}});
    cases.push_back({shell, {"orrendel", "switch", ""}, Bus::kSilent, {"1", "2", "3", "4", "next", "previous"}});
    cases.push_back({shell, {"orrendel", "switch", "2", "--"}, Bus::kSilent, {"--wait"}});
    cases.push_back({shell, {"orrendel", "status", "--"}, Bus::kSilent, {"--json"}});
    cases.push_back({shell, {"orrendel", "watch", "--"}, Bus::kSilent, {"--json", "--follow"}});
    cases.push_back({shell, {"orrendel", "auto-scan", ""}, Bus::kSilent, {"on", "off", "toggle"}});
    // An empty list means that nothing may be offered, not even file names.
    cases.push_back({shell, {"orrendel", "quit", ""}, Bus::kSilent, {}});
    cases.push_back({shell, {"orrendel", "shortcuts", ""}, Bus::kSilent, {"install", "remove", "print"}});
    cases.push_back({shell, {"orrendel", "shortcuts", "print", ""}, Bus::kSilent, {"sway", "hyprland", "i3"}});
    cases.push_back({shell, {"orrendel", "shortcuts", "install", ""}, Bus::kSilent, {}});
    cases.push_back({shell, {"orrendel", "displays", ""}, Bus::kSilent, {}});
    cases.push_back({shell, {"orrendel", "--"}, Bus::kSilent, kOptions});
    if (shell == Shell::kZsh) continue;  // zsh's _arguments completes the options' values from their descriptions
    // A partly typed word must narrow the candidates. Only bash and fish are asked, here and for
    // "s" below, since zsh's compadd is replaced by one that does not filter.
    cases.push_back({shell, {"orrendel", "switch", "n"}, Bus::kSilent, {"next"}});
    cases.push_back({shell, {"orrendel", "--front-end", ""}, Bus::kSilent, {"gtk", "console", "none"}});
    cases.push_back({shell, {"orrendel", "--autostart", ""}, Bus::kSilent, {"on", "off"}});
  }
  // Where the subcommand goes, bash offers the options beside the subcommands; zsh and fish
  // offer the options once a dash is typed.
  std::vector<std::string> both = kSubcommands;
  both.insert(both.end(), kOptions.begin(), kOptions.end());
  cases.push_back({Shell::kBash, {"orrendel", ""}, Bus::kSilent, both});
  cases.push_back({Shell::kZsh, {"orrendel", ""}, Bus::kSilent, kSubcommands});
  cases.push_back({Shell::kFish, {"orrendel", ""}, Bus::kSilent, kSubcommands});
  cases.push_back({Shell::kBash, {"orrendel", "s"}, Bus::kSilent, {"settings", "shortcuts", "status", "switch"}});
  cases.push_back({Shell::kFish, {"orrendel", "s"}, Bus::kSilent, {"settings", "shortcuts", "status", "switch"}});
  for (Shell shell : {Shell::kBash, Shell::kZsh, Shell::kFish}) {
    cases.push_back({shell, {"orrendel", "computer", ""}, Bus::kSilent, {"1", "2", "3", "4", "any"}});
    cases.push_back({shell, {"orrendel", "computer", "2", ""}, Bus::kSilent, {"name", "display", "run", "clear"}});
    cases.push_back({shell, {"orrendel", "computer", "2", "display", "model=U", ""}, Bus::kSilent,
                     {"DVI-1", "DVI-2", "DisplayPort-1", "DisplayPort-2", "HDMI-1", "HDMI-2", "VGA-1"}});
  }
  return cases;
}

// googletest wants unique names of letters, digits and underscores. The index makes them unique,
// and other characters become underscores: the first case is 0_bash_orrendel_switch__answered, its
// double underscore coming from the empty word. Inserting a case renumbers those after it.
std::string NameOf(const testing::TestParamInfo<Case>& info) {
  std::string name = std::to_string(info.index) + "_" + Name(info.param.shell);
  for (const std::string& word : info.param.words)
    for (char c : "_" + word) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + (info.param.bus == Bus::kAnswers ? "_answered" : "");
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellCompletion, testing::ValuesIn(Cases()), NameOf);

}  // namespace
