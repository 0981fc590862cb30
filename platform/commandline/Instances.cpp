/*
 * Drives the switch in one of two ways behind the Instance interface: RemoteInstance calls the
 * running Orrendel over the session bus, and OwnInstance runs the control functions in this
 * process through calls. Commands return nothing on success or else the text of the refusal. Both
 * kinds queue state changes in batches, which WaitForChange hands out one at a time. The remote
 * kind keeps a copy of the state, read once and then updated by signals that arrive only while its
 * main context is iterated. RunningInstance gives null when nobody owns the bus name;
 * WaitForRunningOne blocks until somebody does.
 */
#include "commandline/Instances.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "control/Control.h"
#include "control/Texts.h"
#include "frontends/dbus/Errors.h"
#include "frontends/dbus/Names.h"
#include "frontends/dbus/Properties.h"
#include "frontends/dbus/SessionBus.h"
#include "glib/Bus.h"
#include "system/SwitchSource.h"

namespace platform::commandline {
namespace {

std::optional<std::string> OutcomeText(const control::Outcome& outcome) {
  if (outcome.refusal == control::Refusal::kDone) return std::nullopt;
  return outcome.message;
}

// The running one: calls on a connection of the subcommand's own, with a main context of its
// own, in which the property changes and the name's owner leaving arrive.
class RemoteInstance : public Instance {
 public:
  // Takes over the caller's references to the context and the connection; the destructor drops
  // them. GDBus delivers a signal in the context that was the thread's default when it was
  // subscribed to, so the push comes before the subscriptions. It lasts until the destructor pops
  // it, which has to happen on the same thread.
  RemoteInstance(GMainContext* context, GDBusConnection* connection) : context(context), connection(connection) {
    g_main_context_push_thread_default(context);
    changeSignal = glib::SubscribeToSignal(connection, dbus::kBusName, "org.freedesktop.DBus.Properties",
                                           "PropertiesChanged", dbus::kObjectPath, dbus::kInterfaceName, "(sa{sv}as)",
                                           OnChange, this);
    ownerSignal = glib::SubscribeToSignal(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                          "NameOwnerChanged", "/org/freedesktop/DBus", dbus::kBusName, "(sss)",
                                          OnOwnerChange, this);
    closedHandler = g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), this);
    // Read after subscribing: a change made in the meantime waits in the context and is applied on
    // top of the values read, so it is not lost.
    ReadAll();
  }
  ~RemoteInstance() override {
    // The callbacks hold a bare pointer to this object, so they are disconnected before anything
    // is released.
    g_dbus_connection_signal_unsubscribe(connection, changeSignal);
    g_dbus_connection_signal_unsubscribe(connection, ownerSignal);
    g_signal_handler_disconnect(connection, closedHandler);
    g_object_unref(connection);
    // The subscriptions' data is let go from the context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::optional<std::string> SelectPort(unsigned port) override {
    // The port count comes from the held copy of the state, so that a refusal can be worded here
    // without another call.
    const control::RefusalValues values{.port = port, .portCount = state.portCount};
    std::string errorName;
    std::optional<std::string> refused =
        Call("SelectPortFromCommandLine", g_variant_new("(u)", port), glib::kSlowCallTimeoutMs, values, &errorName);
    // An Orrendel from before that method has SelectPort alone.
    if (refused && errorName == "org.freedesktop.DBus.Error.UnknownMethod")
      refused = Call("SelectPort", g_variant_new("(u)", port), glib::kSlowCallTimeoutMs, values);
    return refused;
  }
  std::optional<std::string> SetAutoScan(bool on) override {
    return Call("SetAutoScan", g_variant_new("(b)", on), glib::kSlowCallTimeoutMs);
  }
  std::optional<std::string> ShowSettings() override { return Call("ShowSettings", nullptr, glib::kCallTimeoutMs); }
  std::optional<std::string> Quit() override { return Call("Quit", nullptr, glib::kCallTimeoutMs); }
  // The copy already includes changes whose batches still wait in received, so it can be ahead of
  // what WaitForChange has handed out.
  control::SwitchState State() override { return state; }
  std::optional<std::string> Unanswered() const override { return unanswered; }

  // True with parts is a change, true with none is the deadline reached, and false means the
  // instance is gone. Batches received before it left are still handed out first, one a call.
  bool WaitForChange(Deadline deadline, std::vector<control::Part>& changed) override {
    changed.clear();
    while (received.empty() && !gone) {
      const std::optional<guint> left = MillisecondsUntil(deadline);
      if (left == 0u) return true;
      // The blocking iteration below returns only when some source is dispatched, so a deadline
      // needs a timeout source of its own to end it. Without a deadline there is none, and the
      // wait lasts until a signal comes. The callback does nothing; the loop works out the time
      // left again.
      GSource* timeout = left ? g_timeout_source_new(*left) : nullptr;
      if (timeout) {
        g_source_set_callback(timeout, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timeout, context);
      }
      g_main_context_iteration(context, TRUE);
      if (timeout) {
        // Destroyed in each round, since a signal may have ended the iteration first and the old
        // timeout would stay in the context.
        g_source_destroy(timeout);
        g_source_unref(timeout);
      }
    }
    if (received.empty()) return false;
    changed = received.front();
    received.erase(received.begin());
    return true;
  }

