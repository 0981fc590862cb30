// What logind sends of the login session: a PropertiesChanged of the session, or the reply of
// a property's Get (Active, the auto session's Id, the user's Display), chosen by the input's
// first byte, read by the functions the signal and the replies reach. A display session found
// is an object path other than "/"; a session id found is not empty.
#include <cstdlib>

#include "FuzzSupport.h"
#include "session/LoginSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::session;
  if (size == 0) return 0;
  const bool changed = data[0] & 1;
  GVariant* message = fuzzing::MessageOf(changed ? "(sa{sv}as)" : "(v)", data + 1, size - 1);
  if (!message) return 0;
  if (changed) {
    ReadActiveChange(message);
  } else {
    ActiveOf(message);
    if (const std::optional<std::string> id = SessionIdOf(message); id && id->empty()) std::abort();
    if (const std::optional<std::string> display = DisplaySessionOf(message))
      if (*display == "/" || !g_variant_is_object_path(display->c_str())) std::abort();
  }
  g_variant_unref(message);
  return 0;
}
