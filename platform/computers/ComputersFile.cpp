/*
 * Turns key file text into a Computers value, turns monitor inputs back into entries, and reads or
 * edits the file on disk. Reading goes from ReadComputersFile through the ownership check to
 * ParseComputers, which hands each group to TakeGeneral or ComputerOf, and monitor entries go on
 * to MonitorFromEntry, InputNamed and MatchNamed. Acceptance is all or nothing: the first thing
 * refused fills the problem string and the whole file yields no computers. EditComputersFile
 * applies the same ownership check but asks only for text that GKeyFile can load.
 */
#include "computers/ComputersFile.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "system/EscapedText.h"
#include "system/FileContents.h"

namespace platform::computers {
namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kName = "Name";
constexpr const char* kRun = "Run";
constexpr const char* kMonitor = "Monitor";
constexpr const char* kCommandSeconds = "CommandSeconds";
// A person's file is small; a larger one is no computers' file.
constexpr size_t kLargestFile = size_t{1} << 20;

// Takes decimal, or hexadecimal after 0x, and only when the whole text is the number: "0x11" gives
// 17 and "010" gives 10, while "12a", "-1", a bare "0x" and a value too large for unsigned give
// nothing.
std::optional<unsigned> NumberIn(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// The port of a group named "Computer N".
std::optional<unsigned> PortOfGroup(std::string_view group) {
  constexpr std::string_view kPrefix = "Computer ";
  if (!group.starts_with(kPrefix)) return std::nullopt;
  std::optional<unsigned> port = NumberIn(group.substr(kPrefix.size()));
  if (!port || *port < 1 || *port > kHighestPort) return std::nullopt;
  return port;
}

// GKeyFile names the offending line by its text; its number is found in the file.
std::string WithLineNumber(std::string_view text, const std::string& message) {
  // The line is looked for between curly quotes, each three bytes long in UTF-8. The last closing
  // quote is taken, so that one inside the line does not cut it short.
  const size_t open = message.find("\xE2\x80\x9C"), close = message.rfind("\xE2\x80\x9D");
  if (open == std::string::npos || close == std::string::npos || close <= open) return message;
  const std::string quoted = message.substr(open + 3, close - open - 3);
  unsigned number = 1;
  for (size_t start = 0; start <= text.size(); ++number) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == quoted) return "line " + std::to_string(number) + ": " + message;
    start = end + 1;
  }
  return message;
}

std::string InGroup(const char* group, const char* key, const std::string& why) {
  return std::string("[") + group + "] " + key + ": " + why;
}

// Gives an empty list when GLib cannot read the key, and drops empty items, so "a;;b" gives a and
// b. An empty argument therefore cannot be part of a command.
std::vector<std::string> StringList(GKeyFile* file, const char* group, const char* key) {
  std::vector<std::string> list;
  gsize length = 0;
  gchar** items = g_key_file_get_string_list(file, group, key, &length, nullptr);
  for (gsize i = 0; items && i < length; ++i)
    if (items[i][0] != '\0') list.emplace_back(items[i]);
  g_strfreev(items);
  return list;
}

// Monitors are kept in the order the keys are listed; the number after Monitor must parse but does
// not sort them. A refusal clears fine instead of returning at once, so that the key array is
// still freed.
std::optional<Computer> ComputerOf(GKeyFile* file, const char* group, std::string& problem) {
  Computer computer;
  gchar** keys = g_key_file_get_keys(file, group, nullptr, nullptr);
  bool fine = true;
  for (gchar** key = keys; fine && key && *key; ++key) {
    const std::string_view name = *key;
    if (name == kName) {
      gchar* text = g_key_file_get_string(file, group, *key, nullptr);
      computer.name = Escaped(text ? text : "");
      g_free(text);
    } else if (name == kRun) {
      computer.command = StringList(file, group, *key);
    } else if (name.starts_with(kMonitor) && NumberIn(name.substr(std::string_view(kMonitor).size()))) {
      std::string why;
      std::optional<displays::MonitorInput> monitor = MonitorFromEntry(StringList(file, group, *key), why);
      if (monitor) {
        computer.monitors.push_back(*monitor);
      } else {
        problem = InGroup(group, *key, why);
        fine = false;
      }
    } else {
      problem = InGroup(group, *key, "not a key of a computer (Name, Run, Monitor1, Monitor2, ...)");
      fine = false;
    }
  }
  g_strfreev(keys);
  if (!fine) return std::nullopt;
  return computer;
}

