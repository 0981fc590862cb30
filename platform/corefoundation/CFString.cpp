/*
 * Holds the string object behind CFStringRef, together with its conversions to and from other
 * encodings, its printf-style formatting and the public calls on it. Text is kept as UTF-16 and
 * never changes after construction; input is decoded on the way in and encoded again on the way
 * out. A public call resolves its reference to the live object first, and a new string leaves
 * through Publish with one reference for the caller. Formatting rewrites the format as UTF-8,
 * hands each conversion to snprintf and collects the result as UTF-16. The only state shared
 * between calls is the table of constant strings, which has its own mutex.
 */
#include "corefoundation/CFString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "corefoundation/CFRuntime.h"
#include "system/Faults.h"

namespace platform::cf {
namespace {

// Both fields are const, so the hash stays stable and a pointer to the text stays good for as long
// as the object lives. The localization key takes no part in equality or hashing: a localized
// string equals a plain one with the same text.
class String final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kStringTypeID;

  explicit String(std::u16string text, std::u16string localizationKey = {})
      : Object(kTypeID, "CFString"), text(std::move(text)), localizationKey(std::move(localizationKey)) {}

  // The cast is unchecked and relies on the caller having compared the types first.
  bool Equals(const Object& other) const override { return text == static_cast<const String&>(other).text; }
  // Must depend on nothing that Equals ignores, or equal strings could hash apart and be missed as
  // dictionary keys.
  CFHashCode Hash() const override { return std::hash<std::u16string>{}(text); }
  std::string Describe() const override { return ToUTF8(text); }

  const std::u16string text;
  const std::u16string localizationKey;  // of a text the bundle gave, else empty
};

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A code point past U+FFFF becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
// bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
void AppendCodePoint(std::u16string& text, char32_t codePoint) {
  if (codePoint < 0x10000) {
    text.push_back(static_cast<char16_t>(codePoint));
  } else {
    codePoint -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  }
}

}  // namespace

std::optional<std::u16string> DecodeUTF8(std::string_view bytes, bool strict) {
  // The smallest code point that needs each number of continuation bytes, which exposes overlong
  // forms: C0 80 decodes to 0, below the 0x80 required for one continuation byte.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::u16string text;
  size_t at = 0;
  while (at < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      text.push_back(lead);
      ++at;
      continue;
    }
    // The number of continuation bytes the lead byte announces. Zero here means it cannot start a
    // sequence, as with a stray continuation byte, and so counts as malformed.
    size_t extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    // Keeps the payload bits of the lead byte: five, four or three for one, two or three
    // continuation bytes. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    char32_t codePoint = lead & (0x3F >> extra);
    // The length test keeps the loop below from reading past the end when the last sequence is cut
    // short.
    bool wellFormed = extra > 0 && at + extra < bytes.size();
    for (size_t next = 1; wellFormed && next <= extra; ++next) {
      auto unit = static_cast<unsigned char>(bytes[at + next]);
      wellFormed = (unit & 0xC0) == 0x80;
      codePoint = codePoint << 6 | (unit & 0x3F);
    }
    // The range tests come after the loop because the code point is complete only then, and a
    // failed sequence skips them.
    wellFormed = wellFormed && codePoint >= kSmallest[extra] && codePoint <= 0x10FFFF &&
                 (codePoint < 0xD800 || codePoint > 0xDFFF);
    if (!wellFormed) {
      if (strict) return std::nullopt;
      text.push_back(kReplacement);
      // Only the lead byte is skipped, so decoding resumes at the very next byte. A truncated E2
      // 82 therefore gives two replacement characters, and a valid character right after a bad
      // byte is not lost.
      ++at;
      continue;
    }
    AppendCodePoint(text, codePoint);
    at += extra + 1;
  }
  return text;
}

