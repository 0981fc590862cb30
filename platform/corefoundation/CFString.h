// CFString: immutable Unicode text, held as UTF-16 code units so that lengths and indexes
// are those of the platform.
#pragma once

#include <cstdarg>
#include <string>

#include "corefoundation/CFBase.h"
#include "corefoundation/CFDictionary.h"

enum : CFStringEncoding {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingUnicode = 0x0100,  // UTF-16 in host byte order
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUTF8 = 0x08000100,
};

enum : CFOptionFlags {
  kCFCompareCaseInsensitive = 1,  // folds the ASCII letters only
};

// A constant string: the same object for the same text, never released.
#define CFSTR(cStr) ::platform::cf::ConstantString("" cStr "")

CFTypeID CFStringGetTypeID();

// From ASCII, Mac Roman or UTF-8 bytes; null when they are not valid in the encoding.
// UTF-16 text comes through CFStringCreateWithCharacters.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);

// printf conversions (flags, width, precision, length modifiers), plus %@ for the
// description of a CF object. The format options are not used.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                 CFStringRef format, va_list arguments);

CFIndex CFStringGetLength(CFStringRef theString);
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);

// The text and its terminator (16 bits wide for kCFStringEncodingUnicode); false when the
// text cannot be encoded or does not fit with its terminator into bufferSize bytes.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFOptionFlags compareOptions);

namespace platform::cf {

CFStringRef ConstantString(const char* utf8);

// The text in UTF-8; empty for null.
std::string ToUTF8(CFStringRef string);
// The key of the bundle's localized strings that gave the text (CFBundleCopyLocalizedString),
// in UTF-8; empty for any other string. A person reading the text knows which words they are
// whatever the language; this is how the platform's read-outs know it.
std::string LocalizationKeyOf(CFStringRef string);

}  // namespace platform::cf