bool TakeGeneral(GKeyFile* file, Computers& computers, std::string& problem) {
  gchar** keys = g_key_file_get_keys(file, kGeneral, nullptr, nullptr);
  bool fine = true;
  for (gchar** key = keys; fine && key && *key; ++key) {
    const std::string_view name = *key;
    if (name == kRun) {
      computers.anyPortCommand = StringList(file, kGeneral, *key);
    } else if (name == kCommandSeconds) {
      gchar* text = g_key_file_get_value(file, kGeneral, *key, nullptr);
      std::optional<unsigned> seconds = NumberIn(text ? text : "");
      g_free(text);
      // Zero is refused along with text that is no number; "0x10" is taken as 16 seconds.
      if (seconds && *seconds > 0) {
        computers.commandSeconds = *seconds;
      } else {
        problem = InGroup(kGeneral, *key, "not a number of seconds above 0");
        fine = false;
      }
    } else {
      problem = InGroup(kGeneral, *key, "not a key of the general group (Run, CommandSeconds)");
      fine = false;
    }
  }
  g_strfreev(keys);
  return fine;
}

Read Refused(const std::string& path, const std::string& why) {
  return {std::nullopt, "Orrendel: " + path + " is refused: " + why};
}

// The caller owns the key file returned and frees it; on null it is already freed and problem
// holds the reason. Comments are kept because EditComputersFile writes the same key file back.
GKeyFile* LoadedKeyFile(std::string_view text, std::string& problem) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
    problem = WithLineNumber(text, Escaped(error->message));
    g_error_free(error);
    g_key_file_free(file);
    return nullptr;
  }
  return file;
}

}  // namespace

std::string GroupOf(unsigned port) { return "Computer " + std::to_string(port); }

Read ParseComputers(std::string_view text) {
  std::string problem;
  GKeyFile* file = LoadedKeyFile(text, problem);
  if (!file) return {std::nullopt, problem};
  Computers computers;
  gchar** groups = g_key_file_get_groups(file, nullptr);
  bool fine = true;
  for (gchar** group = groups; fine && *group; ++group) {
    if (std::string_view(*group) == kGeneral) {
      fine = TakeGeneral(file, computers, problem);
    } else if (std::optional<unsigned> port = PortOfGroup(*group)) {
      std::optional<Computer> computer = ComputerOf(file, *group, problem);
      if (computer) computers.ports[*port] = std::move(*computer);
      fine = computer.has_value();
    } else {
      problem = "[" + Escaped(*group) + "]: not a group of the file ([General], [Computer 1] to [Computer 4])";
      fine = false;
    }
  }
  g_strfreev(groups);
  g_key_file_free(file);
  // The problem can hold key and value text straight from the file; LoadedKeyFile has already
  // escaped its own message.
  if (!fine) return {std::nullopt, Escaped(problem)};
  return {computers, ""};
}

std::string RefusedOwnership(const struct stat& status) {
  if (status.st_uid != geteuid()) return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  // The file names commands to run, so only its owner may have write permission. Either bit is
  // enough to refuse: 0664 has the group's, while 0644 passes.
  if (status.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("others can write to it (mode ") + mode + "); chmod go-w makes it the user's own";
  }
  return "";
}

Read ReadComputersFile(const std::string& path) {
  struct stat status {};
  // lstat looks at the link itself, so a symbolic link whose target is gone is not taken for a
  // missing file; it goes on to the read below.
  if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) return {Computers{}, ""};
  std::optional<std::string> text = files::ReadFileContents(path, kLargestFile, &status);
  if (!text) return Refused(path, "it cannot be read, is no regular file or is larger than 1 MiB");
  if (std::string why = RefusedOwnership(status); !why.empty()) return Refused(path, why);
  Read read = ParseComputers(*text);
  if (!read.computers) return Refused(path, read.problem);
  return read;
}

// verify is written only where it departs from the rule InputNamed applies to the colon form: true
// for the input-source feature, false for others. Feature 0xF4 with value 0x90 becomes
// "input=0xF4:0x0090", and "verify=true" follows only if it is set.
std::vector<std::string> MonitorEntry(const displays::MonitorInput& monitor) {
  std::vector<std::string> entry;
  if (!monitor.monitor.manufacturer.empty()) entry.push_back("manufacturer=" + monitor.monitor.manufacturer);
  if (!monitor.monitor.model.empty()) entry.push_back("model=" + monitor.monitor.model);
  if (!monitor.monitor.serial.empty()) entry.push_back("serial=" + monitor.monitor.serial);
  const displays::InputChoice& input = monitor.input;
  if (input.feature == displays::kInputSourceFeature) {
    entry.push_back("input=" + displays::InputSourceName(input.value));
    if (!input.verify) entry.push_back("verify=false");
  } else {
    entry.push_back("input=" + Hex(input.feature, 2) + ":" + Hex(input.value, 4));
    if (input.verify) entry.push_back("verify=true");
  }
  return entry;
}

