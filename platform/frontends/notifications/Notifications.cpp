/*
 * Turns events from the devices, monitors and hot keys into desktop notifications sent over the
 * session bus. The constructor connects to the bus and registers observers; these call the methods
 * that choose a cause and a text, which go through Tell or Offer to IsNew, and to Notify only if
 * the text differs from the cause's last one. An offered action is kept under the id the server
 * replies with, until OnActionInvoked runs it. What must outlast a restart, the desktops already
 * told that they give no hot keys, is kept in a small text file.
 */
#include "frontends/notifications/Notifications.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "carbon/HotKeys.h"
#include "carbon/KeyNames.h"
#include "corefoundation/CFBundle.h"
#include "carbon/UserSide.h"
#include "control/Control.h"
#include "displays/MonitorSwitching.h"
#include "frontends/portal/GlobalShortcuts.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"
#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/Errors.h"
#include "shortcuts/GnomeShortcutsInStep.h"

namespace platform::notifications {
namespace {

// What the notifications say, all in one place.
constexpr const char* kConnected = "KVM switch connected: %s ports";
constexpr const char* kDisconnected = "KVM switch disconnected";
constexpr const char* kNoPermission = "No permission to open the KVM switch";
// The %s takes the device node that refused to open.
constexpr const char* kNoPermissionWhatToDo =
    "Install the udev rule 70-orrendel.rules (see README, \"Real switches on Linux\"), then plug the switch in "
    "again. The device: %s";
constexpr const char* kMonitorNotSwitched = "A monitor cannot be switched";
constexpr const char* kHotKeyHeld = "Another program holds the hot key %s";
constexpr const char* kHotKeyHeldWhatToDo = "Choose another key for it in Preferences…";

constexpr const char* kHotKeysUnavailable = "Global hot keys are not available in this session";
constexpr const char* kHotKeysUnavailableWhatToDo =
    "Bind a key to the command \"orrendel switch N\" (for example \"orrendel switch 2\") in the desktop's keyboard "
    "settings. (%s)";

// The %s takes the reason why the session gives no global hot keys, as in the text without an
// offer.
constexpr const char* kShortcutsOffer =
    "GNOME's own keyboard shortcuts can switch the computers: Add shortcuts adds one per computer, running "
    "\"orrendel switch N\" on its hot key (or run \"orrendel shortcuts install\"). (%s)";
constexpr const char* kAddShortcuts = "Add shortcuts";
constexpr const char* kShortcutsAdded = "GNOME shortcuts added";
constexpr const char* kShortcutsNotAdded = "No GNOME shortcuts were added";

constexpr const char* kApplication = "Orrendel";
// Names the action on the bus and is never shown: Notify sends it beside the button's label, and
// OnActionInvoked compares the answer with it.
constexpr const char* kActionKey = "add-shortcuts";
constexpr const char* kDesktopEntry = "org.orrendel.Orrendel";

// The text in the person's language, the value in the place of its %s.
std::string Say(const char* english, const std::string& value = "") {
  return platform::bundle::LocalizedText(english, {value});
}

}  // namespace

// A switch plugged in before Orrendel started is not news (it would be told at every login):
// only one that arrives afterwards is told as connected; either is told when it goes.
Notifications::Notifications(const std::string& stateFolder)
    : desktopNote(stateFolder.empty() ? "" : stateFolder + "/hot-keys-unavailable-told"),
      switchAtStart(platform::devices::AttachedTrees() > 0),
      self(std::make_shared<Notifications*>(this)) {
  // Without a bus the constructor stops here, before any observer is registered, and Notify later
  // returns at once because bus is still null.
  std::string problem;
  bus = glib::ConnectToBus(glib::BusKind::kSession, problem);
  if (!bus) {
    std::fprintf(stderr, "Notifications: no session bus: %s\n", problem.c_str());
    return;
  }
  glib::SaySessionBusLoss(bus);
  platform::glib::RunGLibInEventLoop();
  actionSubscription = glib::SubscribeToSignal(bus, nullptr, "org.freedesktop.Notifications", "ActionInvoked",
                                               "/org/freedesktop/Notifications", nullptr, "(us)", OnActionInvoked, this);
  // The observers hold a weak pointer instead of this, since nothing here unregisters them: once
  // self is gone with the object, lock fails and a late call does nothing.
  std::weak_ptr<Notifications*> weak = self;
  platform::devices::OnAttachedTreesChange([weak] {
    if (auto to = weak.lock()) (*to)->FollowDevices();
  });
  platform::portal::OnHotKeysUnavailable([weak](const std::string& why) {
    if (auto to = weak.lock()) (*to)->HotKeysUnavailable(why);
  });
  platform::displays::OnMonitorLines([weak](const std::string& line) {
    if (auto to = weak.lock()) (*to)->MonitorNotSwitched(line);
  });
  // The observer may run inside the program's own work: the outcomes are read on GLib's next pass.
  platform::carbon::OnHotKeysChange([weak] {
    // The idle callback takes one plain pointer, so the weak pointer travels in a heap copy, which
    // the destroy function frees after the callback has run or if the source is dropped before
    // that.
    auto* later = new std::weak_ptr<Notifications*>(weak);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          const std::vector<platform::carbon::HotKeyOutcome> outcomes = platform::carbon::HotKeyOutcomes();
          // One bound hot key is enough to show that the desktop gives them after all, which makes
          // its note out of date.
          const bool bound = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& each) {
            return each.state == platform::carbon::HotKeyState::kBound;
          });
          if (auto to = static_cast<std::weak_ptr<Notifications*>*>(data)->lock(); to && bound) (*to)->ForgetDesktop();
          return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<std::weak_ptr<Notifications*>*>(data); });
  });
  // The refusal may be met on a provider's thread: it is told from the main context.
  platform::linux_devices::OnNoPermission([weak](const std::string& node) {
    // Carries the node's name by value, as the callback may run after the provider's call has
    // returned; the destroy function given below deletes it.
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

// Both members are still zero or null if no bus was found. The subscription holds a bare this, so
// it has to end with the object, and while the connection is still referenced.
Notifications::~Notifications() {
  if (actionSubscription) g_dbus_connection_signal_unsubscribe(bus, actionSubscription);
  if (bus) g_object_unref(bus);
}

bool Notifications::IsNew(const std::string& cause, const std::string& summary, const std::string& body) {
  const std::string text = summary + "\n" + body;
  // For a cause seen first, try_emplace has already stored the text, so the comparison counts only
  // for an older entry. Only the last text is kept: a cause that says A, then B, then A is told
  // three times.
  auto [last, first] = told.try_emplace(cause, text);
  if (!first && last->second == text) return false;
  last->second = text;
  return true;
}

void Notifications::Tell(const std::string& cause, const std::string& summary, const std::string& body) {
  if (IsNew(cause, summary, body)) Notify(summary, body, "", nullptr);
}

void Notifications::Offer(const std::string& cause, const std::string& summary, const std::string& body,
                          const std::string& action, std::function<void()> chosen) {
  if (IsNew(cause, summary, body)) Notify(summary, body, action, std::move(chosen));
}

void Notifications::Notify(const std::string& summary, const std::string& body, const std::string& action,
                           std::function<void()> chosen) {
  // This comes before the builders are set up, because they are released only by being consumed in
  // the call below.
  if (!bus) return;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  // The array holds pairs of key and label; it stays empty for a plain notification, which then
  // has no button.
  if (!action.empty()) {
    g_variant_builder_add(&actions, "s", kActionKey);
    g_variant_builder_add(&actions, "s", action.c_str());
  }
  // The server's id of the notification names it in ActionInvoked.
  struct Sent {
    // The object may be gone by the time the server replies, so the request holds it weakly and
    // drops the action if it is.
    std::weak_ptr<Notifications*> to;
    std::function<void()> chosen;
  };
  // Without an action nobody needs the id, so no callback is given and the reply is ignored.
  GAsyncReadyCallback sent = nullptr;
  Sent* waiting = nullptr;
  if (chosen) {
    waiting = new Sent{self, std::move(chosen)};
    sent = [](GObject* bus, GAsyncResult* result, gpointer data) {
      auto* sent = static_cast<Sent*>(data);
      if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr)) {
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        // Files the action under the server's id, the only thing that ActionInvoked will carry to
        // find it again.
        if (auto to = sent->to.lock()) (*to)->offers[id] = std::move(sent->chosen);
        g_variant_unref(reply);
      }
      delete sent;
    };
  }
  // The 0 asks for a new notification instead of replacing one, and the -1 leaves the time on
  // screen to the server. The call does not start a notification service that is not running.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", kApplication, 0u, kDesktopEntry, summary.c_str(),
                                       body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, glib::kCallTimeoutMs, nullptr, sent, waiting);
}

