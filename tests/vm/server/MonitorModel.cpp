/*
 * Plays a monitor on an I2C bus. Write checks a DDC/CI frame and passes its payload to Request,
 * whose handlers change the state and may leave a reply in pending; the next Read at 0x37 frames
 * that reply and uses it up. EDID reads go their own way, through a moving offset. Transfers and
 * the accessors of changing state take the mutex, while the private helpers expect it to be held
 * already. The log listener also runs under it, so a listener must not call Log, LogText, Input or
 * OnLog.
 */
#include "MonitorModel.h"

#include <cstdio>
#include <sstream>

namespace vmtest {
namespace {

// These are 7-bit bus addresses; 0x37 shifted left by one is the 0x6E used in checksums. The 0x50
// of kHostAddress is a checksum seed and has nothing to do with the EDID's address.
constexpr uint8_t kEdidAddress = 0x50, kDdcAddress = 0x37;
// DDC/CI: the host writes from source address 0x51 to the monitor's 0x6E; the monitor answers
// from 0x6E to the host's 0x50. A checksum is the XOR of the destination address and every byte.
constexpr uint8_t kHostSource = 0x51, kMonitorAddress = 0x6E, kHostAddress = 0x50;
constexpr uint8_t kGetVcp = 0x01, kGetVcpReply = 0x02, kSetVcp = 0x03, kCapabilities = 0xF3, kCapabilitiesReply = 0xE3;
constexpr uint8_t kBrightness = 0x10, kInputSource = 0x60, kVcpVersion = 0xDF;
constexpr size_t kCapabilitiesChunk = 32;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// The start value stands for the destination address, which is not among the bytes. The count must
// not exceed their number.
uint8_t Xor(uint8_t start, const Bytes& bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) start ^= bytes[i];
  return start;
}

// An 18-byte display descriptor holding text: the tag, then 13 bytes ended by a line feed and
// padded with spaces.
void PutText(Bytes& edid, size_t at, uint8_t tag, const std::string& text) {
  Bytes descriptor = {0, 0, 0, tag, 0};
  for (size_t i = 0; i < 13; ++i) {
    // "Orrendel M1" has 11 characters, so a line feed and one space follow. A text of 13 has no
    // line feed, and a longer one is cut.
    descriptor.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : i == text.size() ? 0x0A : 0x20);
  }
  std::copy(descriptor.begin(), descriptor.end(), edid.begin() + static_cast<long>(at));
}

// EDID 1.4 of a 27-inch digital monitor with one 1920x1080 60 Hz mode.
Bytes MakeEdid(const MonitorModel::Identity& identity) {
  Bytes edid(128, 0);
  const Bytes header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header.begin(), header.end(), edid.begin());
  // The manufacturer's three letters, five bits each ('A' is 1), big-endian.
  unsigned letters = 0;
  // "ORR" is 15, 18, 18, which packs to 0x3E52, stored as 3E 52.
  for (char letter : identity.manufacturer.substr(0, 3)) letters = letters << 5 | ((letter - '@') & 0x1F);
  edid[8] = static_cast<uint8_t>(letters >> 8);
  edid[9] = static_cast<uint8_t>(letters);
  edid[10] = static_cast<uint8_t>(identity.productCode);
  edid[11] = static_cast<uint8_t>(identity.productCode >> 8);
  for (int i = 0; i < 4; ++i) edid[12 + i] = static_cast<uint8_t>(identity.serialNumber >> (8 * i));
  edid[16] = 1;            // week
  edid[17] = 2026 - 1990;  // year
  edid[18] = 1, edid[19] = 4;
  edid[20] = 0xA5;  // digital, 8 bits per colour, DisplayPort
  edid[21] = 60, edid[22] = 34;
  edid[23] = 120;   // gamma 2.2
  edid[24] = 0x06;  // RGB 4:4:4, the preferred timing first
  const Bytes colours = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  std::copy(colours.begin(), colours.end(), edid.begin() + 25);
  for (size_t at = 38; at < 54; ++at) edid[at] = 0x01;  // no standard timings
  const Bytes timing = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                        0x2C, 0x45, 0x00, 0x58, 0x54, 0x21, 0x00, 0x00, 0x1E};
  std::copy(timing.begin(), timing.end(), edid.begin() + 54);
  // The four 18-byte descriptors start at 54, 72, 90 and 108 and end at 125, leaving byte 126 as
  // 0, no extension blocks, and 127 for the checksum.
  PutText(edid, 72, 0xFC, identity.model);
  PutText(edid, 90, 0xFF, identity.serial);
  edid[108 + 3] = 0x10;  // a dummy descriptor
  unsigned sum = 0;
  for (size_t i = 0; i < 127; ++i) sum += edid[i];
  // When the sum is already a multiple of 256, this gives 0x100, which the cast turns into the 0
  // needed.
  edid[127] = static_cast<uint8_t>(0x100 - sum % 0x100);  // the 128 bytes add up to 0 modulo 256
  return edid;
}

