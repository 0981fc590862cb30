/*
 * One table pairs refusals with D-Bus error names and is searched in both directions, so a new
 * refusal needs a row here to survive the trip to a client and back.
 */
#include "frontends/dbus/Errors.h"

#include "frontends/dbus/Names.h"

namespace platform::dbus {
namespace {

struct Named {
  control::Refusal refusal;
  const char* name;
};

constexpr Named kErrors[] = {
    {control::Refusal::kNoSwitch, kErrorNoSwitch},
    {control::Refusal::kNoSuchPort, kErrorNoSuchPort},
    {control::Refusal::kInvalidPort, kErrorInvalidArgs},
    {control::Refusal::kPortUnavailable, kErrorPortUnavailable},
    {control::Refusal::kMenuRefused, kErrorMenuRefused},
    {control::Refusal::kNoWindow, kErrorNoWindow},
    {control::Refusal::kSwitchDidNotAnswer, kErrorSwitchDidNotAnswer},
};

}  // namespace

const char* ErrorNameOf(control::Refusal refusal) {
  for (const Named& error : kErrors)
    if (error.refusal == refusal) return error.name;
  // Reached for kDone or a refusal without a row, so that the caller still gets a valid error
  // name.
  return kErrorMenuRefused;
}

std::optional<control::Refusal> RefusalNamed(std::string_view errorName) {
  for (const Named& error : kErrors)
    if (errorName == error.name) return error.refusal;
  return std::nullopt;
}

}  // namespace platform::dbus
