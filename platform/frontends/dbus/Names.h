// The names Orrendel goes by on the session bus.
#pragma once

namespace platform::dbus {

constexpr const char* kBusName = "org.orrendel.Orrendel";
constexpr const char* kObjectPath = "/org/orrendel/Orrendel";
constexpr const char* kInterfaceName = "org.orrendel.Orrendel1";
constexpr const char* kErrorNoSwitch = "org.orrendel.Orrendel1.Error.NoSwitch";
constexpr const char* kErrorNoSuchPort = "org.orrendel.Orrendel1.Error.NoSuchPort";
constexpr const char* kErrorPortUnavailable = "org.orrendel.Orrendel1.Error.PortUnavailable";
constexpr const char* kErrorMenuRefused = "org.orrendel.Orrendel1.Error.MenuRefused";
constexpr const char* kErrorNoWindow = "org.orrendel.Orrendel1.Error.NoWindow";
constexpr const char* kErrorSwitchDidNotAnswer = "org.orrendel.Orrendel1.Error.SwitchDidNotAnswer";
constexpr const char* kErrorSuperseded = "org.orrendel.Orrendel1.Error.Superseded";
constexpr const char* kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// The interface's description, the same text as the installed org.orrendel.Orrendel1.xml.
const char* IntrospectionXml();

}  // namespace platform::dbus
