/*
 * Keeps the program's custom shortcuts in GNOME's settings, where each is an entry at its own path
 * plus that path in a shared list. Reading goes from the list to each entry and then to OurPort,
 * the one test of ownership, so no record of what was installed is held in memory. Install and
 * Remove change the entries first and write the list last, then wait for the settings to be
 * stored. Both open schemas without looking, so HaveSchemas must have returned true before them;
 * it also sets up the bus connection that GSettings shares.
 */
#include "shortcuts/GnomeShortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "carbon/KeyNames.h"
#include "corefoundation/CFBundle.h"
#include "frontends/keyboard/KeyTable.h"
#include "glib/Bus.h"

namespace platform::shortcuts::gnome {
namespace {

constexpr char kMediaKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kCustomKeybinding[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kCustomList[] = "custom-keybindings";
constexpr char kCustomPaths[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Entries already installed are found by this name. With another one PortOfPath would no longer
// know them, and neither Install nor Remove would clear them.
constexpr char kOurName[] = "orrendel-computer-";

// The schemas whose keys of type "as" hold GNOME's own shortcuts.
constexpr const char* kKeybindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings", kMediaKeys};

// GSettings' dconf backend speaks over GLib's shared session bus connection, which ends the
// process when the bus goes away unless the bus module made it first: it does, once, and keeps it.
void KeepTheSettingsBusFromEndingTheProcess() {
  [[maybe_unused]] static GDBusConnection* const shared = glib::SharedSessionBus();
}

std::string Say(const char* english, std::initializer_list<std::string_view> inserted = {}) {
  return platform::bundle::LocalizedText(english, inserted);
}

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A schema of the installed ones, or null (the caller unrefs it).
GSettingsSchema* Schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // TRUE searches the parent sources too, so a schema in another data directory is found. The
  // source itself is null when no schemas are installed.
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

// A path GSettings takes for a relocatable schema: from "/" to "/", no "//" on the way.
bool IsSettingsPath(const std::string& path) {
  return path.size() > 1 && path.front() == '/' && path.back() == '/' && path.find("//") == std::string::npos;
}

// The custom shortcut at the path (the caller unrefs it); null for a path GSettings refuses.
GSettings* CustomAt(const std::string& path) {
  if (!IsSettingsPath(path)) return nullptr;
  // Must be installed: the result is used unchecked. The reference can go right after the
  // GSettings is made, which holds its own.
  GSettingsSchema* schema = Schema(kCustomKeybinding);
  GSettings* settings = g_settings_new_full(schema, nullptr, path.c_str());
  g_settings_schema_unref(schema);
  return settings;
}

// Port 2 gives ".../custom-keybindings/orrendel-computer-2/". The closing slash is required by
// GSettings, and PortOfPath is the inverse, so the two must change together.
std::string OurPath(unsigned port) { return std::string(kCustomPaths) + kOurName + std::to_string(port) + "/"; }

// The port of a path of ours, or none.
std::optional<unsigned> PortOfPath(const std::string& path) {
  const std::string prefix = std::string(kCustomPaths) + kOurName;
  if (!path.starts_with(prefix) || !path.ends_with("/")) return std::nullopt;
  const std::string number = path.substr(prefix.size(), path.size() - prefix.size() - 1);
  // Two digits at most, which also keeps stoul from overflowing: "orrendel-computer-12/" gives 12,
  // "orrendel-computer-123/" none. A port above 99 would therefore not be recognised again.
  if (number.empty() || number.size() > 2 || !std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  return static_cast<unsigned>(std::stoul(number));
}

struct Custom {
  std::string path, name, command, binding;
};

// A list entry GSettings cannot open reads as a shortcut of nobody's, with nothing bound.
Custom ReadCustom(const std::string& path) {
  GSettings* settings = CustomAt(path);
  if (!settings) return {path, "", "", ""};
  auto text = [&](const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string result = value;
    g_free(value);
    return result;
  };
  Custom custom{path, text("name"), text("command"), text("binding")};
  g_object_unref(settings);
  return custom;
}

std::vector<std::string> CustomList() {
  GSettings* settings = g_settings_new(kMediaKeys);
  gchar** paths = g_settings_get_strv(settings, kCustomList);
  std::vector<std::string> list(paths, paths + g_strv_length(paths));
  g_strfreev(paths);
  g_object_unref(settings);
  return list;
}

void SetCustomList(const std::vector<std::string>& list) {
  // An equal list is not written, so a run that changes nothing announces no change to those who
  // watch the list.
  if (list == CustomList()) return;
  std::vector<const gchar*> paths;
  for (const std::string& path : list) paths.push_back(path.c_str());
  // GSettings expects a null-terminated array. The pointers lead into list's own strings, which
  // outlive the call.
  paths.push_back(nullptr);
  GSettings* settings = g_settings_new(kMediaKeys);
  g_settings_set_strv(settings, kCustomList, paths.data());
  g_object_unref(settings);
}

// A custom shortcut is ours when it lies at a path of ours and runs an Orrendel's switch to
// that port.
std::optional<unsigned> OurPort(const Custom& custom) {
  const std::optional<unsigned> port = PortOfPath(custom.path);
  // Both must name the same port: an entry at the path of port 2 that runs "orrendel switch 3"
  // counts as the person's. So does one whose command was edited to run something else.
  if (port && IsSwitchCommand(custom.command, *port)) return port;
  return std::nullopt;
}

// A binding as GNOME compares them: its modifiers as a set (<Primary> and <Ctrl> are
// <Control>, <Mod1> is <Alt>, <Mod4> is <Super>), then the keysym, any case.
std::string Normalised(const std::string& binding) {
  // A set sorts the names and drops repeats, so the order they were written in does not matter:
  // "<Primary><Mod1>1" and "<Alt><Control>1" both become "<alt><control>1".
  std::set<std::string> modifiers;
  size_t at = 0;
  while (at < binding.size() && binding[at] == '<') {
    const size_t end = binding.find('>', at);
    if (end == std::string::npos) break;
    std::string modifier = Lower(binding.substr(at + 1, end - at - 1));
    if (modifier == "primary" || modifier == "ctrl" || modifier == "ctl") modifier = "control";
    if (modifier == "mod1") modifier = "alt";
    if (modifier == "mod4") modifier = "super";
    modifiers.insert(modifier);
    at = end + 1;
  }
  const std::string key = Lower(binding.substr(at));
  // Modifiers with no key after them bind nothing, and neither does an empty string. Callers take
  // the empty result as no binding.
  if (key.empty()) return {};
  std::string normal;
  for (const std::string& modifier : modifiers) normal += "<" + modifier + ">";
  return normal + key;
}

// What holds a binding among GNOME's shortcuts, as a person reads it in GNOME's settings.
struct Holder {
  std::string binding;  // normalised
  std::string what;
};

// Collects what Install must not take: the bindings in the listed schemas, then the person's
// custom shortcuts. A key with several bindings gives one holder for each, all with the same
// description.
std::vector<Holder> GnomeBindings() {
  std::vector<Holder> holders;
  for (const char* id : kKeybindingSchemas) {
    GSettingsSchema* schema = Schema(id);
    // A desktop may lack some of these schemas; those are passed over.
    if (!schema) continue;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** keys = g_settings_schema_list_keys(schema);
    for (gchar** key = keys; *key; ++key) {
      GSettingsSchemaKey* described = g_settings_schema_get_key(schema, *key);
      // The type is checked first because g_settings_get_strv may only be used on a key of type
      // "as", and these schemas can hold others.
      if (g_variant_type_equal(g_settings_schema_key_get_value_type(described), G_VARIANT_TYPE_STRING_ARRAY)) {
        const gchar* summary = g_settings_schema_key_get_summary(described);
        // The key's own name stands in where the schema gives no summary.
        const std::string what = Say("“%s” (%s %s)", {summary && *summary ? summary : *key, id, *key});
        gchar** bindings = g_settings_get_strv(settings, *key);
        for (gchar** binding = bindings; *binding; ++binding)
          if (!Normalised(*binding).empty()) holders.push_back({Normalised(*binding), what});
        g_strfreev(bindings);
      }
      g_settings_schema_key_unref(described);
    }
    g_strfreev(keys);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  for (const std::string& path : CustomList()) {
    const Custom custom = ReadCustom(path);
    // Ours are left out; otherwise a second Install would find each key held by its own shortcut
    // and refuse it.
    if (!OurPort(custom) && !Normalised(custom.binding).empty())
      holders.push_back({Normalised(custom.binding), Say("the custom shortcut “%s”", {custom.name})});
  }
  return holders;
}

void WriteOurs(const PortKey& key, const std::string& binding) {
  GSettings* settings = CustomAt(OurPath(key.port));
  const std::string name = Say("Switch to Computer %s", {std::to_string(key.port)});
  const std::string command = SwitchCommand(key.port);
  // From here the values are held back until apply, so the three are written together and not as a
  // half-changed shortcut.
  g_settings_delay(settings);
  g_settings_set_string(settings, "name", name.c_str());
  g_settings_set_string(settings, "command", command.c_str());
  g_settings_set_string(settings, "binding", binding.c_str());
  g_settings_apply(settings);
  g_object_unref(settings);
}

// Clears only the entry's values. The caller must also drop the path from the list, as Install and
// Remove do.
void ResetOurs(const std::string& path) {
  GSettings* settings = CustomAt(path);  // a path of ours, which GSettings takes
  for (const char* key : {"name", "command", "binding"}) g_settings_reset(settings, key);
  g_object_unref(settings);
}

std::string KeyName(const PortKey& key) { return platform::user::NameOfKeyPress({key.keyCode, key.modifiers}); }

}  // namespace

bool InGnomeSession() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  gchar** names = g_strsplit(desktops, ":", -1);
  bool gnome = false;
  // Each name is compared whole and without regard to case: "ubuntu:GNOME" matches,
  // "GNOME-Classic" alone does not.
  for (gchar** name = names; *name; ++name) gnome = gnome || g_ascii_strcasecmp(*name, "GNOME") == 0;
  g_strfreev(names);
  return gnome;
}

bool HaveSchemas(std::string& missing) {
  // Comes before any GSettings object is made, since the shared connection has to be created by
  // the bus module first.
  KeepTheSettingsBusFromEndingTheProcess();
  for (const char* id : {kMediaKeys, kCustomKeybinding}) {
    GSettingsSchema* schema = Schema(id);
    if (!schema) {
      missing = Say("This desktop has no GNOME keyboard shortcuts (GSettings has no schema %s).", {id});
      return false;
    }
    g_settings_schema_unref(schema);
  }
  return true;
}

// InstalledForPorts compares this text with the stored binding exactly, not normalised. A change
// of spelling or modifier order here would make unchanged shortcuts look different from their hot
// keys.
std::string Binding(UInt32 keyCode, UInt32 modifiers) {
  const std::string key = platform::keyboard::KeysymNameOf(keyCode);
  if (key.empty()) return {};
  return platform::keyboard::ModifierNames(modifiers, {"<Control>", "<Alt>", "<Shift>", "<Super>"}, "") + key;
}

std::vector<Installed> InstalledShortcuts() {
  std::string missing;
  if (!HaveSchemas(missing)) return {};
  std::vector<Installed> installed;
  for (const std::string& path : CustomList()) {
    const Custom custom = ReadCustom(path);
    if (const std::optional<unsigned> port = OurPort(custom)) installed.push_back({*port, custom.binding});
  }
  // The list is in the person's order, so the result is sorted by port.
  std::sort(installed.begin(), installed.end(), [](const Installed& a, const Installed& b) { return a.port < b.port; });
  return installed;
}

void OnCustomListChange(std::function<void()> changed) {
  std::string missing;
  if (!HaveSchemas(missing)) return;
  KeepTheSettingsBusFromEndingTheProcess();
  GSettings* settings = g_settings_new(kMediaKeys);  // kept with its handler for the life of the process
  // Copied to the heap because the handler outlives this call; the closure's destroy function
  // deletes it.
  auto* call = new std::function<void()>(std::move(changed));
  g_signal_connect_data(
      settings, (std::string("changed::") + kCustomList).c_str(),
      G_CALLBACK(+[](GSettings*, const gchar*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
      call, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
  // GSettings tells of a change only to a key read since the handler was connected.
  g_strfreev(g_settings_get_strv(settings, kCustomList));
}

// With the person's entry, ours for 1 and ours for 3 in the list, and keys for 1 and 2: both are
// written, 3 is reset, and the list becomes the person's entry, 1, 2. A port left out because its
// key is held loses the shortcut it had.
Outcome Install(const std::vector<PortKey>& keys) {
  Outcome outcome;
  // Holders and list are read once, before any write, so the checks below see the settings as they
  // were.
  const std::vector<Holder> holders = GnomeBindings();
  const std::vector<std::string> before = CustomList();
  std::vector<std::string> list;
  // The person's entries stay where they are; ours are rewritten or go.
  std::set<unsigned> wanted;
  for (const PortKey& key : keys) {
    const std::string computer = std::to_string(key.port);
    const std::string binding = Binding(key.keyCode, key.modifiers);
    if (binding.empty()) {
      outcome.leftOut.push_back(Say("Computer %s: its key %s has no name GNOME knows; it gets no shortcut.",
                                    {computer, KeyName(key)}));
      continue;
    }
    // Both sides are normalised, so a holder written with "<Primary>" still matches our
    // "<Control>".
    const auto held = std::find_if(holders.begin(), holders.end(),
                                   [&](const Holder& holder) { return holder.binding == Normalised(binding); });
    if (held != holders.end()) {
      outcome.leftOut.push_back(Say("Computer %s: GNOME already uses %s for %s; it gets no shortcut.",
                                    {computer, KeyName(key), held->what}));
      continue;
    }
    const std::string path = OurPath(key.port);
    // A listed entry at our path that fails OurPort has been made the person's own, and writing
    // would overwrite it. A path not in the list is free to be written.
    if (std::find(before.begin(), before.end(), path) != before.end() && !OurPort(ReadCustom(path))) {
      outcome.leftOut.push_back(Say("Computer %s: the custom shortcut at %s is not Orrendel's; it gets no shortcut.",
                                    {computer, path}));
      continue;
    }
    // Filled in before its path joins the list, so the list does not name an entry with nothing in
    // it.
    WriteOurs(key, binding);
    wanted.insert(key.port);
    outcome.installed.push_back(
        Say("Computer %s: %s runs %s", {computer, KeyName(key), SwitchCommand(key.port)}));
  }
  for (const std::string& path : before) {
    // Read again after the writes above: a rewritten entry is ours and wanted, so it keeps its
    // place. Entries that are not ours are kept too.
    const std::optional<unsigned> port = OurPort(ReadCustom(path));
    if (!port || wanted.contains(*port)) {
      list.push_back(path);
    } else {
      ResetOurs(path);
    }
  }
  // Adds only the ports not yet listed, at the end and in ascending order, as the set yields them.
  for (unsigned port : wanted)
    if (std::find(list.begin(), list.end(), OurPath(port)) == list.end()) list.push_back(OurPath(port));
  SetCustomList(list);
  // GSettings writes asynchronously; without this wait a process that exits soon after could lose
  // the changes.
  g_settings_sync();
  return outcome;
}

unsigned Remove() {
  std::vector<std::string> list;
  unsigned removed = 0;
  // CustomList returns a copy, so entries can be reset while it is walked. Those not ours are
  // carried over in order, and the count is of listed entries.
  for (const std::string& path : CustomList()) {
    if (OurPort(ReadCustom(path))) {
      ResetOurs(path);
      ++removed;
    } else {
      list.push_back(path);
    }
  }
  SetCustomList(list);
  g_settings_sync();
  return removed;
}

}  // namespace platform::shortcuts::gnome