 private:
  // Empty when done, else the refusal said from its error's name in this process's language,
  // with the values the call knows (the status of the Dock menu's refusal is the number in the
  // message); an error the interface does not name, as its message came. Setting the port or
  // auto-scan waits for the switch: those calls may take longer.
  std::optional<std::string> Call(const char* method, GVariant* arguments, int timeoutMs,
                                  control::RefusalValues values = {}, std::string* errorName = nullptr) {
    GError* error = nullptr;
    // Without auto-start, a call after the instance has quit fails instead of having the bus
    // launch a new one.
    GVariant* reply = g_dbus_connection_call_sync(connection, dbus::kBusName, dbus::kObjectPath, dbus::kInterfaceName,
                                                  method, arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  timeoutMs, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      return std::nullopt;
    }
    std::optional<control::Refusal> refusal;
    // Null for an error raised on this side, such as a timeout; errorName then stays as it was and
    // the message is returned.
    if (gchar* name = g_dbus_error_get_remote_error(error)) {
      if (errorName) *errorName = name;
      refusal = dbus::RefusalNamed(name);
      g_free(name);
    }
    std::string message = glib::CallProblem(error);
    g_error_free(error);
    // Knows can write the status into values, so it has to run before SayRefusal reads them.
    if (refusal && Knows(*refusal, values, message)) return control::SayRefusal(*refusal, values);
    return message;
  }

  // Whether the values say the refusal: a port 0 for the invalid one (the bus gives the same
  // name to arguments of another type), a port count for a port beyond it, the status found in
  // the message for the Dock menu's.
  static bool Knows(control::Refusal refusal, control::RefusalValues& values, const std::string& message) {
    switch (refusal) {
      case control::Refusal::kInvalidPort:
        return values.port == 0;
      case control::Refusal::kNoSuchPort:
        // With 4 ports, port 9 is worded here. Port 3, or a count of 0 because the state was never
        // read, falls back to the message that came.
        return values.port != 0 && values.portCount != 0 && values.port > values.portCount;
      case control::Refusal::kPortUnavailable:
        return values.port != 0;
      case control::Refusal::kMenuRefused: {
        std::smatch number;
        // The first number in the message is taken, with its minus sign if it has one. One too
        // large for the status fails in from_chars, and the message is then used as it is.
        if (!std::regex_search(message, number, std::regex("-?[0-9]+"))) return false;
        const std::string digits = number.str();
        return std::from_chars(digits.data(), digits.data() + digits.size(), values.status).ec == std::errc();
      }
      default:
        return true;
    }
  }

  void ReadAll() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, dbus::kBusName, dbus::kObjectPath,
                                                  "org.freedesktop.DBus.Properties", "GetAll",
                                                  g_variant_new("(s)", dbus::kInterfaceName), G_VARIANT_TYPE("(a{sv})"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, glib::kCallTimeoutMs, nullptr,
                                                  &error);
    // The state keeps its defaults in this case, and Unanswered gives the reason.
    if (!reply) {
      unanswered = glib::CallProblem(error);
      g_error_free(error);
      return;
    }
    GVariant* values = g_variant_get_child_value(reply, 0);
    dbus::TakeValues(state, values);
    g_variant_unref(values);
    g_variant_unref(reply);
  }

  // Updates the copy of the state at once and queues which parts changed. A signal that yields no
  // parts queues nothing and so does not end a wait.
  static void OnChange(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer self) {
    auto* instance = static_cast<RemoteInstance*>(self);
    std::vector<control::Part> parts = dbus::TakeChanges(instance->state, parameters);
    if (!parts.empty()) instance->received.push_back(std::move(parts));
  }

  static void OnOwnerChange(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer self) {
    const gchar* oldOwner = nullptr;
    g_variant_get(parameters, "(&s&ss)", nullptr, &oldOwner, nullptr);
    // An empty old owner means the name was just taken. A former owner means that the instance
    // left or was replaced, and either one ends this object, even if a new owner follows.
    if (*oldOwner) static_cast<RemoteInstance*>(self)->gone = true;
  }

  // Without its bus the instance is as good as gone.
  static void OnClosed(GDBusConnection*, gboolean, GError*, gpointer self) {
    static_cast<RemoteInstance*>(self)->gone = true;
  }

  GMainContext* context;
  GDBusConnection* connection;
  guint changeSignal = 0, ownerSignal = 0;
  gulong closedHandler = 0;
  control::SwitchState state;
  std::optional<std::string> unanswered;
  std::vector<std::vector<control::Part>> received;
  bool gone = false;
};

}  // namespace

