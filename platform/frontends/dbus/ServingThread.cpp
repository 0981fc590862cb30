#include "frontends/dbus/ServingThread.h"

#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/dbus/Names.h"
#include "frontends/dbus/Properties.h"

namespace platform::dbus {
namespace {

constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

struct Served {
  std::mutex lock;  // over the state and the reads waiting for it
  std::shared_ptr<const control::SwitchState> state;  // null until the first is published
  std::map<std::string, GVariant*> apart;             // the properties kept apart from the state, owned
  std::vector<GDBusMethodInvocation*> waitingReads;   // the reads that came before it
  GMainContext* mainContext = nullptr;
  MethodCall onMethod = nullptr;
};

Served& TheServed() {
  static auto& served = *new Served;  // to the end of the process: the serving thread reads it until then
  return served;
}

// The properties kept apart from the state, as they were published last: new references.
std::map<std::string, GVariant*> ApartProperties() {
  Served& served = TheServed();
  const std::lock_guard<std::mutex> held(served.lock);
  std::map<std::string, GVariant*> apart;
  for (const auto& [name, value] : served.apart) apart[name] = g_variant_ref(value);
  return apart;
}

// A Get or GetAll of the interface's properties (GDBus has checked the interface, and that
// the property is one of its readable ones), answered from the state and the properties apart.
void AnswerRead(GDBusMethodInvocation* invocation, const control::SwitchState& state) {
  std::map<std::string, GVariant*> apart = ApartProperties();
  if (std::strcmp(g_dbus_method_invocation_get_method_name(invocation), "GetAll") == 0) {
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
    for (control::Part part : control::AllParts())
      g_variant_builder_add(&values, "{sv}", PropertyName(part), ValueOf(state, part));
    for (const auto& [name, value] : apart) g_variant_builder_add(&values, "{sv}", name.c_str(), value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &values));
  } else {
    const GDBusPropertyInfo* property = g_dbus_method_invocation_get_property_info(invocation);
    const std::optional<control::Part> part = property ? PartNamed(property->name) : std::nullopt;
    const auto kept = property ? apart.find(property->name) : apart.end();
    if (part) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", ValueOf(state, *part)));
    } else if (kept != apart.end()) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", kept->second));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalidArgs, "No such property");
    }
  }
  for (const auto& [name, value] : apart) g_variant_unref(value);
}

gboolean CarryOutOnTheMainThread(gpointer data) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  TheServed().onMethod(g_dbus_method_invocation_get_connection(invocation),
                       g_dbus_method_invocation_get_method_name(invocation),
                       g_dbus_method_invocation_get_parameters(invocation), invocation);
  return G_SOURCE_REMOVE;
}

// On the serving thread. With no get_property in the table, GDBus gives the property reads to
// this handler too, so that those that come before the first state can wait for it.
void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
  Served& served = TheServed();
  if (std::strcmp(interface, kPropertiesInterface) != 0) {
    g_main_context_invoke(served.mainContext, CarryOutOnTheMainThread, invocation);
    return;
  }
  std::shared_ptr<const control::SwitchState> state;
  {
    const std::lock_guard<std::mutex> held(served.lock);
    state = served.state;
    if (!state) {
      served.waitingReads.push_back(invocation);
      return;
    }
  }
  AnswerRead(invocation, *state);
}

}  // namespace

bool ServeFromAThreadOfItsOwn(GDBusConnection* bus, GDBusInterfaceInfo* interface, GMainContext* mainContext,
                              MethodCall onMethod, std::string& problem) {
  Served& served = TheServed();
  served.mainContext = mainContext;
  served.onMethod = onMethod;
  std::promise<std::string> registering;
  std::future<std::string> registered = registering.get_future();
  std::thread([bus, interface, registering = std::move(registering)]() mutable {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    GError* error = nullptr;
    if (g_dbus_connection_register_object(bus, kObjectPath, interface, &vtable, nullptr, nullptr, &error) == 0) {
      registering.set_value(error->message);
      g_error_free(error);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      return;
    }
    registering.set_value("");
    g_main_loop_run(g_main_loop_new(context, FALSE));  // for the life of the process
  }).detach();
  problem = registered.get();
  return problem.empty();
}

void PublishState(const control::SwitchState& state) {
  Served& served = TheServed();
  auto published = std::make_shared<const control::SwitchState>(state);
  std::vector<GDBusMethodInvocation*> waiting;
  {
    const std::lock_guard<std::mutex> held(served.lock);
    served.state = published;
    waiting.swap(served.waitingReads);
  }
  for (GDBusMethodInvocation* invocation : waiting) AnswerRead(invocation, *published);
}

void PublishApartProperty(const char* name, GVariant* value) {
  Served& served = TheServed();
  GVariant* kept = g_variant_ref_sink(value);
  GVariant* before = nullptr;
  {
    const std::lock_guard<std::mutex> held(served.lock);
    GVariant*& slot = served.apart[name];
    before = std::exchange(slot, kept);
  }
  if (before) g_variant_unref(before);
}

}  // namespace platform::dbus