std::string MakeCapabilities(const MonitorModel::Identity& identity) {
  std::ostringstream text;
  text << "(prot(monitor)type(LCD)model(" << identity.model << ")cmds(01 02 03 E3 F3)vcp(10 60(";
  // The "0x" is dropped, so inputs 0x0F, 0x11 and 0x12 are listed as "60(0F 11 12)".
  for (size_t i = 0; i < identity.inputs.size(); ++i) text << (i ? " " : "") << Hex(identity.inputs[i], 2).substr(2);
  text << ") DF)mccs_ver(2.1))";
  return text.str();
}

}  // namespace

MonitorModel::Identity MonitorModel::Numbered(int number) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "ORR-%04d", number);
  return {.manufacturer = "ORR",
          .productCode = static_cast<uint16_t>(0x2700 + number),
          .serialNumber = static_cast<uint32_t>(number),
          .model = "Orrendel M" + std::to_string(number),
          .serial = serial,
          .inputs = {0x0F, 0x11, 0x12},
          .input = 0x0F};
}

// The parameter is moved from first, so the other initializers must read this->identity. That
// works because identity is declared before them.
MonitorModel::MonitorModel(Identity identity, Mode mode)
    : identity(std::move(identity)),
      mode(mode),
      edid(MakeEdid(this->identity)),
      capabilities(MakeCapabilities(this->identity)),
      input(this->identity.input) {}

bool MonitorModel::Write(uint8_t address, const Bytes& bytes) {
  std::lock_guard<std::mutex> hold(mutex);
  if (address == kEdidAddress) {
    // The first byte sets where the next EDID read starts; further bytes are ignored, and an empty
    // write leaves the offset alone.
    if (!bytes.empty()) edidOffset = bytes[0];
    return true;
  }
  if (address != kDdcAddress) return false;
  if (!AnswersDdc()) {
    Note("not answering: NAK of a write at 0x37");
    return false;
  }
  if (bytes.size() < 3) {
    Note("probe: a write of " + std::to_string(bytes.size()) + " byte(s) at 0x37");
    return true;
  }
  // A frame is source, 0x80 plus the payload length, payload, checksum. Asking for VCP 0x60 is 51
  // 82 01 60 DC: length 2, and 6E^51^82^01^60 is DC. The size test must come before the checksum
  // test, which indexes bytes[length + 2].
  size_t length = bytes[1] & 0x7F;
  if (bytes[0] != kHostSource || !(bytes[1] & 0x80) || bytes.size() < length + 3 ||
      Xor(kMonitorAddress, bytes, length + 2) != bytes[length + 2]) {
    Note("refused: a request with a bad source, length or checksum");
    // The bad frame is still acknowledged on the bus, but an older reply must not pass for its
    // answer.
    pending.clear();
    return true;
  }
  Request(Bytes(bytes.begin() + 2, bytes.begin() + 2 + static_cast<long>(length)));
  return true;
}

bool MonitorModel::Read(uint8_t address, Bytes& bytes) {
  std::lock_guard<std::mutex> hold(mutex);
  // Bytes beyond the end of a short message thus read as zero.
  std::fill(bytes.begin(), bytes.end(), 0);
  if (address == kEdidAddress) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = edid[(edidOffset + i) % edid.size()];
    Note("EDID: " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") + " read from offset " +
         std::to_string(edidOffset));
    // The offset wraps at 256, twice the EDID's size, so it stays in step with the modulo above:
    // after a read of all 128 bytes, the next one starts at the beginning again.
    edidOffset = static_cast<uint8_t>(edidOffset + bytes.size());
    return true;
  }
  if (address != kDdcAddress) return false;
  if (!AnswersDdc()) {
    Note("not answering: NAK of a read at 0x37");
    return false;
  }
  if (pending.empty()) Note("read with nothing to say: the null message");
  // With nothing pending this comes out as 6E 80 BE, where BE is 50^6E^80.
  Bytes message = {kMonitorAddress, static_cast<uint8_t>(0x80 | pending.size())};
  message.insert(message.end(), pending.begin(), pending.end());
  message.push_back(Xor(kHostAddress, message, message.size()));
  // A reply is handed out once, even if the read was too short to take all of it.
  pending.clear();
  for (size_t i = 0; i < bytes.size() && i < message.size(); ++i) bytes[i] = message[i];
  return true;
}

