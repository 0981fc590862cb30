/*
 * Runs python3-dbusmock as a child process and steers it from the test over a second connection to
 * the same bus. The constructor starts the child, connects, and polls until the login name has an
 * owner. After that each change is one blocking call to the mock's control interface, and its bool
 * tells whether a reply came back. These calls need the connection, so check Serving() before
 * making them.
 */
#include "FakeLogind.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "Eventually.h"
#include "QuietProcess.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

}  // namespace

bool FakeLogind::Installed() {
  return access(kPython, X_OK) == 0 && access("/usr/lib/python3/dist-packages/dbusmock/templates/logind.py", R_OK) == 0;
}

FakeLogind::FakeLogind(const std::string& systemBusAddress) {
  // With --system the mock looks for the system bus, whose address D-Bus libraries take from
  // DBUS_SYSTEM_BUS_ADDRESS. Without the variable it would go to the machine's own bus.
  pid = StartQuietly({kPython, "-m", "dbusmock", "--system", "--template", "logind"},
                     [&] { setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress.c_str(), 1); });
  connection = g_dbus_connection_new_for_address_sync(
      systemBusAddress.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // The child is already running here; the destructor still stops it, since pid is set.
  if (!connection) {
    problem = "no connection to the system bus at " + systemBusAddress;
    return;
  }
  // The child needs time to start Python and claim the name. A call that fails counts as "not
  // owned yet" and is tried again.
  serving = Eventually([&] {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.login1"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // The "b" format writes a gboolean, which is as wide as an int, so a C++ bool would be too
    // small.
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned == TRUE;
  });
  if (!serving) problem = "python3-dbusmock did not serve org.freedesktop.login1";
}

FakeLogind::~FakeLogind() {
  if (connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  // The guard matters: kill with -1 would signal every process this user may signal. The wait
  // reaps the child, so it is gone when the destructor returns.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

// The path picks the mocked object that the control method acts on. A floating parameters value is
// consumed by the call.
GVariant* FakeLogind::Call(const std::string& path, const char* method, GVariant* parameters) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.login1", path.c_str(), kMock, method, parameters,
                                     nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

bool FakeLogind::AddSession(const std::string& id, bool active) {
  GVariant* reply = Call("/org/freedesktop/login1", "AddSession",
                         g_variant_new("(ssusb)", id.c_str(), "seat0", static_cast<guint32>(getuid()), "person", active));
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

bool FakeLogind::SetActive(const std::string& id, bool active) {
  GVariantBuilder properties;
  // The builder is not ended here: g_variant_new takes it for the "a{sv}" and ends it itself.
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "Active", g_variant_new_boolean(active));
  GVariant* reply = Call("/org/freedesktop/login1/session/" + id, "UpdateProperties",
                         g_variant_new("(sa{sv})", "org.freedesktop.login1.Session", &properties));
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// The last argument is an empty list of methods, so the new object has properties only.
bool FakeLogind::AddObject(const std::string& path, const char* interface, GVariant* properties) {
  GVariant* reply = Call("/org/freedesktop/login1", "AddObject",
                         g_variant_new("(ss@a{sv}@a(ssss))", path.c_str(), interface, properties,
                                       g_variant_new_array(G_VARIANT_TYPE("(ssss)"), nullptr, 0)));
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

bool FakeLogind::EmitSignal(const std::string& path, const char* interface, const char* name, const char* signature,
                            GVariant* arguments) {
  GVariant* reply = Call(path, "EmitSignal", g_variant_new("(sss@av)", interface, name, signature, arguments));
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}
