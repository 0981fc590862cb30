/*
 * Keeps file URLs as an absolute path and a directory flag, both fixed at creation. A relative
 * path is made absolute first, then NewURL strips trailing slashes and publishes the object. The
 * calls that read a URL consult faults::Check, then resolve the reference, and return false or
 * null when either step stops them.
 */
#include "corefoundation/CFURL.h"

#include <cstring>
#include <filesystem>

#include "corefoundation/CFRuntime.h"
#include "system/Faults.h"

namespace platform::cf {
namespace {

class URL final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kURLTypeID;

  URL(std::string path, bool isDirectory) : Object(kTypeID, "CFURL"), path(std::move(path)), isDirectory(isDirectory) {}

  // The cast needs other to be a URL. The same path with a different directory flag is a different
  // URL.
  bool Equals(const Object& other) const override {
    const auto& url = static_cast<const URL&>(other);
    return path == url.path && isDirectory == url.isDirectory;
  }

  // Leaves out isDirectory, which is allowed because equal URLs still hash alike.
  CFHashCode Hash() const override { return std::hash<std::string>{}(path); }

  std::string Describe() const override { return "file://" + path + (isDirectory && path != "/" ? "/" : ""); }

  const std::string path;  // absolute, without a trailing "/"
  const bool isDirectory;
};

const URL* URLOf(CFURLRef url) { return Resolve<URL>(url); }

}  // namespace

// Keeps the rule on URL::path: "/a/b//" becomes "/a/b", while the size test leaves "/" whole.
CFURLRef NewURL(std::string path, bool isDirectory) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return static_cast<CFURLRef>(Publish(new URL(std::move(path), isDirectory)));
}

}  // namespace platform::cf

namespace runtime = platform::cf;
using platform::faults::Check;

CFTypeID CFURLGetTypeID() { return runtime::kURLTypeID; }

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (Check("CFURLCreateFromFileSystemRepresentation") || !buffer || bufLen <= 0) return nullptr;
  std::string path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
  // A NUL inside the path would cut it short wherever it is used as a C string.
  if (path.find('\0') != std::string::npos) return nullptr;
  if (path.front() != '/') {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return nullptr;
    path = (directory / path).string();
  }
  return runtime::NewURL(std::move(path), isDirectory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  if (Check("CFURLGetFileSystemRepresentation", url) || !buffer) return false;
  const runtime::URL* found = runtime::URLOf(url);
  // The size is tested for zero and below before the cast, which would turn a negative into a huge
  // value. With >=, room is left for the NUL: a path of 4 bytes needs a buffer of 5.
  if (!found || maxBufLen <= 0 || found->path.size() >= static_cast<size_t>(maxBufLen)) return false;
  std::memcpy(buffer, found->path.c_str(), found->path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  if (Check("CFURLCopyFileSystemPath", anURL) || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  const runtime::URL* found = runtime::URLOf(anURL);
  return found ? runtime::NewString(found->path) : nullptr;
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
  if (Check("CFURLGetFSRef", url) || !fsRef) return false;
  const runtime::URL* found = runtime::URLOf(url);
  return found && platform::files::MakeRef(found->path, fsRef);
}
