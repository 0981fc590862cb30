/*
 * Plays the device end of a USB/IP connection to the kernel's vhci driver. Attach makes a socket
 * pair, hands one end to the kernel through sysfs and starts a thread that runs Serve on the
 * other; Serve reads requests, passes transfers to the device model and writes the replies back.
 * The mutex guards the hang flag, the interrupt counter and the calls into the model, so other
 * threads meet the model only between requests. The port doubles as the attached mark: it is set
 * before the thread starts and cleared after the join.
 */
#include "UsbipServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace vmtest {
namespace {

constexpr const char* kVhci = "/sys/devices/platform/vhci_hcd.0/";
constexpr uint32_t kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4;
constexpr uint32_t kDirectionIn = 1;
constexpr int kFullSpeed = 2;
// Twelve 32-bit words; in a submit the last eight bytes, from offset 40, are the setup packet.
constexpr size_t kHeaderSize = 48;

bool ReadAll(int fd, void* buffer, size_t length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    ssize_t count = read(fd, bytes, length);
    if (count < 0 && errno == EINTR) continue;
    // A stream may deliver a header in pieces, hence the loop; a count of 0 means the peer has
    // closed, which fails the read even halfway.
    if (count <= 0) return false;
    bytes += count;
    length -= static_cast<size_t>(count);
  }
  return true;
}

// The kernel shuts the socket down when the device is detached: a reply racing that must fail
// with EPIPE, not kill the process with SIGPIPE.
bool WriteAll(int fd, const void* buffer, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    ssize_t count = send(fd, bytes, length, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    length -= static_cast<size_t>(count);
  }
  return true;
}

// Header words travel in network byte order; index counts words, so word 5 is bytes 20 to 23.
// Copying avoids an unaligned read.
uint32_t Word(const uint8_t* header, int index) {
  uint32_t value;
  std::memcpy(&value, header + 4 * index, 4);
  return ntohl(value);
}

void PutWord(uint8_t* header, int index, uint32_t value) {
  value = htonl(value);
  std::memcpy(header + 4 * index, &value, 4);
}

// RET_SUBMIT: status, actual length, then the IN data (none for an OUT transfer).
bool ReturnSubmit(int fd, uint32_t seqnum, int status, const Bytes& in, size_t outLength) {
  uint8_t header[kHeaderSize] = {};
  PutWord(header, 0, kRetSubmit);
  PutWord(header, 1, seqnum);
  PutWord(header, 5, static_cast<uint32_t>(status));
  PutWord(header, 6, static_cast<uint32_t>(in.empty() ? outLength : in.size()));
  return WriteAll(fd, header, sizeof header) && (in.empty() || WriteAll(fd, in.data(), in.size()));
}

bool ReturnUnlink(int fd, uint32_t seqnum, int status) {
  uint8_t header[kHeaderSize] = {};
  PutWord(header, 0, kRetUnlink);
  PutWord(header, 1, seqnum);
  PutWord(header, 5, static_cast<uint32_t>(status));
  return WriteAll(fd, header, sizeof header);
}

bool WriteSysfs(const std::string& file, const std::string& text, std::string& error) {
  std::ofstream out(kVhci + file);
  // The flush makes the kernel see the text now, so that a refusal shows in the stream's state
  // instead of being lost in the destructor.
  out << text << std::flush;
  if (out) return true;
  error = file + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool PortIsFree(int port) {
  // Each controller has 30 ports (15 USB 2, then 15 USB 3) and a status file of its own.
  int controller = port / 30;
  // Port 32 is looked up in status.1, where its row still carries the number 32. A file that
  // cannot be opened yields no rows, so the port counts as not free.
  std::ifstream status(std::string(kVhci) + (controller == 0 ? "status" : "status." + std::to_string(controller)));
  std::string line;
  std::getline(status, line);  // the header
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string hub;
    int number = -1, state = 0;
    fields >> hub >> number >> std::oct >> state;
    if (hub == "hs" && number == port) return state == 4;
  }
  return false;
}

UsbipServer::UsbipServer(SwitchGadget& gadget) : device(gadget), gadget(&gadget) {}

UsbipServer::UsbipServer(WireDevice& device) : device(device) {}

UsbipServer::~UsbipServer() { Detach(); }