void Notifications::OnActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<Notifications*>(self);
  guint32 id = 0;
  const char* key = nullptr;
  // The key is borrowed from the parameters and not copied, so it must not be kept after this
  // call.
  g_variant_get(parameters, "(u&s)", &id, &key);
  const auto offer = notifications->offers.find(id);
  // Every program's notifications share this signal, so an id that is not among the offers is
  // normal and is passed over.
  if (offer == notifications->offers.end() || std::strcmp(key, kActionKey) != 0) return;
  // The action is moved out and its entry erased before it runs, so it runs at most once and may
  // itself change the offers.
  const std::function<void()> chosen = std::move(offer->second);
  notifications->offers.erase(offer);
  chosen();
}

void Notifications::Forget(const std::string& cause) { told.erase(cause); }

// Waits for a port count before it marks the switch as connected: while the count is 0 it returns
// unchanged, and a later call tries again.
void Notifications::FollowSwitch() {
  // The hot keys may outlive the switch they were registered for: only a plugged-in one is read.
  if (switchConnected || platform::devices::AttachedTrees() == 0) return;
  const unsigned ports = platform::control::PortCountOfHotKeys();
  if (ports == 0) return;
  switchConnected = true;
  // Clears the flag as it reads it. A switch present at start is thus marked connected in silence;
  // after it is unplugged and comes back with 4 ports, the flag is false and "KVM switch
  // connected: 4 ports" is told.
  if (std::exchange(switchAtStart, false)) return;
  Tell("switch", Say(kConnected, std::to_string(ports)));
}

