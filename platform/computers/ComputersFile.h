// The computers' file ("computers.conf" in the settings folder, GLib's key file format): one
// group per port ("[Computer 2]") with the computer's name, the monitors' inputs for it and a
// command run when the switch has settled on it; a "[General]" group with the command for any
// port and how long a command may run. Written by hand or by `orrendel computer N ...`, which
// keeps the person's comments and every group it does not change.
#pragma once

#include <sys/stat.h>

#include <glib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "displays/MonitorInputs.h"

namespace platform::computers {

constexpr const char* kFileName = "computers.conf";
constexpr unsigned kDefaultCommandSeconds = 10;
constexpr unsigned kHighestPort = 4;

struct Computer {
  std::string name;
  std::vector<displays::MonitorInput> monitors;
  std::vector<std::string> command;  // an argument list, no shell
  bool operator==(const Computer&) const = default;
};

struct Computers {
  std::map<unsigned, Computer> ports;  // by port number, 1 to 4
  std::vector<std::string> anyPortCommand;
  unsigned commandSeconds = kDefaultCommandSeconds;
  bool operator==(const Computers&) const = default;
};

// The file's computers, or the one line saying why it is refused.
struct Read {
  std::optional<Computers> computers;
  std::string problem;
};

// The file's text as the computers it describes; a text that does not parse, or a key whose
// value means nothing, is refused with its line (by number where the text names it).
Read ParseComputers(std::string_view text);

// Why a file of this status is refused for running commands from: writable by the group or
// others, or owned by someone else; empty when it is fine.
std::string RefusedOwnership(const struct stat& status);

// The file at the path: a missing file is no computers; one that cannot be read, is no regular
// file, does not parse or is writable by others is refused, its line naming the file.
Read ReadComputersFile(const std::string& path);

// One monitor's entry as the file writes it ("model=U2720Q;input=HDMI-1;"), and back. The
// match: "manufacturer=", "model=", "serial=" (substrings of the EDID's); the input: a name
// ("HDMI-1"), a value of the input-source feature ("0x11", "17"), or a vendor feature and its
// value ("0xF4:0x0090", not read back unless "verify=true" says so).
std::vector<std::string> MonitorEntry(const displays::MonitorInput& monitor);
std::optional<displays::MonitorInput> MonitorFromEntry(const std::vector<std::string>& entry, std::string& problem);
std::optional<displays::MonitorMatch> MatchNamed(std::string_view text, std::string& problem);
std::optional<displays::InputChoice> InputNamed(std::string_view text, std::string& problem);

// Changes the file as the edit changes its key file (loaded with its comments; a missing file
// is an empty one), then writes it new beside the old one, flushed, and renames it into place
// (mode 0600). False, with the reason, when the file is refused or cannot be written; the file
// then stays as it was.
bool EditComputersFile(const std::string& path, const std::function<void(GKeyFile*)>& edit, std::string& problem);

// The group of a port, "Computer N".
std::string GroupOf(unsigned port);

}  // namespace platform::computers
