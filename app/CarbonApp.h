// The application object: the application's commands, the Dock tile menu, the settings
// dialog on the application being shown, the port hot keys and the login session.
#pragma once

#include "framework/TApplication.h"

class CarbonApp : public TApplication {
 public:
  // The menu bar "MenuBar" of the nib "main", and the settings dialog, hidden.
  CarbonApp();

  // 'SPC1' to 'SPC4' select a port, 'Auto' switches auto-scan, 'pref' opens the settings.
  bool HandleCommand(const HICommandExtended& command) override;
  // Brings the Dock tile menu up to date; every other menu is left as it is.
  bool UpdateDockMenu(MenuRef& menu) override;
  // Sends this application the command 'pref'.
  bool OpenSettingsDialog() override;
  // The hot key of port number n (1 to 4) selects port n.
  bool HandleHotKey(EventHotKeyID& id) override;
  // Follows the session being switched out and back; a switch found meanwhile is matched again.
  bool HandleUserLogin(unsigned long kind) override;
};

// Installs the menu "DockMenu" of the nib "USBMENUDOCK" as the Dock tile's menu.
bool SetOurDockMenu();
