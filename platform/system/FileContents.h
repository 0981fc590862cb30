// Whole files read in one go, bounded in size and never waiting: what a reader of small files
// (bundle resources) takes in, whatever stands at the path.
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

}  // namespace platform::files