bool UsbipServer::Attach(int onPort, std::string& error) {
  if (Attached()) return true;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  // The kernel takes its own reference to the descriptor named in the line we write.
  std::ostringstream line;
  // The fields are port, descriptor, device id and speed. The id has the bus number in its high
  // half and the device number in its low half: port 3 gives 0x10005, written as 65541.
  line << onPort << ' ' << ends[1] << ' ' << ((1u << 16) | (onPort + 2)) << ' ' << kFullSpeed;
  bool attached = WriteSysfs("attach", line.str(), error);
  // Closed on success and on failure alike, or each attach would leak a descriptor.
  close(ends[1]);
  if (!attached) {
    close(ends[0]);
    return false;
  }
  port = onPort;
  // The thread owns this end from here on: Serve closes it when it leaves its loop.
  serving = std::thread([this, fd = ends[0]] { Serve(fd); });
  return true;
}

void UsbipServer::Detach() {
  if (!Attached()) return;
  std::string ignored;
  WriteSysfs("detach", std::to_string(port), ignored);
  // Joined without holding the mutex, which Serve may need to finish its current request.
  if (serving.joinable()) serving.join();
  port = -1;
}

void UsbipServer::WaitUntilDetached() {
  if (serving.joinable()) serving.join();
  // Marks the server as detached, so that the destructor does not write a detach for a port it no
  // longer holds.
  port = -1;
}

void UsbipServer::Hang(bool hang) {
  std::lock_guard<std::mutex> hold(mutex);
  // Clearing the flag affects later requests only; those already held stay unanswered.
  hung = hang;
}

void UsbipServer::WithGadget(const std::function<void(SwitchGadget&)>& work) {
  std::lock_guard<std::mutex> hold(mutex);
  // Runs under a non-recursive mutex: work must not call Hang, WithGadget or InterruptInRequests
  // on this server.
  work(*gadget);
}

int UsbipServer::InterruptInRequests() {
  std::lock_guard<std::mutex> hold(mutex);
  return interruptInRequests;
}

// Interrupt IN requests are held: the switches send no input reports. Control requests made
// while hung are held too. An unlinked held request is answered -ECONNRESET and never completed.
void UsbipServer::Serve(int fd) {
  std::set<uint32_t> held;
  for (;;) {
    uint8_t header[kHeaderSize];
    if (!ReadAll(fd, header, sizeof header)) break;
    uint32_t command = Word(header, 0), seqnum = Word(header, 1), direction = Word(header, 3);
    auto endpoint = static_cast<uint8_t>(Word(header, 4));
    if (command == kCmdUnlink) {
      uint32_t target = Word(header, 5);
      bool wasHeld = held.erase(target) > 0;
      // A target that is not held has been answered already, which status 0 reports.
      if (!ReturnUnlink(fd, seqnum, wasHeld ? -ECONNRESET : 0)) break;
      continue;
    }
    if (command != kCmdSubmit) break;
    auto length = static_cast<int32_t>(Word(header, 6));
    if (length < 0 || length > (1 << 20)) break;
    Bytes data;
    // OUT data follows the header at once and must be read even if the request is then held, or
    // its bytes would be taken for the next header.
    if (direction != kDirectionIn) {
      data.resize(static_cast<size_t>(length));
      if (length > 0 && !ReadAll(fd, data.data(), data.size())) break;
    }
    int status = 0;
    size_t outLength = 0;
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (endpoint == 0) {
        if (hung) {
          held.insert(seqnum);
          continue;
        }
        const uint8_t* s = header + 40;
        // The setup packet keeps USB's little-endian order, unlike the words before it: bytes
        // 0x34, 0x12 make 0x1234.
        Setup setup{s[0], s[1], static_cast<uint16_t>(s[2] | s[3] << 8), static_cast<uint16_t>(s[4] | s[5] << 8),
                    static_cast<uint16_t>(s[6] | s[7] << 8)};
        status = device.Control(setup, data);
        if (direction != kDirectionIn) {
          outLength = data.size();
          data.clear();
        }
      } else if (direction == kDirectionIn) {
        ++interruptInRequests;
        held.insert(seqnum);
        continue;
      } else {
        status = device.Out(endpoint, data);
        outLength = data.size();
        data.clear();
      }
    }
    // The reply goes out after the lock is released, so a slow send does not block the other
    // methods.
    if (status != 0) data.clear(), outLength = 0;
    if (!ReturnSubmit(fd, seqnum, status, data, outLength)) break;
  }
  close(fd);
}

}  // namespace vmtest
