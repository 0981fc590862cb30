// The interface's object served from a thread of its own, on a session bus of the test's own:
// its properties are read while the main thread is busy (as it is inside one of the switch's
// waits), never before a state was published, and its methods reach the main thread's context.
// The test's main thread stands for the program's; a client on a thread of its own calls.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "SessionBus.h"
#include "control/SwitchState.h"
#include "frontends/dbus/Names.h"
#include "frontends/dbus/Properties.h"
#include "frontends/dbus/ServingThread.h"
#include "glib/Bus.h"

namespace {

namespace dbus = platform::dbus;
using platform::control::SwitchState;

constexpr int kReplyTimeoutMs = 10000;  // a bound for a reply that never comes, not a pause

// The methods the serving thread handed on, as the main thread's context carried them out.
struct CarriedOut {
  std::string method;
  std::thread::id thread;
};
CarriedOut carriedOut;

void OnMethod(GDBusConnection*, const gchar* method, GVariant*, GDBusMethodInvocation* invocation) {
  carriedOut = {method, std::this_thread::get_id()};
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

SwitchState AFourPortSwitchOnPort3() {
  SwitchState state;
  state.switchPresent = true;
  state.portCount = 4;
  state.availablePorts = {1, 2, 3, 4};
  state.selectedPort = state.settledPort = 3;
  state.device = {"hid", 0x10d5, 0x5500};
  state.hotKeys = {{3, "Ctrl+Alt+3"}};
  return state;
}

class ServedObject : public testing::Test {
 protected:
  void SetUp() override {
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    std::string problem;
    server = platform::glib::ConnectToBus(platform::glib::BusKind::kSession, problem);
    ASSERT_TRUE(server) << problem;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(dbus::IntrospectionXml(), nullptr);
    ASSERT_TRUE(node);
    const bool served =
        dbus::ServeFromAThreadOfItsOwn(server, node->interfaces[0], g_main_context_default(), OnMethod, problem);
    g_dbus_node_info_unref(node);
    ASSERT_TRUE(served) << problem;
    serverName = g_dbus_connection_get_unique_name(server);
  }

  // A connection of the client's, made on the thread that uses it.
  GDBusConnection* ClientConnection() {
    return g_dbus_connection_new_for_address_sync(
        bus->Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  std::unique_ptr<SessionBus> bus;
  GDBusConnection* server = nullptr;  // served from until the process ends
  std::string serverName;
};

// A reply printed as GVariant text, or the error's message.
std::string Printed(GVariant* reply, GError* error) {
  if (!reply) {
    std::string message = error->message;
    g_error_free(error);
    return message;
  }
  gchar* text = g_variant_print(reply, FALSE);
  std::string printed = text;
  g_free(text);
  g_variant_unref(reply);
  return printed;
}

std::string Read(GDBusConnection* client, const std::string& server, const char* method, GVariant* arguments) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(client, server.c_str(), dbus::kObjectPath,
                                                "org.freedesktop.DBus.Properties", method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kReplyTimeoutMs, nullptr, &error);
  return Printed(reply, error);
}

// The main thread blocks until the client's reads are answered, as it blocks inside a
// command's wait: they are answered from the serving thread meanwhile.
TEST_F(ServedObject, ThePropertiesAreReadWhileTheMainThreadIsBusy) {
  dbus::PublishState(AFourPortSwitchOnPort3());
  std::promise<std::pair<std::string, std::string>> reading;
  std::future<std::pair<std::string, std::string>> read = reading.get_future();
  std::thread client([&] {
    GDBusConnection* connection = ClientConnection();
    const std::string selected =
        Read(connection, serverName, "Get", g_variant_new("(ss)", dbus::kInterfaceName, "SelectedPort"));
    const std::string all = Read(connection, serverName, "GetAll", g_variant_new("(s)", dbus::kInterfaceName));
    g_object_unref(connection);
    reading.set_value({selected, all});
  });
  const auto [selected, all] = read.get();  // the main thread runs nothing meanwhile
  client.join();
  EXPECT_EQ(selected, "(<uint32 3>,)");
  EXPECT_EQ(all,
            "({'SwitchPresent': <true>, 'PortCount': <uint32 4>, 'AvailablePorts': <[uint32 1, 2, 3, 4]>, "
            "'SelectedPort': <uint32 3>, 'SettledPort': <uint32 3>, 'AutoScan': <false>, "
            "'Switch': <{'kind': <'hid'>, 'vendor-id': <uint16 4309>, 'product-id': <uint16 21760>}>, "
            "'HotKeys': <[(uint32 3, 'Ctrl+Alt+3')]>, 'ComputerNames': <@a{us} {}>, "
            "'HotKeyStates': <@a(ussu) []>},)");
}

// A read that comes before the first state is answered with it, not with a state never read;
// a method sent after it reaches the main thread's context, so the read had come by then.
TEST_F(ServedObject, AReadBeforeTheFirstStateWaitsForItAndTheMethodsReachTheMainThread) {
  struct Awaited {
    std::string reply;
    int* pending;
  };
  int pending = 2;
  Awaited all{"", &pending}, method{"", &pending};
  std::thread client([&] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = ClientConnection();
    const GAsyncReadyCallback onReply = [](GObject* source, GAsyncResult* result, gpointer data) {
      auto* awaited = static_cast<Awaited*>(data);
      GError* error = nullptr;
      awaited->reply = Printed(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error), error);
      --*awaited->pending;
    };
    g_dbus_connection_call(connection, serverName.c_str(), dbus::kObjectPath, "org.freedesktop.DBus.Properties",
                           "GetAll", g_variant_new("(s)", dbus::kInterfaceName), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kReplyTimeoutMs, nullptr, onReply, &all);
    g_dbus_connection_call(connection, serverName.c_str(), dbus::kObjectPath, dbus::kInterfaceName, "ShowSettings",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kReplyTimeoutMs, nullptr, onReply, &method);
    while (pending > 0) g_main_context_iteration(context, TRUE);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  while (carriedOut.method.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(carriedOut.method, "ShowSettings");
  EXPECT_EQ(carriedOut.thread, std::this_thread::get_id());
  dbus::PublishState(AFourPortSwitchOnPort3());
  client.join();
  EXPECT_EQ(method.reply, "()");
  EXPECT_NE(all.reply.find("'SwitchPresent': <true>, 'PortCount': <uint32 4>"), std::string::npos) << all.reply;
  EXPECT_NE(all.reply.find("'SelectedPort': <uint32 3>"), std::string::npos) << all.reply;
}

// The monitors are kept apart from the state: a read answers with those published last, in Get
// and in GetAll alike.
TEST_F(ServedObject, TheMonitorsAreReadAsTheyWerePublishedLast) {
  dbus::PublishState(AFourPortSwitchOnPort3());
  dbus::PublishApartProperty(dbus::kMonitorsProperty,
                             dbus::MonitorsValue({{5, "DEL", "DELL U2720Q", "7XYZ", 0x0F, {0x0F, 0x11}}}));
  GDBusConnection* connection = ClientConnection();
  auto monitors = [&] {
    return Read(connection, serverName, "Get", g_variant_new("(ss)", dbus::kInterfaceName, dbus::kMonitorsProperty));
  };
  EXPECT_EQ(monitors(), "(<[(5, 'DEL', 'DELL U2720Q', '7XYZ', uint16 15, [uint16 15, 17])]>,)");
  const std::string all = Read(connection, serverName, "GetAll", g_variant_new("(s)", dbus::kInterfaceName));
  EXPECT_NE(all.find("'Monitors': <[(5, 'DEL'"), std::string::npos) << all;
  dbus::PublishApartProperty(dbus::kMonitorsProperty, dbus::MonitorsValue({}));
  EXPECT_EQ(monitors(), "(<@a(isssqaq) []>,)");
  g_object_unref(connection);
}

}  // namespace
