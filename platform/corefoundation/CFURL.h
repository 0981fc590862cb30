// CFURL: file URLs. A relative path is made absolute against the working directory when
// the URL is created.
#pragma once

#include "corefoundation/CFBase.h"
#include "coreservices/Files.h"

typedef const struct __CFURL* CFURLRef;

enum CFURLPathStyle : CFIndex {
  kCFURLPOSIXPathStyle = 0,
};

CFTypeID CFURLGetTypeID();

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
// The absolute path and a NUL; false when it does not fit into maxBufLen bytes.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen);
// The absolute path, without a trailing "/"; null for a style other than POSIX.
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
// False when the file does not exist.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);
