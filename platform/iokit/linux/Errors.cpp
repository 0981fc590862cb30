/*
 * Translates errno values and libusb error codes into IOKit statuses, with kIOReturnError for
 * codes not listed. Both translations pass a permission refusal to NotPrivileged, which also
 * explains it on standard error and, in an active session, calls the registered observers.
 */
#include "iokit/linux/Errors.h"

#include <libusb.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "carbon/UserSide.h"
#include "iokit/IOUSBLib.h"

namespace platform::linux_devices {
namespace {

std::mutex observersMutex;
// Callers hold observersMutex while they use the list. It is never deleted, so static destruction
// at exit does not take it away.
std::vector<std::function<void(const std::string&)>>& NoPermissionObservers() {
  static auto* observers = new std::vector<std::function<void(const std::string&)>>;  // used until exit
  return *observers;
}

// The system gives the devices to the active login session only: while another one is active,
// a refusal is that, not a missing rule.
IOReturn NotPrivileged(const std::string& node) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, bool>> told;
  std::lock_guard<std::mutex> hold(mutex);
  const bool active = platform::user::SessionIsActive();
  // The session state is part of the key: a node refused first in an inactive session and then in
  // an active one is reported twice, and further refusals return silently.
  if (!told.insert({node, active}).second) return kIOReturnNotPrivileged;
  if (active) {
    std::fprintf(stderr,
                 "IOKit: no permission to open %s: the udev rule 70-orrendel.rules is not installed "
                 "(see README, \"Real switches on Linux\")\n",
                 node.c_str());
    // Observers run with both mutexes held, and neither can be locked twice by one thread. An
    // observer must therefore not register another one or translate a permission error itself.
    std::lock_guard<std::mutex> holdObservers(observersMutex);
    for (const auto& observer : NoPermissionObservers()) observer(node);
  } else {
    std::fprintf(stderr,
                 "IOKit: no permission to open %s: this login session is not the active one, and the system "
                 "withholds the devices from an inactive session by design\n",
                 node.c_str());
  }
  return kIOReturnNotPrivileged;
}

}  // namespace

void OnNoPermission(std::function<void(const std::string& node)> observer) {
  std::lock_guard<std::mutex> hold(observersMutex);
  // Earlier refusals are not replayed to a new observer, so register before the devices are
  // opened.
  NoPermissionObservers().push_back(std::move(observer));
}

IOReturn StatusOfErrno(int error, const std::string& node) {
  switch (error) {
    case 0: return kIOReturnSuccess;
    case EACCES:
    case EPERM: return NotPrivileged(node);
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return kIOReturnNoDevice;
    case ETIMEDOUT: return kIOReturnTimeout;
    // Linux reports a stalled USB endpoint as EPIPE.
    case EPIPE: return kIOUSBPipeStalled;
    case EBUSY: return kIOReturnExclusiveAccess;
    case ENOMEM: return kIOReturnNoMemory;
    case EINVAL: return kIOReturnBadArgument;
    default: return kIOReturnError;
  }
}

IOReturn StatusOfLibusb(int error, const std::string& node) {
  // Expects a status, not a transfer count: a positive number would fall through to
  // kIOReturnError.
  switch (error) {
    case LIBUSB_SUCCESS: return kIOReturnSuccess;
    case LIBUSB_ERROR_ACCESS: return NotPrivileged(node);
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return kIOReturnNoDevice;
    case LIBUSB_ERROR_TIMEOUT: return kIOReturnTimeout;
    case LIBUSB_ERROR_PIPE: return kIOUSBPipeStalled;
    case LIBUSB_ERROR_BUSY: return kIOReturnExclusiveAccess;
    case LIBUSB_ERROR_NO_MEM: return kIOReturnNoMemory;
    case LIBUSB_ERROR_INVALID_PARAM: return kIOReturnBadArgument;
    case LIBUSB_ERROR_NOT_SUPPORTED: return kIOReturnUnsupported;
    default: return kIOReturnError;
  }
}

}  // namespace platform::linux_devices
