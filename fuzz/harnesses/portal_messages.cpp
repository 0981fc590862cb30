// What the desktop portal sends: a Request's Response (as CreateSession and BindShortcuts read
// it), Activated and Deactivated, ShortcutsChanged, chosen by the input's first byte. Each is
// read by the functions the signals reach; a session found is an object path, and no text
// kept holds a control character.
#include <cstdlib>

#include "FuzzSupport.h"
#include "frontends/portal/PortalMessages.h"

namespace {

void RequireEscaped(const platform::portal::Triggers& triggers) {
  for (const auto& [id, trigger] : triggers) fuzzing::RequireNoControlCharacters(trigger);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::portal;
  if (size == 0) return 0;
  constexpr const char* kTypes[] = {"(ua{sv})", "(osta{sv})", "(oa(sa{sv}))"};
  const unsigned kind = data[0] % 3;
  GVariant* parameters = fuzzing::MessageOf(kTypes[kind], data + 1, size - 1);
  if (!parameters) return 0;
  if (kind == 0) {
    guint32 response = 0;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    if (const std::optional<std::string> session = CreatedSession(results))
      if (!g_variant_is_object_path(session->c_str())) std::abort();
    if (const std::optional<Triggers> bound = BoundTriggers(results)) RequireEscaped(*bound);
    g_variant_unref(results);
  } else if (kind == 1) {
    const Press press = ReadPress(parameters);
    if (!g_variant_is_object_path(press.session.c_str())) std::abort();
  } else {
    const TriggersChange change = ReadTriggersChange(parameters);
    RequireEscaped(change.triggers);
  }
  g_variant_unref(parameters);
  return 0;
}
