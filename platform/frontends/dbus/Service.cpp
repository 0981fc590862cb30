#include "frontends/dbus/Service.h"

#include <cstdio>
#include <optional>
#include <string>

#include "carbon/EventLoop.h"
#include "control/Control.h"
#include "control/Texts.h"
#include "displays/MonitorSwitching.h"
#include "frontends/dbus/Errors.h"
#include "frontends/dbus/LatestChoices.h"
#include "frontends/dbus/Names.h"
#include "frontends/dbus/Properties.h"
#include "frontends/dbus/ServingThread.h"
#include "frontends/dbus/SessionBus.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"
#include "system/SwitchSource.h"

namespace platform::dbus {
namespace {

GDBusConnection* connection = nullptr;  // while the name is ours: for the life of the process

void Reply(GDBusMethodInvocation* invocation, const control::Outcome& outcome) {
  if (outcome.refusal == control::Refusal::kDone) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, ErrorNameOf(outcome.refusal), outcome.message.c_str());
  }
}

void OnMethod(GDBusConnection* bus, const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string name = method;
  if (name == "SelectPort" || name == "SelectPortFromCommandLine") {
    guint32 port = 0;
    g_variant_get(parameters, "(u)", &port);
    const SwitchSource source = name == "SelectPort" ? SwitchSource::kDBus : SwitchSource::kCommandLine;
    Choose(ChoiceKind::kSelectPort, invocation, [invocation, port, source] {
      NoteSwitchAskedFor(source, port);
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

void AnnounceChanges(const std::vector<control::Part>& changed) {
  // Read before it is announced: whoever reads after the signal reads what it said.
  PublishState(control::State());
  GVariantBuilder values;
  g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
  for (control::Part part : changed)
    g_variant_builder_add(&values, "{sv}", PropertyName(part), ValueOf(control::State(), part));
  g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kInterfaceName, &values, nullptr), nullptr);
}

// The monitors are served apart from the state: they change with a detection, not with the switch.
void PublishMonitors() { PublishApartProperty(kMonitorsProperty, MonitorsValue(displays::FoundMonitors())); }

void AnnounceMonitors() {
  PublishMonitors();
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
  std::string problem;
  const bool served = ServeFromAThreadOfItsOwn(bus, node->interfaces[0], g_main_context_default(), OnMethod, problem);
  g_dbus_node_info_unref(node);
  if (!served) std::fprintf(stderr, "%s\n", control::Say(control::Text::kCannotTakeName, problem.c_str()).c_str());
  return served;
}

// How owning the name went: the bus decides at once, and may take it away later (another
// Orrendel started with --replace, or the bus closing).
enum class Owning { kAsked, kAcquired, kLost };
Owning owning = Owning::kAsked;

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer) { owning = Owning::kAcquired; }

// Taken over by another Orrendel, this one quits, as GLib applications do; a bus that closed
// loses the name too (GDBus then passes no connection, or a closed one), and then Orrendel goes
// on without the interface.
void OnNameLost(GDBusConnection* bus, const gchar*, gpointer) {
  const bool hadIt = owning == Owning::kAcquired;
  owning = Owning::kLost;
  if (!hadIt || !bus || g_dbus_connection_is_closed(bus)) return;
  std::fprintf(stderr, "%s\n", control::Say(control::Text::kReplaced).c_str());
  carbon::HandToEventLoop(control::Quit);
}

// Asks for the name without queueing, letting a later --replace take it; with replace, takes it
// from a running one that lets it go. kAcquired when it is ours; kAsked when the bus did not
// answer within a call's timeout.
Owning OwnTheName(GDBusConnection* bus, bool replace) {
  auto flags = static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT |
                                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE);
  if (replace) flags = static_cast<GBusNameOwnerFlags>(flags | G_BUS_NAME_OWNER_FLAGS_REPLACE);
  owning = Owning::kAsked;
  const guint id = g_bus_own_name_on_connection(bus, kBusName, flags, OnNameAcquired, OnNameLost, nullptr, nullptr);
  bool late = false;
  GSource* timeout = g_timeout_source_new(glib::kCallTimeoutMs);
  g_source_set_callback(
      timeout,
      [](gpointer late) -> gboolean {
        *static_cast<bool*>(late) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(timeout, nullptr);
  while (owning == Owning::kAsked && !late) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  const Owning outcome = owning;
  if (outcome != Owning::kAcquired) g_bus_unown_name(id);
  return outcome;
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

// Ends the attempt and gives up the caller's reference to the bus, which must not be used
// afterwards.
Taken Fail(GDBusConnection* bus, const std::string& problem) {
  std::fprintf(stderr, "%s\n", control::Say(control::Text::kCannotTakeName, problem.c_str()).c_str());
  g_object_unref(bus);
  return Taken::kFailed;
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
  const Owning owned = OwnTheName(bus, replace);
  if (owned == Owning::kAcquired) {
    connection = bus;
    glib::SaySessionBusLoss(bus);
    return Taken::kOwned;
  }
  if (owned == Owning::kAsked) return Fail(bus, "the bus did not answer in time");
  if (!HasOwner(bus, kBusName)) return Fail(bus, "the bus did not give it");
  if (replace) return Fail(bus, "the running one does not let it go");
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
  PublishMonitors();
  control::Start();
  control::OnStateChange(AnnounceChanges);
  displays::OnMonitorsFound(AnnounceMonitors);
  // Handed in after the first read-out's pass: the properties are the state read, even when it
  // had no change to announce.
  carbon::HandToEventLoop([] { PublishState(control::State()); });
  glib::RunGLibInEventLoop();
}

}  // namespace platform::dbus
