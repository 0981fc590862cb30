// The Memory Manager's blocks: nonrelocatable ones (pointers), and relocatable ones
// (handles). A handle is the address of a master pointer, which points to the block's
// bytes; a locked block keeps its address.
#pragma once

#include <cstddef>

#include "system/MacTypes.h"

constexpr OSErr memLockedErr = -117;
constexpr OSErr nilHandleErr = -109;

// A nonrelocatable block of byteCount bytes, contents undefined; null when it cannot be made.
Ptr NewPtr(Size byteCount);
void DisposePtr(Ptr p);

// A block of byteCount bytes, all zero; null when it cannot be made (negative size).
Handle NewHandle(Size byteCount);
void DisposeHandle(Handle h);
// The block's size; 0 for a null or dead handle (MemError tells nilHandleErr).
Size GetHandleSize(Handle h);
// Grows or shrinks the block, keeping its bytes, new bytes zero; the master pointer may
// change. memLockedErr for a locked block; nilHandleErr for a null or dead handle.
void SetHandleSize(Handle h, Size newSize);
void HLock(Handle h);
void HUnlock(Handle h);
// The result of the last call above (pointers included).
OSErr MemError();

namespace platform::memory {

// Whether h is a live handle; a dead one counts as a misuse.
bool IsHandle(Handle h);
// A new handle holding a copy of the bytes, without consulting faults: for other services
// that hand out handles of their own.
Handle HandleWithBytes(const void* bytes, size_t size);
// Sets the block's contents, without consulting faults; false for a null or dead handle, or a
// locked one whose size would change.
bool SetContents(Handle h, const void* bytes, size_t size);

}  // namespace platform::memory