void MonitorModel::Request(const Bytes& payload) {
  // Sets and unknown requests leave no reply, so the read after them gets the null message and not
  // a stale answer.
  pending.clear();
  if (payload.empty()) return Note("the null message");
  if (payload[0] == kGetVcp && payload.size() == 2) return GetVcp(payload[1]);
  if (payload[0] == kSetVcp && payload.size() == 4)
    return SetVcp(payload[1], static_cast<uint16_t>(payload[2] << 8 | payload[3]));
  if (payload[0] == kCapabilities && payload.size() == 3) {
    size_t offset = static_cast<size_t>(payload[1] << 8 | payload[2]);
    // An offset at or past the end yields an empty chunk, which tells the host that the string is
    // complete; it also keeps substr from throwing.
    std::string chunk = offset < capabilities.size() ? capabilities.substr(offset, kCapabilitiesChunk) : "";
    Bytes reply = {kCapabilitiesReply, payload[1], payload[2]};
    reply.insert(reply.end(), chunk.begin(), chunk.end());
    Reply(reply);
    return Note("capabilities from offset " + std::to_string(offset) + ": " + std::to_string(chunk.size()) + " bytes");
  }
  Note("unknown request " + Hex(payload[0], 2) + " of " + std::to_string(payload.size()) + " byte(s): no answer");
}

// The reply: 02, result (0 supported, 1 not), the code, type 0 (set parameter), maximum, current.
void MonitorModel::GetVcp(uint8_t code) {
  uint16_t maximum = 0, current = 0;
  if (code == kInputSource) {
    maximum = 0x12, current = input;
  } else if (code == kBrightness) {
    maximum = 100, current = brightness;
  } else if (code == kVcpVersion) {
    current = 0x0201;  // MCCS 2.1
  } else {
    Reply({kGetVcpReply, 1, code, 0, 0, 0, 0, 0});
    return Note("get VCP " + Hex(code, 2) + ": unsupported");
  }
  // With input 0x0F showing, a query of 0x60 is answered 02 00 60 00 00 12 00 0F.
  Reply({kGetVcpReply, 0, code, 0, static_cast<uint8_t>(maximum >> 8), static_cast<uint8_t>(maximum),
         static_cast<uint8_t>(current >> 8), static_cast<uint8_t>(current)});
  Note("get VCP " + Hex(code, 2) + ": " + Hex(current, 4));
}

void MonitorModel::SetVcp(uint8_t code, uint16_t value) {
  std::string asked = "set VCP " + Hex(code, 2) + " to " + Hex(value, 4);
  if (code == kBrightness) {
    brightness = value;
    return Note(asked + ": taken");
  }
  if (code != kInputSource) return Note(asked + ": unsupported, ignored");
  // The write itself was acknowledged, so the host can notice this only by reading the input back.
  if (mode == Mode::kIgnoresInputSets) return Note(asked + ": ignored, the input stays " + Hex(input, 4));
  input = value;
  if (mode == Mode::kStopsAnsweringAfterSwitch) {
    // This write is still acknowledged; the NAKs start with the next transfer at 0x37, while the
    // EDID goes on answering.
    switchedAway = true;
    return Note(asked + ": taken; no longer answering");
  }
  Note(asked + ": taken");
}

void MonitorModel::Reply(Bytes payload) { pending = std::move(payload); }

void MonitorModel::Note(std::string text) {
  // The entry is stored before the listener hears of it.
  log.push_back({platform::clock::Now(), text});
  if (listener) listener(text);
}

std::vector<MonitorModel::Entry> MonitorModel::Log() const {
  std::lock_guard<std::mutex> hold(mutex);
  return log;
}

std::string MonitorModel::LogText() const {
  std::string text;
  // Log takes the mutex and returns a copy; taking it here as well would deadlock.
  for (const Entry& entry : Log()) text += entry.text + "\n";
  return text;
}

void MonitorModel::OnLog(std::function<void(const std::string&)> logged) {
  std::lock_guard<std::mutex> hold(mutex);
  listener = std::move(logged);
}

uint16_t MonitorModel::Input() const {
  std::lock_guard<std::mutex> hold(mutex);
  return input;
}

}  // namespace vmtest
