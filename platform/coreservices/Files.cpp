/*
 * Turns paths into numbers and back, so that fixed-size FSRef and FSSpec records can stand for
 * files. MakeRef enters an existing path in the shared catalog and stores its number in the
 * reference. FSGetCatalogInfo follows that number back to the path and splits it into a parent
 * number and a name, which PathOf joins again.
 */
#include "coreservices/Files.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <vector>

#include "corefoundation/CFRuntime.h"
#include "system/Faults.h"

namespace platform::files {
namespace {

// Every file a reference was made for, by number; a reference and the parID of an FSSpec
// carry such a number. The numbers start above the ones the File Manager reserves.
class Catalog {
 public:
  // Entries are only appended, so a number keeps its path: the first path gets 16, the second 17,
  // and a repeated path gets its old number.
  UInt32 NumberOf(const std::string& path) {
    auto found = numbers.find(path);
    if (found != numbers.end()) return found->second;
    paths.push_back(path);
    UInt32 number = kFirstNumber + static_cast<UInt32>(paths.size() - 1);
    numbers.emplace(path, number);
    return number;
  }

  // The pointer leads into the vector, and a later NumberOf that adds a path may invalidate it.
  const std::string* PathOf(long number) const {
    if (number < kFirstNumber || static_cast<size_t>(number - kFirstNumber) >= paths.size()) return nullptr;
    return &paths[static_cast<size_t>(number - kFirstNumber)];
  }

 private:
  static constexpr UInt32 kFirstNumber = 16;
  std::vector<std::string> paths;
  std::map<std::string, UInt32> numbers;
};

Catalog& TheCatalog() {
  static Catalog catalog;
  return catalog;
}

// Every file lives on the one volume.
constexpr short kVolume = -100;
constexpr UInt32 kRefMark = 'ORfs';

struct RefContents {
  UInt32 mark;
  UInt32 number;
};
static_assert(sizeof(RefContents) <= sizeof(FSRef::hidden));

// Directories count as well, since whatever stat finds is accepted.
bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

void Fill(FSRef* ref, UInt32 number) {
  RefContents contents{kRefMark, number};
  // Clearing the unused bytes makes references with the same number identical byte for byte.
  std::memset(ref->hidden, 0, sizeof ref->hidden);
  std::memcpy(ref->hidden, &contents, sizeof contents);
}

// Null when the mark is absent or the number was not handed out.
const std::string* PathOfRef(const FSRef* ref) {
  RefContents contents;
  std::memcpy(&contents, ref->hidden, sizeof contents);
  return contents.mark == kRefMark ? TheCatalog().PathOf(contents.number) : nullptr;
}

// "/a/b" gives "/a"; both "/a" and "/" give "/", so the root is its own parent.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path == "/" ? "" : path.substr(path.rfind('/') + 1); }

}  // namespace

bool MakeRef(const std::string& path, FSRef* ref) {
  // Existence is tested before a number is given, so a missing file adds nothing to the catalog.
  if (path.empty() || path.front() != '/' || !Exists(path)) return false;
  Fill(ref, TheCatalog().NumberOf(path));
  return true;
}

std::string PathOf(const FSSpec* fsSpec) {
  if (!fsSpec || fsSpec->vRefNum != kVolume) return {};
  const std::string* parent = TheCatalog().PathOf(fsSpec->parID);
  if (!parent) return {};
  std::string name(reinterpret_cast<const char*>(fsSpec->name + 1), fsSpec->name[0]);
  // The root has an empty name and itself as parent, so the parent alone is the answer.
  if (name.empty()) return *parent;
  return *parent + (parent->back() == '/' ? "" : "/") + name;
}

}  // namespace platform::files

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo*, HFSUniStr255* outName,
                       FSSpec* fsSpec, FSRef* parentRef) {
  namespace files = platform::files;
  if (auto status = platform::faults::Check("FSGetCatalogInfo", ref)) return static_cast<OSErr>(*status);
  if (!ref || whichInfo != kFSCatInfoNone) return paramErr;
  const std::string* path = files::PathOfRef(ref);
  if (!path) return paramErr;
  // The file may have gone since the reference was made.
  if (!files::Exists(*path)) return fnfErr;
  std::string name = files::NameOf(*path);
  std::u16string unicodeName = platform::cf::FromUTF8(name);
  // The Pascal string counts UTF-8 bytes and HFSUniStr255 counts UTF-16 units, each up to 255.
  // Testing both before the first write leaves the outputs untouched on failure.
  if (name.size() > 255 || unicodeName.size() > 255) return paramErr;
  // NumberOf may grow the catalog and move its strings, so path must not be used after this line.
  UInt32 parent = files::TheCatalog().NumberOf(files::ParentOf(*path));
  if (outName) {
    outName->length = static_cast<UInt16>(unicodeName.size());
    std::memcpy(outName->unicode, unicodeName.data(), unicodeName.size() * sizeof(UniChar));
  }
  if (fsSpec) {
    fsSpec->vRefNum = files::kVolume;
    fsSpec->parID = static_cast<long>(parent);
    fsSpec->name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(fsSpec->name + 1, name.data(), name.size());
  }
  if (parentRef) files::Fill(parentRef, parent);
  return noErr;
}
