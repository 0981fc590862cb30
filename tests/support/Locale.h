// The locale variables a test asks for, for its scope: each given one set, the others unset.
// Afterwards the process is back in the English that every test starts in.
#pragma once

#include <cstdlib>

struct Locale {
  const char* language = nullptr;  // LANGUAGE
  const char* all = nullptr;       // LC_ALL
  const char* messages = nullptr;  // LC_MESSAGES
  const char* lang = nullptr;      // LANG
};

class ScopedLocale {
 public:
  explicit ScopedLocale(const Locale& locale) { Use(locale); }
  // LANG alone: "de_DE.UTF-8".
  explicit ScopedLocale(const char* lang) { Use(Locale{.lang = lang}); }
  ~ScopedLocale() { Use(Locale{.lang = "C.UTF-8"}); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  static void Use(const Locale& locale) {
    Set("LANGUAGE", locale.language);
    Set("LC_ALL", locale.all);
    Set("LC_MESSAGES", locale.messages);
    Set("LANG", locale.lang);
  }
  static void Set(const char* variable, const char* value) {
    if (value) {
      setenv(variable, value, 1);
    } else {
      unsetenv(variable);
    }
  }
};
