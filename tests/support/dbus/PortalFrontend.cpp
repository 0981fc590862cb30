/*
 * Runs the real desktop portal against a test's bus and finds the bus connections of a process.
 * The constructor writes a .portal file into a temporary folder, starts the portal with its
 * environment pointing there, and polls until the portal's name is owned; the destructor undoes
 * this in reverse. SenderPartsOf does not depend on the class and opens a connection of its own
 * for the time of the call.
 */
#include "PortalFrontend.h"

#include <gio/gio.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Eventually.h"
#include "QuietProcess.h"

namespace {

GDBusConnection* Connect(const std::string& busAddress) {
  return g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Gives a new reference the caller must release, or null when the call fails or the reply is not
// of the given type.
GVariant* AskBus(GDBusConnection* connection, const char* method, GVariant* parameters, const char* type) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(type),
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

bool NameOwned(GDBusConnection* connection, const char* name) {
  GVariant* reply = AskBus(connection, "NameHasOwner", g_variant_new("(s)", name), "(b)");
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

}  // namespace

bool PortalFrontend::Installed() { return access(kProgram, X_OK) == 0; }

PortalFrontend::PortalFrontend(const std::string& busAddress, const std::string& backendName) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/orrendel-portal-XXXXXX";
  folder = mkdtemp(pattern);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // portal starts. UseIn has to match the XDG_CURRENT_DESKTOP set below for the portal to choose
  // this backend by it.
  std::ofstream(folder + "/orrendel-test.portal") << "[portal]\nDBusName=" << backendName
                                                  << "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts\n"
                                                  << "UseIn=" << kDesktop << "\n";
  // Both of its buses are the test's: it reaches no service of the machine's own.
  pid = StartQuietly({kProgram}, [&] {
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
    setenv("XDG_DESKTOP_PORTAL_DIR", folder.c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", kDesktop, 1);
  });
  GDBusConnection* connection = Connect(busAddress);
  // Serving() stays false on this path, and the destructor still stops the portal.
  if (!connection) return;
  serving = Eventually([&] { return NameOwned(connection, "org.freedesktop.portal.Desktop"); });
  g_object_unref(connection);
}

PortalFrontend::~PortalFrontend() {
  // The portal has ended before the folder it reads is removed.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::filesystem::remove_all(folder);
}

std::vector<std::string> SenderPartsOf(const std::string& busAddress, pid_t process) {
  GDBusConnection* connection = Connect(busAddress);
  if (!connection) return {};
  std::vector<std::string> parts;
  if (GVariant* names = AskBus(connection, "ListNames", nullptr, "(as)")) {
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
      // Well-known names are skipped: they belong to connections already listed by their unique
      // names and would count them twice.
      if (name[0] != ':') continue;
      GVariant* owner = AskBus(connection, "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
      // A connection may have left the bus since the names were listed.
      if (!owner) continue;
      guint32 id = 0;
      g_variant_get(owner, "(u)", &id);
      g_variant_unref(owner);
      if (pid_t(id) != process) continue;
      std::string part = name + 1;
      std::replace(part.begin(), part.end(), '.', '_');
      parts.push_back(part);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  g_object_unref(connection);
  return parts;
}
