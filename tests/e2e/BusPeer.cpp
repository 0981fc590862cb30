/*
 * Drives a D-Bus service from the client side over its own session bus connection: it calls
 * methods, reads properties and records property changes. Plain calls block and return text, while
 * overlapping calls and change signals are delivered through a private main context that runs only
 * when a member iterates it. OnChange fills a map of the latest printed values, and WaitForChange
 * consumes that map. Values are compared as GVariant text, so expected strings must be written in
 * that form.
 */
#include "BusPeer.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr const char* kName = "org.orrendel.Orrendel";
constexpr const char* kPath = "/org/orrendel/Orrendel";
constexpr const char* kInterface = "org.orrendel.Orrendel1";

std::string Printed(GVariant* value) {
  // TRUE adds type annotations where the text alone would be ambiguous: an unsigned 32-bit 5
  // prints as "uint32 5", a string as "'abc'" with its quotes.
  gchar* text = g_variant_print(value, TRUE);
  std::string printed = text;
  g_free(text);
  return printed;
}

// A call's error as "ERROR.NAME: message"; the error is freed.
std::string Failure(GError* error) {
  // The name is read before stripping, because stripping removes the prefix that may be its only
  // source. An error raised locally, such as a timeout, has no remote name and gets "?".
  gchar* remote = g_dbus_error_get_remote_error(error);
  g_dbus_error_strip_remote_error(error);
  std::string failure = std::string(remote ? remote : "?") + ": " + error->message;
  g_free(remote);
  g_error_free(error);
  return failure;
}

}  // namespace

BusPeer::BusPeer() {
  context = g_main_context_new();
  // The subscription binds to the context that is thread-default when it is made, so the push must
  // come before it.
  g_main_context_push_thread_default(context);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address) {
    // This opens a separate connection rather than sharing the process-wide one; the message bus
    // flag makes it register and receive its own unique name.
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  if (connection)
    subscription = g_dbus_connection_signal_subscribe(connection, nullptr, "org.freedesktop.DBus.Properties",
                                                      "PropertiesChanged", kPath, kInterface,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, OnChange, this, nullptr);
  g_main_context_pop_thread_default(context);
}

BusPeer::~BusPeer() {
  if (connection) {
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_object_unref(connection);
  }
  // Dispatches whatever is already ready, without blocking, before the context is released.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
}

std::string BusPeer::NameOwner() {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kName),
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return "";
  const gchar* owner = nullptr;
  // "&s" borrows from the reply, so the text is copied before the unref.
  g_variant_get(reply, "(&s)", &owner);
  std::string name = owner;
  g_variant_unref(reply);
  return name;
}

bool BusPeer::NameOwned() { return !NameOwner().empty(); }

// Returns an empty string on success and the error text otherwise; the reply's contents are
// dropped. Without auto-start, the call fails when nobody owns the name instead of launching the
// service.
std::string BusPeer::Call(const char* method, GVariant* arguments) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, kName, kPath, kInterface, method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return "";
  }
  return Failure(error);
}

namespace {

// What a call's answer gives, as Call and Property give it.
std::string Result(GDBusConnection* connection, GAsyncResult* result, bool isRead) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
  if (!reply) return Failure(error);
  std::string printed;
  if (isRead) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    printed = Printed(value);
    g_variant_unref(value);
  }
  g_variant_unref(reply);
  return printed;
}

}  // namespace

// Sends every call and then one property read before handling any answer, so they overlap. Answers
// are listed in order of arrival, identified by argument index, with -1 for the read: three
// arguments give 0, 1, 2 and -1, and the loop ends at four answers. Each Pending points at the
// local vector, so returning earlier would leave callbacks writing to a dead object.
std::vector<BusPeer::Answer> BusPeer::CallsInFlight(const char* method, const std::vector<GVariant*>& arguments,
                                                    const char* property) {
  struct Pending {
    int call;
    std::vector<Answer>* answers;
  };
  std::vector<Answer> answers;
  const auto answered = +[](GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    pending->answers->push_back({pending->call, Result(G_DBUS_CONNECTION(source), result, pending->call < 0)});
    delete pending;
  };
  g_main_context_push_thread_default(context);
  for (size_t index = 0; index < arguments.size(); ++index)
    g_dbus_connection_call(connection, kName, kPath, kInterface, method, arguments[index], nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, nullptr, answered,
                           new Pending{static_cast<int>(index), &answers});
  g_dbus_connection_call(connection, kName, kPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kInterface, property), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, nullptr, answered, new Pending{-1, &answers});
  // Each call has already captured the context, so its callback still arrives there after the pop.
  g_main_context_pop_thread_default(context);
  while (answers.size() < arguments.size() + 1) g_main_context_iteration(context, TRUE);
  return answers;
}

// Gives the value in Printed's form, or an empty string if the read fails.
std::string BusPeer::Property(const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(connection, kName, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", kInterface, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, nullptr);
  if (!reply) return "";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string printed = Printed(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return printed;
}

std::string BusPeer::Introspection() {
  GVariant* reply = g_dbus_connection_call_sync(connection, kName, kPath, "org.freedesktop.DBus.Introspectable",
                                                "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, nullptr);
  if (!reply) return "";
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  std::string text = xml;
  g_variant_unref(reply);
  return text;
}

// Checks the recorded changes before the deadline, so a change that was dispatched earlier counts
// even with a zero timeout. Only the latest value per property is kept: if 1 was overwritten by 2,
// waiting for 1 does not match.
bool BusPeer::WaitForChange(const std::string& property, const std::string& value, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = changed.find(property);
    if (found != changed.end() && found->second == value) {
      // Emptying the map makes the next wait see only later changes; a timeout leaves it
      // untouched.
      changedUpToTheLastWait = std::exchange(changed, {});
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes the blocking iteration after about 50 ms, so the deadline is checked even when no
    // signal arrives.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    g_main_context_iteration(context, TRUE);
    // A signal may have ended the iteration first, leaving the timer attached, so it is removed
    // each round.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
}

void BusPeer::OnChange(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer self) {
  auto* peer = static_cast<BusPeer*>(self);
  // Child 1 is the dictionary of changed values; the invalidated names in child 2 are not read.
  GVariant* values = g_variant_get_child_value(parameters, 1);
  GVariantIter each;
  g_variant_iter_init(&each, values);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  // The name is borrowed, but each value is a new reference that must be released every turn.
  while (g_variant_iter_next(&each, "{&sv}", &name, &value)) {
    peer->changed[name] = Printed(value);
    g_variant_unref(value);
  }
  g_variant_unref(values);
}