void Notifications::FollowDevices() {
  if (platform::devices::AttachedTrees() > 0) return;
  switchAtStart = false;  // gone before it was read: the next switch is news
  if (!switchConnected) return;
  switchConnected = false;
  // Shares the cause of the connected text, so each replaces the other as the last one told, and
  // plugging the same switch in again is news.
  Tell("switch", Say(kDisconnected));
}

void Notifications::HotKeyHeldElsewhere(UInt32 keyCode, UInt32 modifiers, bool held) {
  const std::string key = platform::user::NameOfKeyPress({keyCode, modifiers});
  // The key's name is part of the cause, so each hot key is told and forgotten separately from the
  // others.
  const std::string cause = "hot key " + key;
  if (held) {
    Tell(cause, Say(kHotKeyHeld, key), Say(kHotKeyHeldWhatToDo));
  } else {
    Forget(cause);
  }
}

void Notifications::HotKeysUnavailable(const std::string& why) {
  // This question also writes the note, so asking it a second time with the same reason gives
  // true. It is asked once, before the choice between offer and plain text.
  if (DesktopToldBefore(why)) return;
  if (platform::shortcuts::gnome::OfferDue()) {
    // The action may hold a bare this: it is kept in the object's own offers, and the pending
    // reply drops it if the object has gone.
    Offer("hot keys unavailable", Say(kHotKeysUnavailable), Say(kShortcutsOffer, why), Say(kAddShortcuts), [this] { AddGnomeShortcuts(); });
    return;
  }
  Tell("hot keys unavailable", Say(kHotKeysUnavailable), Say(kHotKeysUnavailableWhatToDo, why));
}

