// The File Manager calls the program makes: file references of existing files and their
// FSSpecs.
#pragma once

#include <string>

#include "system/MacTypes.h"

// Refers to a file that existed when the reference was made.
struct FSRef {
  UInt8 hidden[80];
};

struct FSSpec {
  short vRefNum;
  long parID;
  Str255 name;  // Pascal string: length byte, then the name's bytes (UTF-8)
};

struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
};

// No catalog information is offered: callers ask for kFSCatInfoNone.
struct FSCatalogInfo;
typedef UInt32 FSCatalogInfoBitmap;
enum : FSCatalogInfoBitmap {
  kFSCatInfoNone = 0,
};

// Any of catalogInfo, outName, fsSpec and parentRef may be null. paramErr for a reference
// that is not one or a request for catalog information; fnfErr when the file is gone.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);

namespace platform::files {

// A reference to the file at the absolute path; false when there is no such file.
bool MakeRef(const std::string& path, FSRef* ref);

// The absolute path of the file an FSSpec names; empty when it names none.
std::string PathOf(const FSSpec* fsSpec);

}  // namespace platform::files
