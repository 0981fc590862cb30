// The settings dialog: the four port hot keys, and the options stored in the switch, shown
// as the open switch reports them and written back where they were changed.
#pragma once

#include <bitset>

#include "app/HotKeys.h"
#include "framework/TWindow.h"
#include "kvm/KVMInfo.h"

// One port's hot key field.
struct HOT_KEY_CONFIG {
  ControlRef control;          // the port's hot key text field
  EventHandlerRef keyHandler;  // the raw-key handler on the field; null when none is installed
  _HOT_KEY hotKey;             // being edited; the port's hot key only once OK is pressed
};

class MainWindow : public TWindow {
 public:
  // Makes the dialog on first use, hidden and centred; then opens and fills it, or, when it is
  // already open, only brings it to the front; or, with show false, closes and hides it.
  static void Create(bool show);

  // The window "Preferences" of the nib "main".
  MainWindow();
  ~MainWindow() override;

  // Fills every control from the switch record: 0, or the status of a failed installation of
  // a raw-key handler, which ends the filling there.
  OSStatus InitSettings();
  // Saves and registers the hot keys, then writes back the options the user changed: false
  // when the hot key file could not be written.
  bool SaveSettings();

  // 'ok  ' saves and closes, or stays open saying the hot keys were not saved; 'not!' closes;
  // any other command goes on to the application.
  bool HandleCommand(const HICommandExtended& command) override;
  // Keeps each port popup's active state in step with its fix checkbox.
  void HandleItemHit(short id) override;
  // Removes the raw-key handlers.
  bool CloseDialog() override;

  bool isOpen;

 private:
  ControlRef FindControl(const ControlID& id);
  ControlRef ShowControlIf(const ControlID& id, bool shown);
  void FillPortRow(const ControlID& fixID, const ControlID& portID, bool hasRow, bool canFix, bool fixed, int port);
  void FillPeriod(const _KVM_INFO& info);
  void FillTriggerKey(const _KVM_INFO& info);
  // Replaces the popup's items with the numbers firstItem × step, (firstItem + 1) × step, ...
  void FillPopup(ControlRef popup, int firstItem, int itemCount, int step);
  // The option control was filled from the open switch at this opening.
  void MarkFilled(const ControlID& id);
  bool WasFilled(const ControlID& id) const;
  // The item of the popup to save: the one shown, unless the popup's items were not made for
  // the switch at this opening, or it has none, or the record's value is one the popup cannot
  // show and the user chose no item of it since the dialog opened; then the record's own.
  int ItemToSave(const ControlID& id, ControlRef popup, int recordItem) const;
  void SavePortRow(const ControlID& fixID, const ControlID& portID, uint8_t& fixed, int32_t& port, int hub);

  // The option controls, by ID number, hit since the dialog opened; for a popup, a hit is the
  // choice of an item.
  std::bitset<32> chosenPopups;
  // The option controls, by ID number, filled from an open switch at the last opening (for a
  // popup, its items made for the switch). The others show nothing of the switch held at OK:
  // none is filled when no switch was open, or when a failed handler installation ended the
  // filling first.
  std::bitset<32> filledOptions;
};

// The one dialog object; null until Create first makes it.
extern MainWindow* pOurWindow;
// The dialog's working copy of the port hot keys, port 1 first.
extern HOT_KEY_CONFIG HotConfig[4];
// The switch's keyboard trigger keys, by USB HID keyboard usage ID, ended by a row of code 0.
extern const _HOT_KEY HotKeyList[6];

extern const ControlID kHotKeyIDs[4];
extern const ControlID kOptionGroupId;
extern const ControlID kBuzzerID;
extern const ControlID kFixAudioPortID;
extern const ControlID kAudioPortNumberID;
extern const ControlID kFixHUBPortIDs[2];
extern const ControlID kHUBPortNumberIDs[2];
extern const ControlID kAutoScanPeriodID;
extern const ControlID kUniversalHotKeyID;
// The line that tells the hot keys could not be saved, shown after such an OK.
extern const ControlID kHotKeysNotSavedID;