namespace {

// Strict encoding fails on a lone surrogate; lenient encoding writes U+FFFD for it.
std::optional<std::string> EncodeUTF8(std::u16string_view text, bool strict) {
  std::string bytes;
  for (size_t at = 0; at < text.size(); ++at) {
    char32_t codePoint = text[at];
    // A high surrogate counts as half of a pair only when a low one follows; any other surrogate
    // is a lone one and goes to the next branch.
    if (IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
      // The increment inside the expression consumes the low half, so the loop does not meet it
      // again as a lone surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[++at] - 0xDC00);
    } else if (IsHighSurrogate(text[at]) || IsLowSurrogate(text[at])) {
      if (strict) return std::nullopt;
      codePoint = kReplacement;
    }
    if (codePoint < 0x80) {
      bytes.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | codePoint >> 6));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | codePoint >> 12));
      bytes.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | codePoint >> 18));
      bytes.push_back(static_cast<char>(0x80 | (codePoint >> 12 & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
  return bytes;
}

// The characters of Mac OS Roman from 0x80 to 0xFF; below 0x80 it is ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The text of a NUL-terminated C string in an 8-bit encoding; none when a byte has no
// character there. UTF-16 text comes through CFStringCreateWithCharacters, not as a C string.
std::optional<std::u16string> Decode(const char* cStr, CFStringEncoding encoding) {
  std::u16string text;
  switch (encoding) {
    case kCFStringEncodingUTF8:
      return DecodeUTF8(cStr, true);
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
      for (const char* byte = cStr; *byte; ++byte) {
        auto value = static_cast<unsigned char>(*byte);
        if (value >= 0x80 && encoding == kCFStringEncodingASCII) return std::nullopt;
        // The table starts at byte 0x80, hence the subtraction: byte 0x80 reads entry 0, U+00C4.
        text.push_back(value < 0x80 ? value : kMacRomanHigh[value - 0x80]);
      }
      return text;
    default:
      return std::nullopt;
  }
}

// The bytes of the text in an encoding, with the encoding's terminator; none when a
// character has no representation there.
std::optional<std::string> Encode(std::u16string_view text, CFStringEncoding encoding) {
  std::string bytes;
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // The added NUL becomes part of the string and counts in its size, which CFStringGetCString
      // relies on when it checks the buffer.
      if (auto encoded = EncodeUTF8(text, true)) return *encoded + '\0';
      return std::nullopt;
    case kCFStringEncodingUnicode:
      // One extra unit of zeros is the terminator, so three characters take eight bytes. The units
      // are copied in the host's byte order, with no byte-order mark.
      bytes.resize((text.size() + 1) * sizeof(char16_t), '\0');
      std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
      return bytes;
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
      for (char16_t unit : text) {
        if (unit < 0x80) {
          bytes.push_back(static_cast<char>(unit));
          continue;
        }
        const char16_t* end = std::end(kMacRomanHigh);
        const char16_t* found = std::find(std::begin(kMacRomanHigh), end, unit);
        // The table is searched for ASCII too, but there any unit from 0x80 up fails, whether the
        // table has it or not.
        if (encoding == kCFStringEncodingASCII || found == end) return std::nullopt;
        bytes.push_back(static_cast<char>(0x80 + (found - kMacRomanHigh)));
      }
      return bytes + '\0';
    default:
      return std::nullopt;
  }
}

// The printf conversion `directive` of one value, appended to the text.
template <class Value>
bool AppendPrinted(std::u16string& text, const std::string& directive, Value value) {
  // The first call only measures, the second one prints. The type of the value must match the
  // directive, which AppendConversion ensures by choosing both together.
  int size = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (size < 0) return false;
  // One byte more than the measured size, for the NUL snprintf writes; the resize below drops it
  // again.
  std::string printed(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(printed.data(), printed.size(), directive.c_str(), value);
  printed.resize(static_cast<size_t>(size));
  // Decoding is lenient because a %s argument may hold any bytes, and its precision counts bytes,
  // so it can cut a character in two. Such remains show as U+FFFD.
  text += FromUTF8(printed);
  return true;
}

// A string's own text, for other objects their description.
bool AppendDescription(std::u16string& text, CFTypeRef object) {
  if (!object) {
    text += u"(null)";
    return true;
  }
  // The type IDs begin at 1, so 0 names none of them; the object's own typeID is examined below
  // instead.
  Object* found = Find(object, 0);
  if (!found) return false;
  // A string's units are appended directly, not through Describe, whose UTF-8 would turn lone
  // surrogates into U+FFFD.
  text += found->typeID == kStringTypeID ? static_cast<const String*>(found)->text : FromUTF8(found->Describe());
  return true;
}

// Reads one argument of the conversion `type` with its length modifier and appends it.
// %n is refused: it would write through an argument.
bool AppendConversion(std::u16string& text, std::string directive, const std::string& length, char type,
                      va_list* arguments) {
  // The q modifier is not standard C, so the directive gets its equivalent, ll.
  directive += (length == "q" ? "ll" : length);
  directive += type;
  // Arguments narrower than int are promoted when passed through "...", so they must be read as
  // int. The h or hh stays in the directive and snprintf narrows the value: 300 with %hhd prints
  // 44.
  bool plain = length.empty() || length == "h" || length == "hh";
  switch (type) {
    case 'd':
    case 'i':
      // Each branch must read exactly the type its length names, since a wrong one would also
      // misplace every later argument. An unlisted combination such as "hl" returns false and the
      // whole format fails.
      if (plain) return AppendPrinted(text, directive, va_arg(*arguments, int));
      if (length == "l") return AppendPrinted(text, directive, va_arg(*arguments, long));
      if (length == "ll" || length == "q") return AppendPrinted(text, directive, va_arg(*arguments, long long));
      if (length == "z") return AppendPrinted(text, directive, va_arg(*arguments, std::make_signed_t<size_t>));
      if (length == "j") return AppendPrinted(text, directive, va_arg(*arguments, intmax_t));
      if (length == "t") return AppendPrinted(text, directive, va_arg(*arguments, ptrdiff_t));
      return false;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (plain) return AppendPrinted(text, directive, va_arg(*arguments, unsigned));
      if (length == "l") return AppendPrinted(text, directive, va_arg(*arguments, unsigned long));
      if (length == "ll" || length == "q") return AppendPrinted(text, directive, va_arg(*arguments, unsigned long long));
      if (length == "z") return AppendPrinted(text, directive, va_arg(*arguments, size_t));
      if (length == "j") return AppendPrinted(text, directive, va_arg(*arguments, uintmax_t));
      if (length == "t") return AppendPrinted(text, directive, va_arg(*arguments, std::make_unsigned_t<ptrdiff_t>));
      return false;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      // A float arrives promoted to double, and l changes nothing for these conversions, so both
      // forms read a double.
      if (length.empty() || length == "l") return AppendPrinted(text, directive, va_arg(*arguments, double));
      if (length == "L") return AppendPrinted(text, directive, va_arg(*arguments, long double));
      return false;
    case 'c':
      return length.empty() && AppendPrinted(text, directive, va_arg(*arguments, int));
    case 's':
      if (!length.empty()) return false;
      // Passing null to snprintf for %s is undefined, so a fixed text is printed in its place;
      // width and precision still apply to it.
      if (const char* string = va_arg(*arguments, const char*)) return AppendPrinted(text, directive, string);
      return AppendPrinted(text, directive, "(null)");
    case 'p':
      return length.empty() && AppendPrinted(text, directive, va_arg(*arguments, void*));
    default:
      return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Widths and precisions beyond this would only pad a string to gigabytes; such a format fails.
constexpr long kMaxFieldSize = 4096;

// A width or precision, written as digits or as '*' taking the next int argument; appended to
// the directive. False when it is too large.
bool ReadField(const std::string& pattern, size_t& at, std::string& directive, va_list* arguments, bool precision) {
  if (at < pattern.size() && pattern[at] == '*') {
    ++at;
    const long value = va_arg(*arguments, int);
    if (value < 0 && precision) return true;  // a negative precision: as if none was given
    if (value < -kMaxFieldSize || value > kMaxFieldSize) return false;
    if (precision) directive += '.';
    directive += std::to_string(value);  // a negative width reads as the '-' flag
    return true;
  }
  // The dot is written even if no digits follow, as "%.f" means a precision of zero, which differs
  // from giving none.
  if (precision) directive += '.';
  long value = 0;
  while (at < pattern.size() && IsDigit(pattern[at])) {
    value = value * 10 + (pattern[at] - '0');
    // Tested after every digit, so the value never exceeds 40969 and a long run of digits cannot
    // overflow it.
    if (value > kMaxFieldSize) return false;
    directive += pattern[at++];
  }
  return true;
}

// The formatted text; none for a conversion it does not know.
std::optional<std::u16string> Format(std::u16string_view format, va_list* arguments) {
  // In UTF-8 every byte of a multi-byte character is 0x80 or above, so searching for '%' cannot
  // hit the middle of one. A lone surrogate in the format becomes U+FFFD here.
  std::string pattern = ToUTF8(format);
  std::u16string text;
  size_t at = 0;
  while (at < pattern.size()) {
    size_t percent = pattern.find('%', at);
    // With no '%' left the length is huge, and substr cuts it to the rest of the pattern.
    text += FromUTF8(std::string_view(pattern).substr(at, percent - at));
    if (percent == std::string::npos) break;
    at = percent + 1;
    // The directive is rebuilt piece by piece in printf's order: flags, width, precision, then
    // length and type in AppendConversion. The flag and length loops test for NUL first because
    // strchr also finds the terminator of its list.
    std::string directive = "%";
    while (at < pattern.size() && pattern[at] && std::strchr("-+ #0", pattern[at])) directive += pattern[at++];
    // Width comes before precision and both before the value, the order in which '*' arguments are
    // passed.
    if (!ReadField(pattern, at, directive, arguments, false)) return std::nullopt;
    if (at < pattern.size() && pattern[at] == '.') {
      ++at;
      if (!ReadField(pattern, at, directive, arguments, true)) return std::nullopt;
    }
    std::string length;
    while (at < pattern.size() && pattern[at] && std::strchr("hlqLzjt", pattern[at])) length += pattern[at++];
    // The format ended inside a conversion, as in "100%", so there is no type to read.
    if (at == pattern.size()) return std::nullopt;
    char type = pattern[at++];
    if (type == '%') {
      text += u'%';
    } else if (type == '@') {
      // Flags, width and precision are parsed for %@ but have no effect on the description.
      if (!AppendDescription(text, va_arg(*arguments, CFTypeRef))) return std::nullopt;
    } else if (!AppendConversion(text, directive, length, type, arguments)) {
      return std::nullopt;
    }
  }
  return text;
}

CFStringRef CreateFormatted(CFStringRef format, va_list arguments) {
  const std::u16string* pattern = TextOf(format);
  if (!pattern) return nullptr;
  // Format needs a pointer to a va_list. Where va_list is an array type, the parameter has decayed
  // to a pointer and its address would have the wrong type, so a local copy is used. The copy also
  // leaves the caller's list where it was.
  va_list reading;
  va_copy(reading, arguments);
  std::optional<std::u16string> text = Format(*pattern, &reading);
  va_end(reading);
  return text ? NewString(std::move(*text)) : nullptr;
}

const String* StringOf(CFStringRef string) { return Resolve<String>(string); }

}  // namespace

// The optional always holds a value, as DecodeUTF8 returns none only when strict; the same goes
// for the encoding below.
std::u16string FromUTF8(std::string_view utf8) { return *DecodeUTF8(utf8, false); }

std::string ToUTF8(std::u16string_view text) { return *EncodeUTF8(text, false); }

// Null gives empty text before any lookup, and so does a reference that is not a live string.
std::string ToUTF8(CFStringRef string) {
  if (!string) return {};
  const String* found = StringOf(string);
  return found ? ToUTF8(found->text) : std::string();
}

// The key a bundle lookup was made with, whether the text came from a table or from the fallback.
// Strings made in other ways have none and give empty text.
std::string LocalizationKeyOf(CFStringRef string) {
  if (!string) return {};
  const String* found = StringOf(string);
  return found ? ToUTF8(found->localizationKey) : std::string();
}

CFStringRef NewString(std::u16string text) { return static_cast<CFStringRef>(Publish(new String(std::move(text)))); }

CFStringRef NewString(std::string_view utf8) { return NewString(FromUTF8(utf8)); }

CFStringRef NewLocalizedString(std::u16string text, std::u16string key) {
  return static_cast<CFStringRef>(Publish(new String(std::move(text), std::move(key))));
}

// The pointer leads into the string object itself, so it must not be used after the last reference
// is released.
const std::u16string* TextOf(CFStringRef string) {
  const String* found = StringOf(string);
  return found ? &found->text : nullptr;
}

std::string TakeText(CFStringRef string) {
  // The text is copied before the release, which may destroy the object it comes from.
  std::string text = ToUTF8(string);
  CFRelease(string);
  return text;
}

// Equal text gives the same reference each time, since the table is keyed by content and not by
// the address of the literal.
CFStringRef ConstantString(const char* utf8) {
  static std::mutex lock;
  // Never destroyed: constant strings live as long as the process, reachable to the end.
  static auto& constants = *new std::map<std::string, CFStringRef, std::less<>>;
  // Held from the lookup to the insertion, so two threads asking for the same new text cannot each
  // publish an object for it.
  std::lock_guard<std::mutex> hold(lock);
  // The transparent comparator of the map lets a view be looked up without building a std::string.
  auto found = constants.find(std::string_view(utf8));
  if (found == constants.end()) {
    auto string = static_cast<CFStringRef>(PublishConstant(new String(FromUTF8(utf8))));
    found = constants.emplace(utf8, string).first;
  }
  return found->second;
}

}  // namespace platform::cf

namespace runtime = platform::cf;
using platform::faults::Check;

CFTypeID CFStringGetTypeID() { return runtime::kStringTypeID; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (Check("CFStringCreateWithCString") || !cStr) return nullptr;
  std::optional<std::u16string> text = runtime::Decode(cStr, encoding);
  return text ? runtime::NewString(std::move(*text)) : nullptr;
}

// Null characters are accepted only with a count of zero, which gives an empty string. The units
// are copied without checking surrogates, so a string may hold lone ones.
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (Check("CFStringCreateWithCharacters") || numChars < 0 || (!chars && numChars > 0)) return nullptr;
  return runtime::NewString(std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars)));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef, CFDictionaryRef, CFStringRef format, ...) {
  if (Check("CFStringCreateWithFormat")) return nullptr;
  va_list arguments;
  // Started only after the early return, since every va_start needs its va_end.
  va_start(arguments, format);
  CFStringRef string = runtime::CreateFormatted(format, arguments);
  va_end(arguments);
  return string;
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  if (Check("CFStringCreateWithFormatAndArguments")) return nullptr;
  return runtime::CreateFormatted(format, arguments);
}

