/*
 * Carries out one shortcuts action and turns the result into output lines and an exit status.
 * Install and remove go to the GNOME shortcuts and need their schemas; print makes configuration
 * lines for a compositor and needs none. The hot keys pass through KeysNamed first, and what
 * cannot be used goes to errors behind "orrendel: ".
 */
#include "shortcuts/ShortcutsCommand.h"

#include "corefoundation/CFBundle.h"
#include "shortcuts/GnomeShortcuts.h"

namespace platform::shortcuts {
namespace {

void Lines(FILE* to, const std::vector<std::string>& lines, const char* prefix = "") {
  for (const std::string& line : lines) std::fprintf(to, "%s%s\n", prefix, line.c_str());
  std::fflush(to);
}

// Partial success is success: three shortcuts installed and one left out give 0; only an empty
// installed list gives 1.
int Install(const std::vector<PortKey>& keys, FILE* out, FILE* errors) {
  const gnome::Outcome outcome = gnome::Install(keys);
  Lines(out, outcome.installed);
  Lines(errors, outcome.leftOut, "orrendel: ");
  return outcome.installed.empty() ? 1 : 0;
}

int Remove(FILE* out) {
  const unsigned removed = gnome::Remove();
  Lines(out, {removed ? platform::bundle::LocalizedText("Removed %s of Orrendel's GNOME shortcuts.",
                                                         {std::to_string(removed)})
                      : platform::bundle::LocalizedText("None of Orrendel's GNOME shortcuts were installed.")});
  return 0;
}

}  // namespace

int PerformShortcuts(Action action, std::optional<Compositor> compositor,
                     const std::vector<std::pair<unsigned, std::string>>& hotKeys, FILE* out, FILE* errors) {
  std::string missing;
  if (action != Action::kPrint && !gnome::HaveSchemas(missing)) {
    Lines(errors, {missing}, "orrendel: ");
    return 1;
  }
  // Removal comes before the keys are looked at, so it works with no hot keys in force.
  if (action == Action::kRemove) return Remove(out);
  const NamedKeys named = KeysNamed(hotKeys);
  Lines(errors, named.unknown, "orrendel: ");
  if (named.keys.empty()) {
    Lines(errors, {platform::bundle::LocalizedText("No hot keys are in force (no KVM switch is connected).")},
          "orrendel: ");
    return 1;
  }
  if (action == Action::kInstall) return Install(named.keys, out, errors);
  std::vector<std::string> leftOut;
  // kPrint needs a compositor: the optional is dereferenced here unchecked.
  Lines(out, ConfigurationLines(*compositor, named.keys, leftOut));
  Lines(errors, leftOut, "orrendel: ");
  return 0;
}

}  // namespace platform::shortcuts
