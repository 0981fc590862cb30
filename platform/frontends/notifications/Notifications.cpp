#include "frontends/notifications/Notifications.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "carbon/KeyNames.h"
#include "corefoundation/CFBundle.h"
#include "carbon/UserSide.h"
#include "frontends/portal/GlobalShortcuts.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"
#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/Errors.h"

namespace platform::notifications {
namespace {

// What the notifications say, all in one place.
constexpr const char* kConnected = "KVM switch connected: %s ports";
constexpr const char* kDisconnected = "KVM switch disconnected";
constexpr const char* kNoPermission = "No permission to open the KVM switch";
constexpr const char* kNoPermissionWhatToDo =
    "Install the udev rule 70-orrendel.rules (see README, \"Real switches on Linux\"), then plug the switch in "
    "again. The device: %s";
constexpr const char* kHotKeyHeld = "Another program holds the hot key %s";
constexpr const char* kHotKeyHeldWhatToDo = "Choose another key for it in Preferences…";

constexpr const char* kHotKeysUnavailable = "Global hot keys are not available in this session";
constexpr const char* kHotKeysUnavailableWhatToDo =
    "Bind a key to the command \"orrendel switch N\" (for example \"orrendel switch 2\") in the desktop's keyboard "
    "settings. (%s)";

constexpr const char* kApplication = "Orrendel";
constexpr const char* kDesktopEntry = "org.orrendel.Orrendel";

// The text in the person's language, the value in the place of its %s.
std::string Say(const char* english, const std::string& value = "") {
  return platform::bundle::LocalizedText(english, {value});
}

// The Dock tile menu's port items carry the commands 'SPC1' to 'SPC4'.
bool IsPortItem(const platform::user::MenuItemView& item) {
  return item.command >= 'SPC1' && item.command <= 'SPC4';
}

}  // namespace

// A switch plugged in before Orrendel started is not news (it would be told at every login):
// only one that arrives afterwards is told as connected; either is told when it goes.
Notifications::Notifications()
    : switchAtStart(platform::devices::AttachedTrees() > 0), self(std::make_shared<Notifications*>(this)) {
  std::string problem;
  bus = glib::ConnectToBus(glib::BusKind::kSession, problem);
  if (!bus) {
    std::fprintf(stderr, "Notifications: no session bus: %s\n", problem.c_str());
    return;
  }
  glib::SaySessionBusLoss(bus);
  platform::glib::RunGLibInEventLoop();
  std::weak_ptr<Notifications*> weak = self;
  platform::devices::OnAttachedTreesChange([weak] {
    if (auto to = weak.lock()) (*to)->FollowDevices();
  });
  platform::portal::OnHotKeysUnavailable([weak](const std::string& why) {
    if (auto to = weak.lock()) (*to)->HotKeysUnavailable(why);
  });
  // The refusal may be met on a provider's thread: it is told from the main context.
  platform::linux_devices::OnNoPermission([weak](const std::string& node) {
    struct Refusal {
      std::weak_ptr<Notifications*> to;
      std::string node;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* refusal = static_cast<Refusal*>(data);
          if (auto to = refusal->to.lock()) (*to)->NoPermission(refusal->node);
          return G_SOURCE_REMOVE;
        },
        new Refusal{weak, node}, [](gpointer data) { delete static_cast<Refusal*>(data); });
  });
}

Notifications::~Notifications() {
  if (bus) g_object_unref(bus);
}

void Notifications::Tell(const std::string& cause, const std::string& summary, const std::string& body) {
  const std::string text = summary + "\n" + body;
  auto [last, first] = told.try_emplace(cause, text);
  if (!first && last->second == text) return;
  last->second = text;
  if (!bus) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", kApplication, 0u, kDesktopEntry, summary.c_str(),
                                       body.c_str(), nullptr, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, glib::kCallTimeoutMs, nullptr, nullptr, nullptr);
}

void Notifications::Forget(const std::string& cause) { told.erase(cause); }

void Notifications::FollowSwitch() {
  // The menu of a switch gone keeps its ports: only a plugged-in one is read.
  if (switchConnected || platform::devices::AttachedTrees() == 0) return;
  const std::optional<platform::user::MenuView> menu = platform::user::OpenDockMenu();
  const int ports = menu ? static_cast<int>(std::count_if(menu->items.begin(), menu->items.end(), IsPortItem)) : 0;
  if (ports == 0) return;
  switchConnected = true;
  if (std::exchange(switchAtStart, false)) return;
  Tell("switch", Say(kConnected, std::to_string(ports)));
}

void Notifications::FollowDevices() {
  if (platform::devices::AttachedTrees() > 0) return;
  switchAtStart = false;  // gone before it was read: the next switch is news
  if (!switchConnected) return;
  switchConnected = false;
  Tell("switch", Say(kDisconnected));
}

void Notifications::HotKeyHeldElsewhere(UInt32 keyCode, UInt32 modifiers, bool held) {
  const std::string key = platform::user::NameOfKeyPress({keyCode, modifiers});
  const std::string cause = "hot key " + key;
  if (held) {
    Tell(cause, Say(kHotKeyHeld, key), Say(kHotKeyHeldWhatToDo));
  } else {
    Forget(cause);
  }
}

void Notifications::HotKeysUnavailable(const std::string& why) {
  Tell("hot keys unavailable", Say(kHotKeysUnavailable), Say(kHotKeysUnavailableWhatToDo, why));
}

void Notifications::NoPermission(const std::string& node) {
  Tell("permission " + node, Say(kNoPermission), Say(kNoPermissionWhatToDo, node));
}

}  // namespace platform::notifications
