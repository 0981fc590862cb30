#include "corefoundation/CFBundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "corefoundation/CFRuntime.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/FileContents.h"

namespace platform::cf {
namespace {

namespace fs = std::filesystem;

class Bundle final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kBundleTypeID;

  explicit Bundle(fs::path root) : Object(kTypeID, "CFBundle"), root(std::move(root)) {}

  std::string Describe() const override { return "CFBundle " + root.string(); }

  fs::path Resources() const { return root / "Contents" / "Resources"; }

  const fs::path root;
};

// One bundle object per bundle directory, kept for the life of the process as the main
// bundle is not owned by those who get it.
Bundle* BundleAt(const fs::path& root) {
  // Never destroyed: bundles live as long as the process, reachable to the end.
  static auto& bundles = *new std::map<fs::path, Bundle*>;
  auto found = bundles.find(root);
  if (found == bundles.end()) {
    auto* bundle = new Bundle(root);
    PublishConstant(bundle);
    found = bundles.emplace(root, bundle).first;
  }
  return found->second;
}

// The main bundle a test has chosen: a directory, or none (an empty path).
std::optional<fs::path>& ChosenMainBundle() {
  static std::optional<fs::path> chosen;
  return chosen;
}

// The Name.app around an executable at Name.app/Contents/MacOS/Name; empty when there is none.
fs::path BundleAroundExecutable() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  fs::path macOS = executable.parent_path();
  fs::path contents = macOS.parent_path();
  fs::path root = contents.parent_path();
  if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || root.extension() != ".app") return {};
  return root;
}

// A relative path that stays inside the directory it is taken from. A NUL would cut the
// path short where the file system reads it, after the check, so it is refused as well.
bool StaysInside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.native().find('\0') != std::string::npos) return false;
  for (const fs::path& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

std::optional<std::string> TextArgument(CFStringRef string) {
  const std::u16string* text = TextOf(string);
  if (!text) return std::nullopt;
  return ToUTF8(*text);
}

// Reads a strings table: "key" = "value"; entries, a lone "key"; meaning the key itself,
// /* */ and // comments; in UTF-8, or in UTF-16 after its byte-order mark. A file that does
// not parse gives no entries at all, as a broken table is not to be half believed.
class StringsParser {
 public:
  explicit StringsParser(std::u16string text) : text(std::move(text)) {}

  std::map<std::u16string, std::u16string> Parse() {
    std::map<std::u16string, std::u16string> table;
    for (SkipSpace(); ok && at < text.size(); SkipSpace()) {
      std::u16string key = ReadString();
      SkipSpace();
      std::u16string value = key;
      if (Peek() == u'=') {
        ++at;
        SkipSpace();
        value = ReadString();
        SkipSpace();
      }
      Expect(u';');
      if (ok) table[key] = value;
    }
    return ok ? table : std::map<std::u16string, std::u16string>{};
  }

 private:
  char16_t Peek() const { return at < text.size() ? text[at] : 0; }

  bool StartsWith(std::u16string_view prefix) const {
    return std::u16string_view(text).substr(at, prefix.size()) == prefix;
  }

  void Expect(char16_t c) {
    if (Peek() == c) {
      ++at;
    } else {
      ok = false;
    }
  }

  void SkipSpace() {
    while (ok && at < text.size()) {
      if (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n' || text[at] == u'\f') {
        ++at;
      } else if (StartsWith(u"//")) {
        while (at < text.size() && text[at] != u'\n') ++at;
      } else if (StartsWith(u"/*")) {
        size_t end = text.find(u"*/", at + 2);
        if (end == std::u16string::npos) ok = false;
        at = end == std::u16string::npos ? text.size() : end + 2;
      } else {
        return;
      }
    }
  }

  static bool IsBareCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u"_$+/:.-").find(c) != std::u16string_view::npos;
  }

  // A quoted string with the escapes \" \\ \n \t (any other escaped character stands for
  // itself), or a bare word.
  std::u16string ReadString() {
    std::u16string value;
    if (Peek() != u'"') {
      while (at < text.size() && IsBareCharacter(text[at]) && !StartsWith(u"//") && !StartsWith(u"/*")) {
        value += text[at++];
      }
      if (value.empty()) ok = false;
      return value;
    }
    ++at;
    while (at < text.size() && text[at] != u'"') {
      char16_t c = text[at++];
      if (c == u'\\' && at < text.size()) {
        c = text[at++];
        c = c == u'n' ? u'\n' : c == u't' ? u'\t' : c;
      }
      value += c;
    }
    Expect(u'"');
    return value;
  }

  const std::u16string text;
  size_t at = 0;
  bool ok = true;
};

