/*
 * Follows a path through the file types: a path becomes a CFURL, the CFURL an FSRef, and
 * FSGetCatalogInfo turns that into an FSSpec, a Unicode name and a reference to the parent. The
 * path tests need no file on disk, while the fixture writes a small one in a temporary directory
 * for tests that resolve references. Its teardown requires that no CFURL is left alive and no
 * misuse was counted, so tests release their URLs on the way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "TemporaryDirectory.h"
#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

namespace fs = std::filesystem;
using platform::cf::ToUTF8;

namespace {

// The size is passed along with the bytes, so a NUL inside the path reaches the call and does not
// cut the path short here.
CFURLRef MakeURL(const std::string& path, bool isDirectory = false) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                 static_cast<CFIndex>(path.size()), isDirectory);
}

// The copied path string belongs to this function, so its text is taken over before the release. A
// null url is not for this helper.
std::string PathOf(CFURLRef url) {
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  std::string text = ToUTF8(path);
  CFRelease(path);
  return text;
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the file below would land in the working directory; a fatal failure in
    // SetUp also keeps the test body from running.
    ASSERT_FALSE(temporary.path.empty());
    directory = temporary.path;
    file = directory / "tessaline.icns";
    TemporaryDirectory::Write(file, "icon");
  }

  void TearDown() override {
    EXPECT_EQ(platform::live::Count("CFURL"), 0u);
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }

  TemporaryDirectory temporary;
  fs::path directory, file;
};

}  // namespace

TEST(CFURL, PathsAreAbsoluteWithoutATrailingSlash) {
  CFURLRef absolute = MakeURL("/usr/lib/", true);
  EXPECT_EQ(PathOf(absolute), "/usr/lib");
  CFURLRef relative = MakeURL("some/file");
  // A relative path is completed with the current directory of the process.
  EXPECT_EQ(PathOf(relative), (fs::current_path() / "some/file").string());
  CFURLRef root = MakeURL("/", true);
  // Dropping the trailing slash has to stop at the root, or nothing would be left.
  EXPECT_EQ(PathOf(root), "/");

  EXPECT_EQ(MakeURL(""), nullptr);
  // The length of 3 is needed: built from the literal alone, the string would end at the NUL as
  // "a".
  EXPECT_EQ(MakeURL(std::string("a\0b", 3)), nullptr) << "a NUL inside a path";
  EXPECT_EQ(CFURLCopyFileSystemPath(absolute, static_cast<CFURLPathStyle>(1)), nullptr) << "POSIX paths only";

  for (CFURLRef url : {absolute, relative, root}) CFRelease(url);
  EXPECT_EQ(platform::live::Count("CFURL"), 0u);
}

TEST(CFURL, FileSystemRepresentationFitsTheBufferOrFails) {
  CFURLRef url = MakeURL("/abc/def");
  UInt8 buffer[16];
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, 8)) << "eight characters and the NUL";
  EXPECT_EQ(buffer[0], 0x55) << "nothing written";
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, 9));
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "/abc/def");
  // With a size of 9, index 9 is the first byte outside the buffer the call was given.
  EXPECT_EQ(buffer[9], 0x55);
  CFRelease(url);
}

TEST_F(FilesTest, AReferenceToAnExistingFileGivesItsFSSpec) {
  CFURLRef url = MakeURL(file.string());
  FSRef ref;
  ASSERT_TRUE(CFURLGetFSRef(url, &ref));
  // The reference is used after its URL is gone, so it must not depend on it.
  CFRelease(url);

  FSSpec fsSpec;
  HFSUniStr255 name;
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, &fsSpec, &parent), noErr);
  EXPECT_EQ(platform::files::PathOf(&fsSpec), file.string());
  // The FSSpec name is a Pascal string: byte 0 holds the length and the text starts at byte 1. The
  // Unicode name below carries its length in a field of its own.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fsSpec.name + 1), fsSpec.name[0]), "tessaline.icns");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length), u"tessaline.icns");

  FSSpec parentSpec;
  ASSERT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, &parentSpec, nullptr), noErr);
  EXPECT_EQ(platform::files::PathOf(&parentSpec), directory.string());
  FSSpec directoryItself{fsSpec.vRefNum, fsSpec.parID, {0}};  // no name: the directory parID names
  EXPECT_EQ(platform::files::PathOf(&directoryItself), directory.string());
}

TEST_F(FilesTest, MissingFilesBadReferencesAndCatalogRequestsFail) {
  CFURLRef missing = MakeURL((directory / "pc9.icns").string());
  FSRef ref;
  EXPECT_FALSE(CFURLGetFSRef(missing, &ref));
  CFRelease(missing);

  // Made while the file exists. After the removal below the reference is still well formed, so the
  // answer is fnfErr and not paramErr.
  ASSERT_TRUE(platform::files::MakeRef(file.string(), &ref));
  FSSpec fsSpec;
  EXPECT_EQ(FSGetCatalogInfo(&ref, 1, nullptr, nullptr, &fsSpec, nullptr), paramErr) << "no catalog information";
  fs::remove(file);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), fnfErr) << "gone since";

  FSRef garbage;
  // Bytes that no call produced as a reference must be recognised as such and refused with
  // paramErr.
  std::memset(&garbage, 0x7F, sizeof garbage);
  EXPECT_EQ(FSGetCatalogInfo(&garbage, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), paramErr);
  EXPECT_EQ(FSGetCatalogInfo(nullptr, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), paramErr);

  FSSpec unknown{};
  EXPECT_EQ(platform::files::PathOf(&unknown), "");
  EXPECT_EQ(platform::files::PathOf(nullptr), "");
}
