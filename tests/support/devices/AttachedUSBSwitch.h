// A USB switch on port 1, plugged in while the application runs and attached by discovery,
// its hot keys registered, and the switch's state followed as the D-Bus interface follows it.
#pragma once

#include <gtest/gtest.h>

#include "RunningApplication.h"
#include "StderrCapture.h"
#include "app/KVMSwitch.h"
#include "carbon/EventLoop.h"
#include "control/Control.h"
#include "hid/HIDDiscovery.h"
#include "iokit/devices/SimulatedUSBSwitch.h"
#include "system/Clock.h"

class AttachedUSBSwitch : public testing::Test {
 protected:
  void SetUp() override {
    platform::control::Start();
    ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
    usbSwitch.Attach();
    start = platform::clock::Now();
    RunUntil(0.01);
    ASSERT_EQ(KVMSwitch.info.status, 2);
    ASSERT_EQ(KVMSwitch.info.transport, TRANSPORT_USB);
  }

  // The event loop run until `seconds` after the switch was attached (virtual clock).
  void RunUntil(double seconds) {
    RunCurrentEventLoop(platform::clock::ToSeconds(start + platform::clock::FromSeconds(seconds) - platform::clock::Now()));
  }

  StderrCapture quiet;  // the program's status lines
  RunningApplication running;
  platform::devices::SimulatedUSBSwitch usbSwitch;
  platform::clock::Time start = 0;
};
