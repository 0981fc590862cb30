// One open nib of the application bundle, from which windows, menus and menu bars are made.
// What is made from it outlives it.
#pragma once

#include "carbon/Nibs.h"

class TNib {
 public:
  TNib();
  // Adopts the reference: the object disposes it.
  explicit TNib(IBNibRef nib);
  // Opens the nib of that name; a caller that needs the status calls Init itself.
  explicit TNib(CFStringRef nibName);
  ~TNib();

  TNib(const TNib&) = delete;
  TNib& operator=(const TNib&) = delete;

  OSStatus Init(IBNibRef nib);
  // Leaves the object as it was when the nib cannot be opened.
  OSStatus Init(CFStringRef nibName);

  OSStatus CreateWindow(CFStringRef name, WindowRef* window);
  OSStatus CreateMenu(CFStringRef name, MenuRef* menu);
  OSStatus CreateMenuBar(CFStringRef name, Handle* menuBar);
  OSStatus SetMenuBar(CFStringRef name);

  operator IBNibRef() const;

 private:
  IBNibRef nibRef;
};
