// A monitor as it answers on its DDC lines: the EDID at I2C address 0x50 and DDC/CI at 0x37
// (get and set VCP features with their checksums, the null message, the capabilities string in
// chunks). Its input source is VCP 0x60. Every request it gets, and what it answered, goes
// into its log: the evidence of what a program did to it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "WireDevice.h"
#include "system/Clock.h"

namespace vmtest {

class MonitorModel {
 public:
  enum class Mode {
    kFollows,                    // an input set takes
    kIgnoresInputSets,           // acknowledges an input set and keeps its input
    kStopsAnsweringAfterSwitch,  // takes an input set, then no longer answers at 0x37
  };
  struct Identity {
    std::string manufacturer;  // three capital letters
    uint16_t productCode;
    uint32_t serialNumber;
    std::string model;            // the EDID's model name descriptor (at most 13 characters)
    std::string serial;           // its serial text descriptor (at most 13 characters)
    std::vector<uint8_t> inputs;  // the VCP 0x60 values its capabilities offer
    uint8_t input;                // the one it shows at first
  };
  // Monitor `number` (1, 2, ...) of the tests: "ORR", product 0x2700 + number, serial number
  // and text of its own ("Orrendel M1", "ORR-0001"); DisplayPort-1, HDMI-1 and HDMI-2,
  // showing DisplayPort-1.
  static Identity Numbered(int number);

  MonitorModel(Identity identity, Mode mode);

  // I2C transfers from the bus master; false is a NAK. A read fills `bytes` to its size.
  bool Write(uint8_t address, const Bytes& bytes);
  bool Read(uint8_t address, Bytes& bytes);

  struct Entry {
    platform::clock::Time time;
    std::string text;
  };
  std::vector<Entry> Log() const;
  // The log's texts, one a line.
  std::string LogText() const;
  // Called with each new entry's text as it is logged (on the serving thread).
  void OnLog(std::function<void(const std::string&)> listener);

  uint16_t Input() const;
  const Identity& Identified() const { return identity; }
  Bytes Edid() const { return edid; }
  std::string Capabilities() const { return capabilities; }

 private:
  bool AnswersDdc() const { return !(mode == Mode::kStopsAnsweringAfterSwitch && switchedAway); }
  void Request(const Bytes& payload);
  void GetVcp(uint8_t code);
  void SetVcp(uint8_t code, uint16_t value);
  void Reply(Bytes payload);
  void Note(std::string text);

  const Identity identity;
  const Mode mode;
  const Bytes edid;
  const std::string capabilities;
  mutable std::mutex mutex;
  uint16_t input;
  uint16_t brightness = 50;
  bool switchedAway = false;
  uint8_t edidOffset = 0;
  Bytes pending;  // the reply the next read at 0x37 gets; the null message when empty
  std::vector<Entry> log;
  std::function<void(const std::string&)> listener;
};

}  // namespace vmtest
