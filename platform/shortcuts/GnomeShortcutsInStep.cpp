#include "shortcuts/GnomeShortcutsInStep.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>

#include "carbon/HotKeys.h"
#include "carbon/KeyNames.h"
#include "glib/GLibLoop.h"

namespace platform::shortcuts::gnome {
namespace {

std::string offerNote;  // the file whose presence says the offer was made; empty until kept in step
guint followSource = 0;
std::vector<PortKey> followed;  // the hot keys ours were last brought in step with

void Say(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "Orrendel: %s\n", line.c_str());
}

// Ours, for the hot keys' states: a port's shortcut as the dialog names its key when it is
// the port's hot key, else as GNOME writes it.
class InstalledForPorts final : public platform::carbon::DesktopShortcuts {
 public:
  std::string ShortcutOf(const platform::carbon::RegisteredHotKey& hotKey) const override {
    for (const Installed& installed : InstalledShortcuts()) {
      if (installed.port != hotKey.id.id) continue;
      if (installed.binding == Binding(hotKey.keyCode, hotKey.modifiers))
        return platform::user::NameOfKeyPress({hotKey.keyCode, hotKey.modifiers});
      return installed.binding;
    }
    return {};
  }
};

gboolean Follow(gpointer) {
  followSource = 0;
  const std::vector<PortKey> keys = HotKeysInForce();
  std::string missing;
  if (keys.empty() || keys == followed || !HaveSchemas(missing) || InstalledShortcuts().empty()) return G_SOURCE_REMOVE;
  followed = keys;
  Say(Install(keys).leftOut);
  platform::carbon::HotKeyTriggersChanged();
  return G_SOURCE_REMOVE;
}

}  // namespace

void KeepInStep(const std::string& stateFolder) {
  if (!offerNote.empty()) return;
  offerNote = stateFolder + "/gnome-shortcuts-offered";
  followed = HotKeysInForce();
  static InstalledForPorts installed;  // in use to the end of the process
  platform::carbon::UseDesktopShortcuts(&installed);
  OnCustomListChange([] { platform::carbon::HotKeyTriggersChanged(); });
  platform::glib::RunGLibInEventLoop();
  // The observer may run inside the program's own work: the shortcuts follow on the loop's next pass.
  platform::carbon::OnHotKeysChange([] {
    if (followSource == 0) followSource = g_idle_add(Follow, nullptr);
  });
}

bool OfferDue() {
  std::string missing;
  if (offerNote.empty() || !InGnomeSession() || !HaveSchemas(missing) || !InstalledShortcuts().empty() ||
      g_file_test(offerNote.c_str(), G_FILE_TEST_EXISTS))
    return false;
  gchar* folder = g_path_get_dirname(offerNote.c_str());
  g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  if (!g_file_set_contents(offerNote.c_str(), "", 0, nullptr))
    std::fprintf(stderr, "Orrendel: cannot note the offer of GNOME shortcuts in %s\n", offerNote.c_str());
  return true;
}

Outcome InstallHotKeysInForce() {
  followed = HotKeysInForce();
  Outcome outcome = Install(followed);
  platform::carbon::HotKeyTriggersChanged();
  Say(outcome.installed);
  Say(outcome.leftOut);
  return outcome;
}

}  // namespace platform::shortcuts::gnome
