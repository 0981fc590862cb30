/*
 * Hands out plain pointers and relocatable handles, each registered as live until it is disposed
 * of. A handle is the address of a Block's master pointer, and Resize refreshes that pointer
 * whenever the bytes may have moved. The Memory Manager calls leave their outcome in lastError for
 * MemError, while the platform::memory helpers report by return value and leave it alone.
 */
#include "coreservices/MacMemory.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace {

constexpr const char* kHandle = "Handle";
constexpr const char* kPtr = "Ptr";

// The master pointer comes first, so the handle is the block's address.
struct Block {
  Ptr masterPointer = nullptr;
  std::vector<char> bytes;
  bool locked = false;
};
// BlockOf and DisposeHandle cast a handle straight to its Block, which holds only with this member
// at offset 0.
static_assert(offsetof(Block, masterPointer) == 0);

OSErr lastError = noErr;

Block* BlockOf(Handle h) {
  if (!h || !platform::live::Use(kHandle, h)) return nullptr;
  return reinterpret_cast<Block*>(h);
}

// The master pointer stays non-null for an empty block, so a dereferenced handle is never null.
void Resize(Block& block, size_t size) {
  // Keeps the bytes that still fit and fills new ones with zero. The storage may move, so a
  // pointer taken from the handle earlier must be read again.
  block.bytes.resize(size, 0);
  block.bytes.shrink_to_fit();
  if (block.bytes.empty()) block.bytes.reserve(1);
  block.masterPointer = block.bytes.data();
}

Handle MakeHandle(size_t size) {
  auto* block = new Block;
  Resize(*block, size);
  Handle h = &block->masterPointer;
  platform::live::Created(kHandle, h);
  return h;
}

// Whether a block of the size may be made now; sets the error either way.
bool MayAllocate(std::string_view call, Size byteCount) {
  if (auto fault = platform::faults::Check(call)) {
    lastError = static_cast<OSErr>(*fault);
    return false;
  }
  // A negative size counts as out of memory; zero is allowed.
  lastError = byteCount < 0 ? OSErr{memFullErr} : OSErr{noErr};
  return byteCount >= 0;
}

}  // namespace

Ptr NewPtr(Size byteCount) {
  if (!MayAllocate("NewPtr", byteCount)) return nullptr;
  // Never empty, so that every block has an address of its own.
  Ptr p = new char[byteCount > 0 ? static_cast<size_t>(byteCount) : 1];
  platform::live::Created(kPtr, p);
  return p;
}

void DisposePtr(Ptr p) {
  // The registry decides before anything is freed, so a pointer it does not accept is reported and
  // not deleted.
  if (!p || !platform::live::Released(kPtr, p)) {
    lastError = paramErr;
    return;
  }
  delete[] p;
  lastError = noErr;
}

// The block starts zero-filled, unlike one from NewPtr. Size 0 gives a valid handle.
Handle NewHandle(Size byteCount) {
  if (!MayAllocate("NewHandle", byteCount)) return nullptr;
  return MakeHandle(static_cast<size_t>(byteCount));
}

void DisposeHandle(Handle h) {
  if (!h || !platform::live::Released(kHandle, h)) {
    lastError = nilHandleErr;
    return;
  }
  delete reinterpret_cast<Block*>(h);
  lastError = noErr;
}

// Returns 0 for an empty block and for a bad handle alike; MemError tells them apart.
Size GetHandleSize(Handle h) {
  Block* block = BlockOf(h);
  lastError = block ? OSErr{noErr} : nilHandleErr;
  return block ? static_cast<Size>(block->bytes.size()) : 0;
}

void SetHandleSize(Handle h, Size newSize) {
  Block* block = BlockOf(h);
  if (!block) {
    lastError = nilHandleErr;
    return;
  }
  if (auto fault = platform::faults::Check("SetHandleSize", h)) {
    lastError = static_cast<OSErr>(*fault);
    return;
  }
  if (newSize < 0) {
    lastError = memFullErr;
    return;
  }
  // A locked block of 10 bytes accepts 10 again but refuses 9 as well as 11, because shrinking can
  // move the bytes too.
  if (block->locked && static_cast<size_t>(newSize) != block->bytes.size()) {
    lastError = memLockedErr;
    return;
  }
  Resize(*block, static_cast<size_t>(newSize));
  lastError = noErr;
}

// The lock is a flag, not a count: one HUnlock undoes several HLock calls.
void HLock(Handle h) {
  Block* block = BlockOf(h);
  if (block) block->locked = true;
  lastError = block ? OSErr{noErr} : nilHandleErr;
}

void HUnlock(Handle h) {
  Block* block = BlockOf(h);
  if (block) block->locked = false;
  lastError = block ? OSErr{noErr} : nilHandleErr;
}

OSErr MemError() { return lastError; }

namespace platform::memory {

bool IsHandle(Handle h) { return BlockOf(h) != nullptr; }

Handle HandleWithBytes(const void* bytes, size_t size) {
  Handle h = MakeHandle(size);
  // With size 0 the source is not read and may be null.
  if (size > 0) std::memcpy(*h, bytes, size);
  return h;
}

// Replaces the whole contents under the same lock rule as SetHandleSize; on false they are
// unchanged. The source must lie outside this block, whose storage Resize may free before the
// copy.
bool SetContents(Handle h, const void* bytes, size_t size) {
  Block* block = BlockOf(h);
  if (!block || (block->locked && size != block->bytes.size())) return false;
  Resize(*block, size);
  if (size > 0) std::memcpy(block->masterPointer, bytes, size);
  return true;
}

}  // namespace platform::memory
