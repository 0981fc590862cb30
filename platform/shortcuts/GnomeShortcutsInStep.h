// Orrendel's GNOME shortcuts kept in step with the hot keys in force, and the offer to
// install them, made once, where the desktop gives this process no global hot keys.
#pragma once

#include <string>

#include "shortcuts/GnomeShortcuts.h"

namespace platform::shortcuts::gnome {

// For the life of the process: after the hot keys in force change (the settings' OK, a switch
// of another port count), ours follow them where they are installed. A change to no hot keys
// (no switch) leaves them as they are. The state folder keeps the note of the offer.
void KeepInStep(const std::string& stateFolder);

// Whether the offer to install them is due: a GNOME session with the schemas, none of ours
// installed, and no offer made before. True once: the offer is noted as made.
bool OfferDue();

// Installs the hot keys in force as GNOME's shortcuts (the offer taken); what it did.
Outcome InstallHotKeysInForce();

}  // namespace platform::shortcuts::gnome
