/*
 * Turns the words of a computer command into one edit and carries it out on a GLib key file.
 * Parsing touches no file: its result is either an edit or a text to print. Performing the edit
 * passes a callback to computers::EditComputersFile, which supplies the key file, and the callback
 * changes one group in it. Port 0 stands for any port throughout and selects the General group, so
 * a real port has to be 1 or higher.
 */
#include "commandline/ComputerCommand.h"

#include <charconv>
#include <cstdio>

#include "computers/ComputersFile.h"
#include "control/Texts.h"

namespace platform::commandline {
namespace {

using control::Say;
using control::Text;

ParsedComputerEdit Usage(const std::string& why) {
  return {std::nullopt, why + "\n" + Say(Text::kComputerUsage) + "\n"};
}

// Takes the whole word or nothing: from_chars stops at the first character that is no digit, so
// "3x" fails the end check and "-1" gives an error. "0" is refused too, since 0 is the answer for
// "any".
std::optional<unsigned> PortOf(const std::string& word) {
  if (word == "any") return 0;
  unsigned port = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), port);
  if (word.empty() || error != std::errc() || end != word.data() + word.size() || port < 1 ||
      port > computers::kHighestPort)
    return std::nullopt;
  return port;
}

// The keys of the monitors in the group, in the file's order.
std::vector<std::string> MonitorKeys(GKeyFile* file, const std::string& group) {
  std::vector<std::string> keys;
  gchar** all = g_key_file_get_keys(file, group.c_str(), nullptr, nullptr);
  // A group that does not exist gives a null list, which both the loop and g_strfreev accept.
  for (gchar** key = all; key && *key; ++key)
    if (std::string_view(*key).starts_with("Monitor")) keys.emplace_back(*key);
  g_strfreev(all);
  return keys;
}

// A monitor's entry replaces the one of the same match; a new match is the next MonitorN.
void SetMonitor(GKeyFile* file, const std::string& group, const displays::MonitorInput& monitor) {
  const std::vector<std::string> entry = computers::MonitorEntry(monitor);
  // These pointers borrow from entry, which has to live until the list is written at the end.
  std::vector<const char*> items;
  for (const std::string& item : entry) items.push_back(item.c_str());
  std::string key;
  unsigned highest = 0;
  for (const std::string& each : MonitorKeys(file, group)) {
    // The number starts after the seven letters of "Monitor"; a key without digits there counts as
    // 0. With Monitor1 and Monitor3 held and no match, the new key is Monitor4, so gaps are not
    // filled. An entry that cannot be read still counts here.
    highest = std::max(highest, static_cast<unsigned>(std::atoi(each.c_str() + 7)));
    gsize length = 0;
    gchar** items = g_key_file_get_string_list(file, group.c_str(), each.c_str(), &length, nullptr);
    std::string problem;
    const std::optional<displays::MonitorInput> held =
        computers::MonitorFromEntry(std::vector<std::string>(items, items + (items ? length : 0)), problem);
    g_strfreev(items);
    // When several entries have the same match, the last one is replaced.
    if (held && held->monitor == monitor.monitor) key = each;
  }
  if (key.empty()) key = "Monitor" + std::to_string(highest + 1);
  g_key_file_set_string_list(file, group.c_str(), key.c_str(), items.data(), items.size());
}

// Each word is a list item of its own, so an argument with spaces in it stays one argument.
void SetCommand(GKeyFile* file, const std::string& group, const std::vector<std::string>& command) {
  std::vector<const char*> items;
  for (const std::string& item : command) items.push_back(item.c_str());
  g_key_file_set_string_list(file, group.c_str(), "Run", items.data(), items.size());
}

void Edit(GKeyFile* file, const ComputerEdit& edit) {
  const std::string group = edit.port == 0 ? "General" : computers::GroupOf(edit.port);
  switch (edit.action) {
    case ComputerEdit::kName:
      g_key_file_set_string(file, group.c_str(), "Name", edit.name.c_str());
      break;
    case ComputerEdit::kDisplay:
      SetMonitor(file, group, edit.monitor);
      break;
    case ComputerEdit::kRun:
      SetCommand(file, group, edit.command);
      break;
    case ComputerEdit::kClearName:
      g_key_file_remove_key(file, group.c_str(), "Name", nullptr);
      break;
    case ComputerEdit::kClearDisplays:
      // MonitorKeys returns copies of the names, so removing keys inside the loop does not disturb
      // it.
      for (const std::string& key : MonitorKeys(file, group)) g_key_file_remove_key(file, group.c_str(), key.c_str(), nullptr);
      break;
    case ComputerEdit::kClearRun:
      g_key_file_remove_key(file, group.c_str(), "Run", nullptr);
      break;
    case ComputerEdit::kClear:
      g_key_file_remove_group(file, group.c_str(), nullptr);
      break;
  }
}

}  // namespace

ParsedComputerEdit ParseComputerEdit(const std::vector<std::string>& words) {
  if (words.size() < 2) return Usage(Say(Text::kComputerNeeds));
  ComputerEdit edit;
  const std::optional<unsigned> port = PortOf(words[0]);
  if (!port) return Usage(Say(Text::kNotAComputer, words[0].c_str()));
  edit.port = *port;
  const std::string& what = words[1];
  const std::vector<std::string> rest(words.begin() + 2, words.end());
  // Tested ahead of the branches that take free text, so "name clear" removes the name and cannot
  // set it to "clear". A program called clear can still be set with "run -- clear", which has two
  // words here.
  const bool clear = rest.size() == 1 && rest[0] == "clear";
  if (edit.port == 0 && what != "run") return Usage(Say(Text::kAnyOnlyRuns));
  if (what == "clear" && rest.empty()) {
    edit.action = ComputerEdit::kClear;
  } else if (what == "name" && clear) {
    edit.action = ComputerEdit::kClearName;
  } else if (what == "name" && rest.size() == 1 && !rest[0].empty()) {
    edit.action = ComputerEdit::kName;
    edit.name = rest[0];
  } else if (what == "display" && clear) {
    edit.action = ComputerEdit::kClearDisplays;
  } else if (what == "display" && rest.size() == 2) {
    edit.action = ComputerEdit::kDisplay;
    std::string problem;
    std::optional<displays::MonitorMatch> match = computers::MatchNamed(rest[0], problem);
    // The input is looked up only after the match succeeded, so problem keeps the reason of the
    // first word that failed.
    std::optional<displays::InputChoice> input = match ? computers::InputNamed(rest[1], problem) : std::nullopt;
    if (!input) return Usage("orrendel: " + problem);
    edit.monitor = {*match, *input};
  } else if (what == "run" && clear) {
    edit.action = ComputerEdit::kClearRun;
  } else if (what == "run" && !rest.empty()) {
    edit.action = ComputerEdit::kRun;
    // One leading "--" is dropped and later ones belong to the command. "run --" alone leaves it
    // empty, which the next line refuses.
    edit.command.assign(rest.begin() + (rest[0] == "--" ? 1 : 0), rest.end());
    if (edit.command.empty()) return Usage(Say(Text::kComputerNeeds));
  } else {
    return Usage(Say(Text::kComputerNeeds));
  }
  return {edit, ""};
}

int PerformComputerEdit(const ComputerEdit& edit, const std::string& path) {
  std::string problem;
  if (computers::EditComputersFile(path, [&](GKeyFile* file) { Edit(file, edit); }, problem)) return 0;
  std::fprintf(stderr, "%s\n", Say(Text::kCallFailed, problem.c_str()).c_str());
  return 1;
}

}  // namespace platform::commandline
