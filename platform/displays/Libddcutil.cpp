/*
 * Reaches monitors over DDC/CI through a library opened at run time, and finds the i2c nodes this
 * user may not open. Loading fills a table of function pointers and hands it to the backend only
 * when each one was found. Detection then records a display reference per bus number, and later
 * reads and sets look the bus up there, so a bus is unknown until a detection has listed it.
 * Detection holds the mutex alone, while reads and sets share it.
 */
#include "displays/Libddcutil.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>

// Only the library's types and declarations: every call goes through the pointers dlsym gives.
#include <ddcutil_c_api.h>

#include "displays/Capabilities.h"

namespace platform::displays {
namespace {

// Each pointer takes its type from the header's declaration, so calls through the table are
// type-checked although nothing is linked.
struct Calls {
  decltype(&ddca_get_display_info_list2) displayInfoList;
  decltype(&ddca_free_display_info_list) freeDisplayInfoList;
  decltype(&ddca_redetect_displays) redetect;
  decltype(&ddca_open_display2) open;
  decltype(&ddca_close_display) close;
  decltype(&ddca_get_capabilities_string) capabilities;
  decltype(&ddca_get_non_table_vcp_value) get;
  decltype(&ddca_set_non_table_vcp_value) set;
  decltype(&ddca_enable_verify) enableVerify;
  decltype(&ddca_rc_name) statusName;
};

// The cast takes whatever type the field has, so nothing checks that the name and the field belong
// together: a mismatched pair would compile.
template <class Call>
bool Bind(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

// An EDID text field: printable ASCII by the standard; anything else a monitor puts there is
// shown as '?', so that every line and bus message stays text.
std::string Trimmed(const char* field, std::size_t size) {
  // The length is bounded because a field filled to its last byte may have no terminator.
  std::string text(field, strnlen(field, size));
  // Bytes from 0x80 up are replaced whether char is signed (negative, so below 0x20) or unsigned
  // (above 0x7E).
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '?';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class LibddcutilBackend : public DisplayBackend {
 public:
  explicit LibddcutilBackend(const Calls& calls) : calls(calls) {}

  Detection Detect() override {
    Detection found;
    found.refusedNodes = RefusedI2cNodes();
    std::unique_lock<std::shared_mutex> hold(mutex);  // redetection invalidates the references
    // The library keeps the displays it found, so from the second detection on it must be told to
    // look again before the list is asked for.
    if (detectedOnce) calls.redetect();
    detectedOnce = true;
    // Cleared before the list is requested: if that fails, Get and Set answer "not detected"
    // instead of using an invalidated reference.
    references.clear();
    DDCA_Display_Info_List* list = nullptr;
    if (calls.displayInfoList(false, &list) != 0 || list == nullptr) return found;
    for (int i = 0; i < list->ct; ++i) {
      const DDCA_Display_Info& info = list->info[i];
      // The bus number below is a union member that holds only for the I2C mode.
      if (info.path.io_mode != DDCA_IO_I2C) continue;
      FoundMonitor monitor;
      monitor.bus = info.path.path.i2c_busno;
      monitor.manufacturer = Trimmed(info.mfg_id, sizeof info.mfg_id);
      monitor.model = Trimmed(info.model_name, sizeof info.model_name);
      monitor.serial = Trimmed(info.sn, sizeof info.sn);
      // Stored before the open is tried, so a monitor that cannot be opened now is still listed,
      // without inputs, and can be tried again by Get or Set.
      references[monitor.bus] = info.dref;
      DDCA_Display_Handle handle = nullptr;
      if (calls.open(info.dref, true, &handle) == 0) {
        char* text = nullptr;
        if (calls.capabilities(handle, &text) == 0 && text) monitor.inputs = OfferedInputs(text);
        std::free(text);
        DDCA_Non_Table_Vcp_Value value{};
        // The value comes as two bytes, high first: sh 0x01 and sl 0x11 give 0x0111.
        if (calls.get(handle, 0x60, &value) == 0) monitor.currentInput = static_cast<std::uint16_t>(value.sh << 8 | value.sl);
        calls.close(handle);
      }
      found.monitors.push_back(std::move(monitor));
    }
    calls.freeDisplayInfoList(list);
    return found;
  }

  FeatureReading Get(int bus, std::uint8_t feature) override {
    FeatureReading reading;
    reading.failure = WithDisplay(bus, [&](DDCA_Display_Handle handle) {
      DDCA_Non_Table_Vcp_Value value{};
      const DDCA_Status status = calls.get(handle, feature, &value);
      if (status == 0) reading.value = static_cast<std::uint16_t>(value.sh << 8 | value.sl);
      return status;
    });
    return reading;
  }

  std::string Set(int bus, std::uint8_t feature, std::uint16_t value, bool verify) override {
    return WithDisplay(bus, [&](DDCA_Display_Handle handle) {
      // Put in place before every set, since the same thread's previous set may have asked for the
      // other choice.
      calls.enableVerify(verify);  // this thread's own setting
      return calls.set(handle, feature, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF));
    });
  }

 private:
  // Runs the call on the bus's display, opened for it: empty, or the library's name of the
  // failure.
  template <class Call>
  std::string WithDisplay(int bus, Call call) {
    // Held through open, call and close, so a detection waits for the calls under way while calls
    // on several buses run together.
    std::shared_lock<std::shared_mutex> hold(mutex);  // the reference stays valid while in use
    auto found = references.find(bus);
    if (found == references.end()) return "not detected";
    const DDCA_Display_Ref reference = found->second;
    DDCA_Display_Handle handle = nullptr;
    DDCA_Status status = calls.open(reference, true, &handle);
    if (status == 0) {
      // The handle is closed even when the call fails, and it is the call's status that is
      // reported.
      status = call(handle);
      calls.close(handle);
    }
    if (status == 0) return {};
    const char* name = calls.statusName(status);
    return name ? name : std::to_string(status);
  }

  Calls calls;
  std::shared_mutex mutex;  // detection (alone) against the workers' calls (together)
  bool detectedOnce = false;
  std::map<int, DDCA_Display_Ref> references;
};

}  // namespace

std::unique_ptr<DisplayBackend> LoadLibddcutil(std::string& why) {
  void* library = dlopen("libddcutil.so.4", RTLD_NOW | RTLD_LOCAL);  // kept to the end of the process
  if (!library) {
    const char* error = dlerror();
    why = error ? error : "libddcutil.so.4 cannot be loaded";
    return nullptr;
  }
  Calls calls{};
  // Stops at the first name not found, leaving the remaining pointers null; such a table never
  // reaches a backend.
  const bool bound = Bind(library, "ddca_get_display_info_list2", calls.displayInfoList) &&
                     Bind(library, "ddca_free_display_info_list", calls.freeDisplayInfoList) &&
                     Bind(library, "ddca_redetect_displays", calls.redetect) &&
                     Bind(library, "ddca_open_display2", calls.open) && Bind(library, "ddca_close_display", calls.close) &&
                     Bind(library, "ddca_get_capabilities_string", calls.capabilities) &&
                     Bind(library, "ddca_get_non_table_vcp_value", calls.get) &&
                     Bind(library, "ddca_set_non_table_vcp_value", calls.set) &&
                     Bind(library, "ddca_enable_verify", calls.enableVerify) && Bind(library, "ddca_rc_name", calls.statusName);
  if (!bound) {
    why = "libddcutil.so.4 lacks the calls Orrendel makes";
    return nullptr;
  }
  return std::make_unique<LibddcutilBackend>(calls);
}

// Only a refusal for lack of permission counts: a node that fails to open for another reason is
// left out, and an unreadable folder gives an empty list.
std::vector<std::string> RefusedI2cNodes(const std::string& devices) {
  std::vector<std::string> refused;
  DIR* folder = opendir(devices.c_str());
  if (!folder) return refused;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind("i2c-", 0) != 0) continue;
    // If the name cannot be read it stays empty, and the node is tried like any other.
    std::ifstream adapter("/sys/bus/i2c/devices/" + name + "/name");
    std::string adapterName;
    std::getline(adapter, adapterName);
    if (adapterName.rfind("SMBus", 0) == 0) continue;  // never a monitor's
    const std::string node = devices + "/" + name;
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      close(fd);
    } else if (errno == EACCES || errno == EPERM) {
      refused.push_back(node);
    }
  }
  closedir(folder);
  // The folder is read in no set order; sorting is by text, so i2c-10 comes before i2c-2.
  std::sort(refused.begin(), refused.end());
  return refused;
}

}  // namespace platform::displays
