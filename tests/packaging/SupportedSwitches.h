// The devices the program looks for (DeviceList) and their neighbours, for the tests of what
// the package tells udev and software centres about them.
#pragma once

#include <functional>

#include "hid/HIDDiscovery.h"

inline bool Listed(int vendor, int product) {
  for (int row = 0; row < VendorCount; ++row) {
    const _DEVICE_LIST& entry = DeviceList[row];
    if (entry.vendorID == vendor && product >= entry.firstProductID && product <= entry.lastProductID) return true;
  }
  return false;
}

// Each listed vendor and the vendors beside it, with every product from 0x100 below a row's
// first product to 0x100 above its last.
inline void ForListedAndNeighbours(const std::function<void(int vendor, int product)>& check) {
  for (int row = 0; row < VendorCount; ++row) {
    const _DEVICE_LIST& entry = DeviceList[row];
    for (int vendor : {entry.vendorID - 1, entry.vendorID, entry.vendorID + 1}) {
      for (int product = entry.firstProductID - 0x100; product <= entry.lastProductID + 0x100; ++product) {
        if (product >= 0) check(vendor, product);
      }
    }
  }
}
