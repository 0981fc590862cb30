// Icon Services: icon files registered under a creator and type, and their icon families. An
// icon family handle holds the family as it is stored in an icon file ('icns').
#pragma once

#include "coreservices/Files.h"
#include "coreservices/MacMemory.h"

typedef struct OpaqueIconRef* IconRef;
typedef UInt32 IconSelectorValue;
struct IconFamilyResource;
typedef IconFamilyResource* IconFamilyPtr;
typedef IconFamilyPtr* IconFamilyHandle;

constexpr IconSelectorValue kSelectorAllAvailableData = 0xFFFFFFFF;

constexpr OSErr resNotFound = -192;
constexpr OSErr invalidIconRefErr = -2580;
constexpr OSErr noIconDataAvailableErr = -2582;

// Registers the icon file under the creator and type: a new IconRef holding the file's family
// as read now, which the caller releases. Each registration reads its file, so registering the
// pair again replaces the earlier registration; IconRefs already handed out keep what they
// hold. fnfErr when the FSSpec names no file, noIconDataAvailableErr when the file is not an
// icon family.
OSErr RegisterIconRefFromIconFile(OSType creator, OSType iconType, const FSSpec* iconFile, IconRef* theIconRef);
OSErr ReleaseIconRef(IconRef theIconRef);
// A new handle with the icon's family; the caller disposes it (DisposeHandle). Only
// kSelectorAllAvailableData is offered (paramErr otherwise).
OSErr IconRefToIconFamily(IconRef theIconRef, IconSelectorValue whichIcons, IconFamilyHandle* iconFamily);
// Copies one element of the family into h, resized to fit: 32-bit images as 32-bit ARGB
// pixels (4 bytes each, rows one after the other), masks one byte per pixel, other elements
// as stored. resNotFound when the family lacks the element or holds less of it than its frame
// needs: a mask shorter than its frame, compressed image data that runs out before the frame is
// full.
OSErr GetIconFamilyData(IconFamilyHandle iconFamily, OSType iconType, Handle h);