// The file's text by its byte-order mark; none when it is not valid UTF-8 or UTF-16.
std::optional<std::u16string> DecodeStringsFile(const std::string& bytes) {
  auto starts = [&bytes](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  bool little = starts("\xFF\xFE");
  if (little || starts("\xFE\xFF")) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string text;
    for (size_t at = 2; at < bytes.size(); at += 2) {
      auto first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
      text.push_back(static_cast<char16_t>(little ? first | second << 8 : first << 8 | second));
    }
    return text;
  }
  std::string_view utf8 = bytes;
  if (starts("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  return DecodeUTF8(utf8, true);
}

// A locale's name without its codeset and modifier ("de_AT.UTF-8@euro" → "de_AT"), and then
// the language alone; nothing for the C locale or a name that is no language's (a path).
void AddLanguagesOf(std::string_view locale, std::vector<std::string>& languages) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return;
  for (char c : locale) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return;
  }
  for (std::string_view each : {locale, locale.substr(0, locale.find('_'))}) {
    if (std::find(languages.begin(), languages.end(), each) == languages.end()) languages.emplace_back(each);
  }
}

using Table = std::map<std::u16string, std::u16string>;

Table ParseTable(const std::string& bytes) {
  std::optional<std::u16string> text = DecodeStringsFile(bytes);
  return text ? StringsParser(std::move(*text)).Parse() : Table{};
}

// A table as it was parsed, with what its file was then.
struct KeptTable {
  struct stat read {};
  time_t readAt = 0;  // seconds
  std::string bytes;
  Table table;
};

// The file is the one that was read, unchanged: the same file, size and times of change, and
// those times over a second before the read, since a file changed again within the
// resolution of its times would look the same (a newer one is compared byte for byte).
bool Unchanged(const KeptTable& kept, const struct stat& now) {
  const struct stat& read = kept.read;
  return read.st_dev == now.st_dev && read.st_ino == now.st_ino && read.st_size == now.st_size &&
         read.st_mtim.tv_sec == now.st_mtim.tv_sec && read.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         read.st_ctim.tv_sec == now.st_ctim.tv_sec && read.st_ctim.tv_nsec == now.st_ctim.tv_nsec &&
         read.st_mtim.tv_sec + 1 < kept.readAt && read.st_ctim.tv_sec + 1 < kept.readAt;
}

// Each table is parsed once and kept, by the file it came from, as long as that file holds the
// same; one that cannot be read has no entries. The caller holds TablesLock().
const Table& TableOf(const fs::path& file) {
  // Never destroyed: lookups may come until the process ends.
  static auto& kept = *new std::map<fs::path, KeptTable>;
  static const Table kNone;
  struct stat now {};
  auto found = kept.find(file);
  if (stat(file.c_str(), &now) == 0 && found != kept.end() && Unchanged(found->second, now))
    return found->second.table;
  KeptTable fresh;
  fresh.readAt = time(nullptr);
  std::optional<std::string> bytes = files::ReadFileContents(file, files::kLargestBundleFile, &fresh.read);
  if (!bytes) {
    kept.erase(file);
    return kNone;
  }
  if (found != kept.end() && found->second.bytes == *bytes) {
    found->second.read = fresh.read;
    found->second.readAt = fresh.readAt;
    return found->second.table;
  }
  fresh.table = ParseTable(*bytes);
  fresh.bytes = std::move(*bytes);
  return kept.insert_or_assign(file, std::move(fresh)).first->second.table;
}

std::mutex& TablesLock() {
  static std::mutex lock;
  return lock;
}

// The key's entry in the table of the file.
std::optional<std::u16string> LookUp(const fs::path& file, const std::u16string& key) {
  const std::lock_guard<std::mutex> held(TablesLock());
  const Table& entries = TableOf(file);
  auto entry = entries.find(key);
  if (entry == entries.end()) return std::nullopt;
  return entry->second;
}

}  // namespace
}  // namespace platform::cf

namespace runtime = platform::cf;
using platform::faults::Check;

CFTypeID CFBundleGetTypeID() { return runtime::kBundleTypeID; }