namespace {

// This desktop and session, as the note of the desktops told names it.
std::string DesktopName() {
  // An unset variable and an empty one count alike. With GNOME on Wayland the name is "GNOME
  // wayland".
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return std::string(desktop && *desktop ? desktop : "unnamed desktop") + " " + (session && *session ? session : "");
}

// The note's lines: "desktop session\treason".
std::vector<std::string> NoteLines(const std::string& note) {
  std::vector<std::string> lines;
  gchar* contents = nullptr;
  // A note that cannot be read, such as one not written yet, counts as having no lines.
  if (note.empty() || !g_file_get_contents(note.c_str(), &contents, nullptr, nullptr)) return lines;
  gchar** split = g_strsplit(contents, "\n", -1);
  for (gchar** line = split; *line; ++line)
    if (**line) lines.emplace_back(*line);
  g_strfreev(split);
  g_free(contents);
  return lines;
}

// The lines without this desktop's.
std::vector<std::string> OtherDesktops(const std::vector<std::string>& lines) {
  std::vector<std::string> others;
  // The tab ends the name, so that one desktop's name cannot match as the mere beginning of a
  // longer one.
  const std::string prefix = DesktopName() + "\t";
  for (const std::string& line : lines)
    if (!line.starts_with(prefix)) others.push_back(line);
  return others;
}

// Replaces the whole file. The folder is made first, open to its owner only, as it may not exist
// yet; a failure to write is only reported.
void WriteNote(const std::string& note, const std::vector<std::string>& lines) {
  std::string contents;
  for (const std::string& line : lines) contents += line + "\n";
  gchar* folder = g_path_get_dirname(note.c_str());
  g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  if (!g_file_set_contents(note.c_str(), contents.c_str(), -1, nullptr))
    std::fprintf(stderr, "Notifications: cannot note the desktops told in %s\n", note.c_str());
}

}  // namespace

// Keeps one line per desktop and session: a new reason takes the place of the old one, while the
// lines of other desktops stay. Without a note file nothing is remembered across starts, and the
// answer is always false.
bool Notifications::DesktopToldBefore(const std::string& why) {
  if (desktopNote.empty()) return false;
  const std::string told = DesktopName() + "\t" + why;
  const std::vector<std::string> lines = NoteLines(desktopNote);
  if (std::find(lines.begin(), lines.end(), told) != lines.end()) return true;
  std::vector<std::string> noted = OtherDesktops(lines);
  noted.push_back(told);
  WriteNote(desktopNote, noted);
  return false;
}

void Notifications::ForgetDesktop() {
  if (desktopNote.empty()) return;
  const std::vector<std::string> lines = NoteLines(desktopNote);
  const std::vector<std::string> others = OtherDesktops(lines);
  // The counts differ only if this desktop had a line, so the file is not rewritten each time the
  // hot keys change.
  if (others.size() != lines.size()) WriteNote(desktopNote, others);
}

// Lists what was installed first and what was left out after it, one per line. A single installed
// shortcut is enough for the title to say that they were added.
void Notifications::AddGnomeShortcuts() {
  const platform::shortcuts::gnome::Outcome outcome = platform::shortcuts::gnome::InstallHotKeysInForce();
  std::string body;
  for (const std::string& line : outcome.installed) body += (body.empty() ? "" : "\n") + line;
  for (const std::string& line : outcome.leftOut) body += (body.empty() ? "" : "\n") + line;
  Tell("gnome shortcuts", Say(outcome.installed.empty() ? kShortcutsNotAdded : kShortcutsAdded), body);
}

// All monitors share one cause, so the same line twice in a row is told once, and a different line
// is told at once.
void Notifications::MonitorNotSwitched(const std::string& line) { Tell("monitors", Say(kMonitorNotSwitched), line); }

void Notifications::NoPermission(const std::string& node) {
  Tell("permission " + node, Say(kNoPermission), Say(kNoPermissionWhatToDo, node));
}

}  // namespace platform::notifications