// Counts UTF-16 units, so a character past U+FFFF counts as two; 0 also stands for a reference
// that is not a string.
CFIndex CFStringGetLength(CFStringRef theString) {
  const std::u16string* text = runtime::TextOf(theString);
  return text ? static_cast<CFIndex>(text->size()) : 0;
}

// Returns one UTF-16 unit, possibly half of a surrogate pair. A result of 0 can mean a bad index
// or string as well as a stored U+0000.
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  const std::u16string* text = runtime::TextOf(theString);
  if (!text || idx < 0 || static_cast<size_t>(idx) >= text->size()) return 0;
  return (*text)[static_cast<size_t>(idx)];
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (Check("CFStringGetCString", theString) || !buffer || bufferSize <= 0) return false;
  const std::u16string* text = runtime::TextOf(theString);
  if (!text) return false;
  std::optional<std::string> bytes = runtime::Encode(*text, encoding);
  // The size includes the terminator: "abc" needs 4 bytes in ASCII and 8 in UTF-16. Text that does
  // not fit is not shortened; the call fails and leaves the buffer untouched.
  if (!bytes || bytes->size() > static_cast<size_t>(bufferSize)) return false;
  std::memcpy(buffer, bytes->data(), bytes->size());
  return true;
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFOptionFlags compareOptions) {
  const std::u16string* first = runtime::TextOf(theString1);
  const std::u16string* second = runtime::TextOf(theString2);
  // The result type has no value for failure, so a reference that is not a string compares as
  // equal.
  if (!first || !second) return kCFCompareEqualTo;
  // Only A to Z are folded, and no other compare option is looked at. "a" against "B" is greater
  // by default (0x61 over 0x42) but less when case is ignored.
  auto fold = [compareOptions](char16_t unit) -> char16_t {
    bool upper = unit >= u'A' && unit <= u'Z';
    return (compareOptions & kCFCompareCaseInsensitive) && upper ? unit - u'A' + u'a' : unit;
  };
  // Units are compared by value, not by any language's order, so surrogate pairs sort before
  // U+E000 to U+FFFF.
  for (size_t at = 0; at < first->size() && at < second->size(); ++at) {
    char16_t a = fold((*first)[at]), b = fold((*second)[at]);
    if (a != b) return a < b ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  // One string is a prefix of the other by now, so the shorter one comes first.
  if (first->size() == second->size()) return kCFCompareEqualTo;
  return first->size() < second->size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}
