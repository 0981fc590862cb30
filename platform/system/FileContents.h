// Whole files read in one go, bounded in size and never waiting: what a reader of small files
// (bundle resources) takes in, whatever stands at the path. And files written for others to
// read (pictures), which are made new and then put in place, never written through a link.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform::files {

// No file the application bundle holds comes near this; anything larger is not read.
constexpr size_t kLargestBundleFile = size_t{16} << 20;

// The bytes of the regular file at the path, when it has at most `limit` of them; none when it
// cannot be opened or read, is no regular file (a FIFO is not waited for) or is larger.
// `status`, when given, receives what the file was when it was read.
std::optional<std::string> ReadFileContents(const std::string& path, size_t limit, struct stat* status = nullptr);

// A new file beside the file, made for one write: never an existing name, never through a
// link; readable by all (0644). Its name goes to `temporary`; -1 when none can be made there.
int CreateBeside(const std::string& file, std::string& temporary);

// Nothing stands at the path, or a regular file: a name a new file may replace.
bool MissingOrRegular(const std::string& file);

// Puts the finished temporary file in the file's place, only when the file is missing or a
// regular file (never over a link, a device or a folder); otherwise, or when that fails, the
// temporary file is removed and the result is false.
bool PutInPlace(const std::string& temporary, const std::string& file);

// The bytes written to a new file beside the file, then put in its place as PutInPlace does;
// false when any step fails, the file then left as it was. A file a person keeps (settings) is
// given its own mode and flushed to the disk before the rename, so a crash leaves the old or
// the new one, never an empty one.
struct NewFileOptions {
  mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
  bool flushed = false;
};
bool WriteNewFile(const std::string& file, const void* bytes, size_t size, NewFileOptions options = {});

}  // namespace platform::files
