/*
 * Turns the raw status block into the fields of _KVM_INFO. KVMSetInfo logs the block and picks the
 * decoder for the record's transport, since the two layouts place the same facts at different
 * bytes. Numbers outside the accepted range are replaced or clamped instead of failing the decode.
 */
#include "kvm/KVMInfo.h"

#include <cstdio>

namespace {

uint8_t Bit(unsigned char byte, int bit) { return (byte >> bit) & 1; }
// For flags the device reports inverted: a 0 bit yields 1.
uint8_t ClearBit(unsigned char byte, int bit) { return Bit(byte, bit) ^ 1; }

void DecodeUSB(_KVM_INFO* info, const unsigned char* b) {
  int currentPort = b[0] & 0x07;
  if (currentPort > 4) {
    fprintf(stderr, "KVMSetInfo: Invalid Current Port Number= %d\n", currentPort);
    currentPort = 0;
  }
  info->currentPort = currentPort;
  // This layout yields one port number, so both port fields get it.
  info->settledPort = info->currentPort;
  // Bits 1 and 2 are used in place, unshifted: 2 and 4 pass, while 0 and 6 are replaced by 4.
  int portCount = b[2] & 6;
  if (portCount != 2 && portCount != 4) {
    fprintf(stderr, "KVMSetInfo: Invalid Port Count= %d\n", portCount);
    portCount = 4;
  }
  info->portCount = portCount;
  info->onlinePorts = b[2] >> 4;
  info->hasBuzzer = Bit(b[2], 0);
  info->hasAudio = 1;
  info->canFixAudio = 1;
  info->hasAutoScanPeriod = 1;
  info->hasHub[0] = 0;
  info->hasHub[1] = 0;
  info->hasUniversalHotKey = 0;
  info->buzzerOn = Bit(b[4], 4);
  info->audioFixed = ClearBit(b[4], 7);
  info->autoScanOn = Bit(b[2], 3);
  int period = b[4] & 0x0F;
  if (period > 12) period = 12;
  if (period < 2) period = 2;
  info->autoScanPeriod = period;
  info->audioPort = (b[4] & 0x60) >> 5;
}

void DecodeHID(_KVM_INFO* info, const unsigned char* b) {
  info->currentPort = b[1] & 0x0F;
  info->settledPort = b[6] & 0x0F;
  if (info->currentPort > 4) info->currentPort = 0;
  int portCount = b[1] >> 4;
  info->portCount = (portCount < 2 || portCount > 4) ? 4 : portCount;
  info->hasBuzzer = Bit(b[2], 0);
  info->hasAudio = Bit(b[2], 1);
  info->hasHub[0] = Bit(b[2], 2);
  info->hasHub[1] = Bit(b[2], 3);
  info->hasAutoScanPeriod = Bit(b[2], 4);
  info->hasUniversalHotKey = Bit(b[2], 5);
  info->canFixAudio = Bit(b[3], 1);
  info->canFixHub[0] = Bit(b[3], 2);
  info->canFixHub[1] = Bit(b[3], 3);
  info->buzzerOn = Bit(b[5], 0);
  info->audioFixed = ClearBit(b[5], 1);
  info->hubFixed[0] = ClearBit(b[5], 2);
  info->hubFixed[1] = ClearBit(b[5], 3);
  info->autoScanOn = Bit(b[5], 4);
  info->audioPort = b[6] >> 4;
  info->hubPort[0] = b[7] & 0x0F;
  info->hubPort[1] = b[7] >> 4;
  // Division drops the remainder: 37 gives 7, 3 gives 0 and is raised to 1, 255 gives 51 and is
  // cut to 20.
  int period = b[8] / 5;
  if (period == 0) period = 1;
  if (period > 20) period = 20;
  info->autoScanPeriod = period;
  info->universalHotKey = b[9];
  info->onlinePorts = b[10] & 0x0F;
}

}  // namespace

void KVMSetInfo(_KVM_INFO* info, unsigned char* b) {
  // Twelve bytes are read here whatever the transport, so b must hold that many.
  fprintf(stderr,
          "USB Buffer Info: %02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x\n",
          b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
  if (info->transport == TRANSPORT_USB) {
    DecodeUSB(info, b);
  } else if (info->transport == TRANSPORT_HID) {
    DecodeHID(info, b);
  }
}
