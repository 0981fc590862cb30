// Another program on the test's session bus, as a script or a desktop's shortcut would be: it
// calls the running Orrendel's methods, reads its properties and follows PropertiesChanged.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class BusPeer {
 public:
  BusPeer();  // on the bus of DBUS_SESSION_BUS_ADDRESS
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  bool Connected() const { return connection != nullptr; }
  bool NameOwned();
  std::string NameOwner();  // its unique name, "" when none

  // A method of org.orrendel.Orrendel1: "" when it succeeded, else "ERROR.NAME: message".
  std::string Call(const char* method, GVariant* arguments = nullptr);
  // Calls the method once with each of the arguments, all in flight at once, then reads the
  // property while they are: the answers in the order they arrived, each with the index of its
  // call (-1 for the read) and what Call or Property would have given.
  struct Answer {
    int call;
    std::string result;
  };
  std::vector<Answer> CallsInFlight(const char* method, const std::vector<GVariant*>& arguments, const char* property);
  // A property, printed in GVariant's text form (e.g. "uint32 2", "[1, 2]"); "" when unreadable.
  std::string Property(const char* name);
  // The interface's description as served.
  std::string Introspection();

  // Waits until PropertiesChanged has brought the property to the value (GVariant text form,
  // as Property gives it), counting the signals since the last wait; false after the timeout.
  bool WaitForChange(const std::string& property, const std::string& value,
                     std::chrono::seconds timeout = std::chrono::seconds(20));
  // The properties PropertiesChanged announced between the last successful wait and the one
  // before it, with their latest values.
  const std::map<std::string, std::string>& ChangedUpToTheLastWait() const { return changedUpToTheLastWait; }

 private:
  static void OnChange(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer self);

  GMainContext* context = nullptr;
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  std::map<std::string, std::string> changed;  // property, its latest announced value
  std::map<std::string, std::string> changedUpToTheLastWait;
};