// The context is the thread's default while the connection is made, then popped, because the
// RemoteInstance constructor pushes it again for its own lifetime. On failure both references are
// dropped here; on success they pass to the new object.
std::unique_ptr<Instance> RunningInstance() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::string problem;
  GDBusConnection* connection = glib::ConnectToBus(glib::BusKind::kSession, problem);
  g_main_context_pop_thread_default(context);
  if (!connection || !dbus::HasOwner(connection, dbus::kBusName)) {
    if (connection) g_object_unref(connection);
    g_main_context_unref(context);
    return nullptr;
  }
  return std::make_unique<RemoteInstance>(context, connection);
}

// Returns false at once when there is no session bus, else blocks without a time limit until the
// name has an owner.
bool WaitForRunningOne() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::string problem;
  GDBusConnection* connection = glib::ConnectToBus(glib::BusKind::kSession, problem);
  const bool onABus = connection != nullptr;
  if (onABus) {
    bool owned = false;
    const guint signal = glib::SubscribeToSignal(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        dbus::kBusName, "(sss)",
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer owned) {
          const gchar* newOwner = nullptr;
          g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
          // An empty new owner is the name being given up, which must not end the wait.
          if (*newOwner) *static_cast<bool*>(owned) = true;
        },
        &owned);
    // Asked after subscribing, so that an owner arriving in between is not missed.
    owned = owned || dbus::HasOwner(connection, dbus::kBusName);
    while (!owned) g_main_context_iteration(context, TRUE);
    // The callback writes to the local owned through its address, so it is unsubscribed before
    // that variable goes out of scope.
    g_dbus_connection_signal_unsubscribe(connection, signal);
    g_object_unref(connection);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return onABus;
}

// The registered callback may outlive this object, so it holds the queue weakly: once the queue is
// gone, a change is dropped. The mutex is needed because changes are queued from the callback
// while WaitForChange reads on its caller's thread.
OwnInstance::OwnInstance() {
  std::weak_ptr<Changes> weak = changes;
  calls.Run([weak] {
    control::OnStateChange([weak](const std::vector<control::Part>& parts) {
      if (auto shared = weak.lock()) {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->waiting.push_back(parts);
        shared->arrived.notify_all();
      }
    });
  });
}

// The outcome is a local captured by reference and read right after, so this relies on Run
// returning only when the action has finished. The same holds for the calls below. The source is
// noted in the same action, ahead of the switch it belongs to.
std::optional<std::string> OwnInstance::SelectPort(unsigned port) {
  control::Outcome outcome;
  calls.Run([&] {
    NoteSwitchAskedFor(SwitchSource::kCommandLine, port);
    outcome = control::SelectPort(port);
  });
  return OutcomeText(outcome);
}

std::optional<std::string> OwnInstance::SetAutoScan(bool on) {
  control::Outcome outcome;
  calls.Run([&] { outcome = control::SetAutoScan(on); });
  return OutcomeText(outcome);
}

std::optional<std::string> OwnInstance::ShowSettings() {
  control::Outcome outcome;
  calls.Run([&] { outcome = control::ShowSettings(); });
  return OutcomeText(outcome);
}

// control::Quit gives no outcome to report, so there is never a refusal here.
std::optional<std::string> OwnInstance::Quit() {
  calls.Run(control::Quit);
  return std::nullopt;
}

void OwnInstance::RunOnLoop(std::function<void()> action) { calls.Run(std::move(action)); }

control::SwitchState OwnInstance::State() {
  control::SwitchState state;
  calls.Run([&] { state = control::State(); });
  return state;
}

// Null means no deadline. Otherwise the time left is cut to whole milliseconds and kept within a
// guint: 2.7 ms gives 2, and a deadline already past gives 0 rather than a huge unsigned number.
std::optional<guint> MillisecondsUntil(Deadline deadline) {
  if (deadline == Deadline::max()) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, G_MAXUINT));
}

// Never returns false, since an instance in this process cannot leave the way a remote one can.
// The deadline shows as true with no parts.
bool OwnInstance::WaitForChange(Deadline deadline, std::vector<control::Part>& changed) {
  changed.clear();
  std::unique_lock<std::mutex> hold(changes->mutex);
  // The predicate is checked before waiting, so a batch queued earlier is taken at once, and a
  // wakeup without a batch goes on waiting.
  if (!changes->arrived.wait_until(hold, deadline, [&] { return !changes->waiting.empty(); })) return true;
  changed = changes->waiting.front();
  changes->waiting.erase(changes->waiting.begin());
  return true;
}

}  // namespace platform::commandline
