// The command line's and the interface's sentences in the person's language, with the values
// in their places.
#include <gtest/gtest.h>

#include "Locale.h"
#include "control/Texts.h"
#include "corefoundation/CFBundle.h"

namespace control = platform::control;

// The same call is repeated under different locales, so only the language can change the sentence.
TEST(Texts, AreSaidInTheUsersLanguageWithTheirValues) {
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  EXPECT_EQ(control::Say(control::Text::kNoSuchPort, 2u, 3u), "The switch has 2 ports; there is no port 3.");
  {
    ScopedLocale german("de_AT.UTF-8");
    EXPECT_EQ(control::Say(control::Text::kNoSuchPort, 2u, 3u), "Der Umschalter hat 2 Anschlüsse; Anschluss 3 gibt es nicht.");
    // The key names are passed in already translated; Say puts them in as they are.
    EXPECT_EQ(control::Say(control::Text::kStatusHotKey, 2u, "Strg+Alt+2"), "Tastenkürzel für Anschluss 2: Strg+Alt+2");
  }
  {
    ScopedLocale french("fr_FR.UTF-8");
    EXPECT_EQ(control::Say(control::Text::kAlreadyRunning), "Orrendel est déjà lancé ; sa fenêtre de réglages est affichée.");
  }
  // Sets the language by itself, without a full locale name.
  ScopedLocale spanish(Locale{.language = "es"});
  // The numbers come out in hexadecimal without a prefix: 0x10d5 becomes 10d5.
  EXPECT_EQ(control::Say(control::Text::kStatusSwitch, "hid", 0x10d5, 0x5500), "Conmutador: hid, fabricante 10d5, producto 5500");
}
