#include "frontends/dbus/Service.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "carbon/EventLoop.h"
#include "control/Control.h"
#include "control/Texts.h"
#include "displays/MonitorSwitching.h"
#include "frontends/dbus/Errors.h"
#include "frontends/dbus/LatestChoices.h"
#include "frontends/dbus/Names.h"
#include "frontends/dbus/Properties.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"

namespace platform::dbus {
namespace {

constexpr guint32 kNameFlagDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
// How long a running Orrendel that was asked to quit may take to let the name go.
constexpr unsigned kReplaceSeconds = 10;

GDBusConnection* connection = nullptr;  // while the name is ours: for the life of the process

void Reply(GDBusMethodInvocation* invocation, const control::Outcome& outcome) {
  if (outcome.refusal == control::Refusal::kDone) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, ErrorNameOf(outcome.refusal), outcome.message.c_str());
  }
}

void OnMethod(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "SelectPort") {
    guint32 port = 0;
    g_variant_get(parameters, "(u)", &port);
    Choose(ChoiceKind::kSelectPort, invocation, [invocation, port] {
      control::SelectPort(port, [invocation](const control::Outcome& outcome) { Reply(invocation, outcome); });
    });
  } else if (name == "SetAutoScan") {
    gboolean on = FALSE;
    g_variant_get(parameters, "(b)", &on);
    Choose(ChoiceKind::kSetAutoScan, invocation, [invocation, on] { Reply(invocation, control::SetAutoScan(on)); });
  } else if (name == "ShowSettings") {
    Reply(invocation, control::ShowSettings());
  } else if (name == "Quit") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The reply leaves before the loop ends.
    carbon::HandToEventLoop([bus] {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      control::Quit();
    });
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
                     gpointer) {
  if (std::strcmp(property, kMonitorsProperty) == 0) return MonitorsValue(displays::FoundMonitors());
  std::optional<control::Part> part = PartNamed(property);
  if (!part) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No such property %s", property);
    return nullptr;
  }
  return ValueOf(control::State(), *part);
}

void AnnounceChanges(const std::vector<control::Part>& changed) {
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  for (control::Part part : changed)
    g_variant_builder_add(&values, "{sv}", PropertyName(part), ValueOf(control::State(), part));
  g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kInterfaceName, &values, nullptr), nullptr);
}

void AnnounceMonitors() {
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&values, "{sv}", kMonitorsProperty, MonitorsValue(displays::FoundMonitors()));
  g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kInterfaceName, &values, nullptr), nullptr);
}

bool RegisterObject(GDBusConnection* bus) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(IntrospectionXml(), &error);
  if (!node) {
    std::fprintf(stderr, "%s\n", control::Say(control::Text::kCannotTakeName, error->message).c_str());
    g_error_free(error);
    return false;
  }
  static const GDBusInterfaceVTable vtable = {OnMethod, OnProperty, nullptr, {}};
  const guint id = g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0], &vtable, nullptr,
                                                     nullptr, &error);
  g_dbus_node_info_unref(node);
  if (id == 0) {
    std::fprintf(stderr, "%s\n", control::Say(control::Text::kCannotTakeName, error->message).c_str());
    g_error_free(error);
    return false;
  }
  return true;
}

// RequestName without queueing: whether the name is ours now; false with a problem when the
// bus refused the request itself.
bool RequestName(GDBusConnection* bus, std::string& problem) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", kBusName, kNameFlagDoNotQueue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, glib::kCallTimeoutMs,
                                                nullptr, &error);
  if (!reply) {
    problem = glib::CallProblem(error);
    g_error_free(error);
    return false;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == kPrimaryOwner || answer == kAlreadyOwner;
}

// A method of the running one, with no arguments; false with its error's message (and the
// refusal its name stands for, when it is one of the interface's).
bool CallOwner(GDBusConnection* bus, const char* method, std::string& problem,
               std::optional<control::Refusal>* refusal = nullptr) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kObjectPath, kInterfaceName, method, nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, glib::kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    if (gchar* name = g_dbus_error_get_remote_error(error)) {
      if (refusal) *refusal = RefusalNamed(name);
      g_free(name);
    }
    problem = glib::CallProblem(error);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

Taken Fail(GDBusConnection* bus, const std::string& problem) {
  std::fprintf(stderr, "%s\n", control::Say(control::Text::kCannotTakeName, problem.c_str()).c_str());
  g_object_unref(bus);
  return Taken::kFailed;
}

// Asks the running one to quit, then takes the name once it has let it go.
bool Replace(GDBusConnection* bus, std::string& problem) {
  if (!CallOwner(bus, "Quit", problem)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReplaceSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (RequestName(bus, problem)) return true;
    if (!problem.empty()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  problem = control::Say(control::Text::kOtherDidNotQuit, kReplaceSeconds);
  return false;
}

}  // namespace

Taken TakeTheName(bool replace) {
  std::string problem;
  GDBusConnection* bus = glib::ConnectToBus(glib::BusKind::kSession, problem);
  if (!bus) return Taken::kNoBus;
  // The object is there before the name, so that whoever finds the name can call it.
  if (!RegisterObject(bus)) {
    g_object_unref(bus);
    return Taken::kFailed;
  }
  if (RequestName(bus, problem)) {
    connection = bus;
    glib::SaySessionBusLoss(bus);
    return Taken::kOwned;
  }
  if (!problem.empty()) return Fail(bus, problem);
  if (replace) {
    if (!Replace(bus, problem)) return Fail(bus, problem);
    connection = bus;
    glib::SaySessionBusLoss(bus);
    return Taken::kOwned;
  }
  std::optional<control::Refusal> refusal;
  if (!CallOwner(bus, "ShowSettings", problem, &refusal)) {
    // The running one has no window to show: said in this person's language, as a refusal.
    if (refusal != control::Refusal::kNoWindow) return Fail(bus, problem);
    std::fprintf(stderr, "%s\n", control::Say(control::Text::kCallFailed, control::SayRefusal(*refusal, {}).c_str()).c_str());
    g_object_unref(bus);
    return Taken::kFailed;
  }
  std::printf("%s\n", control::Say(control::Text::kAlreadyRunning).c_str());
  g_object_unref(bus);
  return Taken::kHandedOver;
}

void Serve(Taken taken) {
  if (taken != Taken::kOwned) {
    if (taken == Taken::kNoBus)
      carbon::HandToEventLoop([] { std::fprintf(stderr, "%s\n", control::Say(control::Text::kNoSessionBus).c_str()); });
    return;
  }
  control::Start();
  control::OnStateChange(AnnounceChanges);
  displays::OnMonitorsFound(AnnounceMonitors);
  glib::RunGLibInEventLoop();
}

}  // namespace platform::dbus