CFBundleRef CFBundleGetMainBundle() {
  if (Check("CFBundleGetMainBundle")) return nullptr;
  const auto& chosen = runtime::ChosenMainBundle();
  std::filesystem::path root = chosen ? *chosen : runtime::BundleAroundExecutable();
  if (root.empty()) return nullptr;
  return runtime::RefOf<CFBundleRef>(runtime::BundleAt(root));
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  if (Check("CFBundleCopyBundleURL", bundle)) return nullptr;
  const runtime::Bundle* found = runtime::Resolve<runtime::Bundle>(bundle);
  return found ? runtime::NewURL(found->root.string(), true) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  if (Check("CFBundleCopyResourcesDirectoryURL", bundle)) return nullptr;
  const runtime::Bundle* found = runtime::Resolve<runtime::Bundle>(bundle);
  return found ? runtime::NewURL(found->Resources().string(), true) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  if (Check("CFBundleCopyResourceURL", bundle)) return nullptr;
  const runtime::Bundle* found = runtime::Resolve<runtime::Bundle>(bundle);
  std::optional<std::string> name = runtime::TextArgument(resourceName);
  if (!found || !name) return nullptr;
  std::string fileName = *name;
  if (resourceType) {
    std::optional<std::string> type = runtime::TextArgument(resourceType);
    if (!type) return nullptr;
    if (!type->empty()) fileName += "." + *type;
  }
  std::filesystem::path relative = fileName;
  if (subDirName) {
    std::optional<std::string> subDirectory = runtime::TextArgument(subDirName);
    if (!subDirectory) return nullptr;
    relative = std::filesystem::path(*subDirectory) / fileName;
  }
  if (!runtime::StaysInside(relative)) return nullptr;
  std::vector<std::filesystem::path> folders{found->Resources()};
  for (const std::string& language : platform::bundle::PreferredLanguages())
    folders.push_back(found->Resources() / (language + ".lproj"));
  for (const std::filesystem::path& folder : folders) {
    std::filesystem::path file = folder / relative;
    std::error_code error;
    auto status = std::filesystem::status(file, error);
    if (!error && std::filesystem::exists(status)) return runtime::NewURL(file.string(), std::filesystem::is_directory(status));
  }
  return nullptr;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName) {
  if (Check("CFBundleCopyLocalizedString", bundle)) return nullptr;
  const std::u16string* keyText = key ? runtime::TextOf(key) : nullptr;
  std::u16string lookedUp = keyText ? *keyText : std::u16string();
  if (bundle) {
    const runtime::Bundle* found = runtime::Resolve<runtime::Bundle>(bundle);
    std::optional<std::string> table = "Localizable";
    if (tableName) table = runtime::TextArgument(tableName);
    std::filesystem::path file = table ? *table + ".strings" : "";
    if (found && runtime::StaysInside(file)) {
      for (const std::string& language : platform::bundle::PreferredLanguages()) {
        std::optional<std::u16string> entry = runtime::LookUp(found->Resources() / (language + ".lproj") / file, lookedUp);
        if (entry) return runtime::NewLocalizedString(*entry, lookedUp);
      }
    }
  }
  const std::u16string* valueText = value ? runtime::TextOf(value) : nullptr;
  return runtime::NewLocalizedString(valueText && !valueText->empty() ? *valueText : lookedUp, lookedUp);
}

namespace platform::bundle {

void SetMainBundle(const char* path) {
  std::error_code error;
  runtime::ChosenMainBundle() = path ? std::filesystem::absolute(path, error) : std::filesystem::path();
}

std::vector<std::string> PreferredLanguages() {
  std::vector<std::string> languages;
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t end = rest.find(':');
      runtime::AddLanguagesOf(rest.substr(0, end), languages);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* locale = std::getenv(variable);
    if (!locale || !*locale) continue;
    runtime::AddLanguagesOf(locale, languages);
    break;
  }
  if (std::find(languages.begin(), languages.end(), "en") == languages.end()) languages.emplace_back("en");
  return languages;
}

std::string LocalizedText(std::string_view english, std::initializer_list<std::string_view> inserted) {
  platform::faults::InternalUse internal;
  const std::string key(english);
  std::string format = key;
  if (CFStringRef keyString = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8)) {
    CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), keyString, nullptr, CFSTR("Orrendel"));
    CFRelease(keyString);
    if (text) {
      format = runtime::ToUTF8(text);
      CFRelease(text);
    }
  }
  std::string result;
  auto next = inserted.begin();
  for (size_t at = 0; at < format.size();) {
    const size_t slot = format.find("%s", at);
    if (slot == std::string::npos || next == inserted.end()) {
      result.append(format, at, std::string::npos);
      break;
    }
    result.append(format, at, slot - at).append(*next++);
    at = slot + 2;
  }
  return result;
}

std::string LocalizedEntry(std::string_view table, std::string_view key, std::string_view english) {
  std::string text(english);
  const bool hasLetter = std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
  });
  if (!hasLetter) return text;
  platform::faults::InternalUse internal;
  CFStringRef tableString = CFStringCreateWithCString(nullptr, std::string(table).c_str(), kCFStringEncodingUTF8);
  CFStringRef keyString = CFStringCreateWithCString(nullptr, std::string(key).c_str(), kCFStringEncodingUTF8);
  CFStringRef englishString = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (bundle && tableString && keyString && englishString) {
    if (CFStringRef found = CFBundleCopyLocalizedString(bundle, keyString, englishString, tableString)) {
      text = runtime::ToUTF8(found);
      CFRelease(found);
    }
  }
  for (CFStringRef made : {tableString, keyString, englishString})
    if (made) CFRelease(made);
  return text;
}

}  // namespace platform::bundle
