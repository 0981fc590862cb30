/*
 * Keeps one Carbon nib reference and passes it to the platform call behind each operation, handing
 * back that call's status; the destructor disposes the reference unless it is null.
 */
#include "TNib.h"

TNib::TNib() : nibRef(nullptr) {}

TNib::TNib(IBNibRef nib) : nibRef(nib) {}

// nibRef is null before Init runs, so a nib that fails to open leaves the destructor nothing to
// dispose.
TNib::TNib(CFStringRef nibName) : nibRef(nullptr) { Init(nibName); }

TNib::~TNib() {
  if (nibRef != nullptr) DisposeNibReference(nibRef);
}

OSStatus TNib::Init(IBNibRef nib) {
  nibRef = nib;
  return noErr;
}

OSStatus TNib::Init(CFStringRef nibName) {
  IBNibRef opened = nullptr;
  OSStatus status = CreateNibReference(nibName, &opened);
  if (status == noErr) nibRef = opened;
  return status;
}

OSStatus TNib::CreateWindow(CFStringRef name, WindowRef* window) { return CreateWindowFromNib(nibRef, name, window); }

OSStatus TNib::CreateMenu(CFStringRef name, MenuRef* menu) { return CreateMenuFromNib(nibRef, name, menu); }

OSStatus TNib::CreateMenuBar(CFStringRef name, Handle* menuBar) { return CreateMenuBarFromNib(nibRef, name, menuBar); }

OSStatus TNib::SetMenuBar(CFStringRef name) { return SetMenuBarFromNib(nibRef, name); }

TNib::operator IBNibRef() const { return nibRef; }