// Fields may come in any order, and a repeated one replaces the earlier. Each is split at its
// first equals sign, so a value may contain others.
std::optional<displays::MonitorInput> MonitorFromEntry(const std::vector<std::string>& entry, std::string& problem) {
  displays::MonitorInput monitor;
  // Kept aside until the loop ends, because an input= that comes later replaces the whole
  // InputChoice, its verify included. A verify that is neither true nor false falls through to
  // MatchNamed, which refuses it.
  std::optional<bool> verify;
  bool hasInput = false;
  for (const std::string& item : entry) {
    const size_t equals = item.find('=');
    const std::string field = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (field == "input") {
      std::optional<displays::InputChoice> input = InputNamed(value, problem);
      if (!input) return std::nullopt;
      monitor.input = *input;
      hasInput = true;
    } else if (field == "verify" && (value == "true" || value == "false")) {
      verify = value == "true";
    } else if (std::optional<displays::MonitorMatch> match = MatchNamed(item, problem)) {
      if (!match->manufacturer.empty()) monitor.monitor.manufacturer = match->manufacturer;
      if (!match->model.empty()) monitor.monitor.model = match->model;
      if (!match->serial.empty()) monitor.monitor.serial = match->serial;
    } else {
      return std::nullopt;
    }
  }
  if (!hasInput) {
    problem = "no input= is given";
    return std::nullopt;
  }
  if (verify) monitor.input.verify = *verify;
  return monitor;
}

std::optional<displays::MonitorMatch> MatchNamed(std::string_view text, std::string& problem) {
  const size_t equals = text.find('=');
  const std::string_view field = text.substr(0, equals);
  const std::string value(equals == std::string_view::npos ? "" : text.substr(equals + 1));
  displays::MonitorMatch match;
  if (equals != std::string_view::npos && !value.empty()) {
    if (field == "manufacturer") match.manufacturer = value;
    if (field == "model") match.model = value;
    if (field == "serial") match.serial = value;
    // A match still equal to the empty one means that the field was none of the three.
    if (!(match == displays::MonitorMatch{})) return match;
  }
  problem = "'" + std::string(text) + "' is no match: manufacturer=TEXT, model=TEXT or serial=TEXT";
  return std::nullopt;
}

// The forms are tried in order: feature and value around a colon, then a name, then a bare number.
// Text with a colon that fails its checks is refused without being tried as a name.
std::optional<displays::InputChoice> InputNamed(std::string_view text, std::string& problem) {
  displays::InputChoice input;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::optional<unsigned> feature = NumberIn(text.substr(0, colon)), value = NumberIn(text.substr(colon + 1));
    // Checked before the casts, which would drop the high bits: 0x1F4 would become 0xF4.
    if (feature && value && *feature <= 0xFF && *value <= 0xFFFF) {
      input.feature = static_cast<std::uint8_t>(*feature);
      input.value = static_cast<std::uint16_t>(*value);
      input.verify = input.feature == displays::kInputSourceFeature;
      return input;
    }
  } else if (std::optional<std::uint16_t> named = displays::InputSourceNamed(text)) {
    input.value = *named;
    return input;
  } else if (std::optional<unsigned> value = NumberIn(text); value && *value <= 0xFFFF) {
    input.value = static_cast<std::uint16_t>(*value);
    return input;
  }
  problem = "'" + std::string(text) + "' is no input: a name (HDMI-1, DisplayPort-1, ...), a value (0x11) or "
            "a vendor feature and value (0xF4:0x0090)";
  return std::nullopt;
}

bool EditComputersFile(const std::string& path, const std::function<void(GKeyFile*)>& edit, std::string& problem) {
  struct stat status {};
  std::string text;
  // Only a file that does not exist starts from empty text; any other lstat failure goes on to the
  // read, whose failure ends the edit before anything is written.
  if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
    std::optional<std::string> contents = files::ReadFileContents(path, kLargestFile, &status);
    if (!contents) {
      problem = path + " cannot be read, is no regular file or is larger than 1 MiB";
      return false;
    }
    if (std::string why = RefusedOwnership(status); !why.empty()) {
      problem = path + " is refused: " + why;
      return false;
    }
    text = std::move(*contents);
  }
  GKeyFile* file = LoadedKeyFile(text, problem);
  if (!file) {
    problem = path + " is refused: " + problem;
    return false;
  }
  // The callback borrows the key file, which is freed below. What it sets is not parsed before
  // writing, so it must keep to groups and keys that ParseComputers takes, or the next read
  // refuses the file.
  edit(file);
  gsize length = 0;
  gchar* data = g_key_file_to_data(file, &length, nullptr);
  g_key_file_free(file);
  const bool written = files::WriteNewFile(path, data, length, {S_IRUSR | S_IWUSR, true});
  g_free(data);
  if (!written) problem = path + " cannot be written: " + g_strerror(errno);
  return written;
}

}  // namespace platform::computers
