// logind as python3-dbusmock's template serves it, on a system bus of the test's own: the test
// adds login sessions and switches them out and back in.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <string>

class FakeLogind {
 public:
  explicit FakeLogind(const std::string& systemBusAddress);
  ~FakeLogind();  // stops the mock
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  static bool Installed();
  bool Serving() const { return serving; }  // org.freedesktop.login1 is owned
  const std::string& Problem() const { return problem; }

  bool AddSession(const std::string& id, bool active);
  bool SetActive(const std::string& id, bool active);  // PropertiesChanged as logind sends it
  // An object of logind's that the template lacks (the properties: a floating a{sv}).
  bool AddObject(const std::string& path, const char* interface, GVariant* properties);
  // A signal from logind's name on the object, of any signature (the arguments: a floating av).
  bool EmitSignal(const std::string& path, const char* interface, const char* name, const char* signature,
                  GVariant* arguments);

 private:
  GVariant* Call(const std::string& path, const char* method, GVariant* parameters);  // a new reference, null on an error

  pid_t pid = -1;
  GDBusConnection* connection = nullptr;
  bool serving = false;
  std::string problem;
};
