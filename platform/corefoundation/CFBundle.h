// CFBundle: the application bundle (Name.app/Contents/MacOS/Name for the executable,
// Name.app/Contents/Resources for its resources) and its localized strings.
#pragma once

#include "corefoundation/CFBase.h"
#include "corefoundation/CFURL.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

typedef struct __CFBundle* CFBundleRef;

CFTypeID CFBundleGetTypeID();

// The bundle around the running executable, null when it is not in one. Not owned by the caller.
CFBundleRef CFBundleGetMainBundle();

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// Resources/[subDirName/]resourceName[.resourceType], else the same in the folder of each of
// the user's languages (Resources/<language>.lproj/...); null when absent or outside the bundle.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// The entry for key in Resources/<language>.lproj/<tableName>.strings ("Localizable" for
// null), from the first of the user's languages whose table has it; without one, value, or
// the key itself when value is null or empty. The caller releases it.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

namespace platform::bundle {

// Makes the bundle directory at path (a Name.app) the main bundle; nullptr: no main bundle.
void SetMainBundle(const char* path);

// The languages the user's locale asks for, most wanted first, each followed by its language
// alone ("de_AT", "de"), and "en" last: LANGUAGE (a colon-separated list), then the first of
// LC_ALL, LC_MESSAGES and LANG that is set ("de_AT.UTF-8@euro" reads "de_AT"; "C" and
// "POSIX" ask for none).
std::vector<std::string> PreferredLanguages();

// The platform's own text for a person (a console word, a notification, a command line
// message) in the user's language: the entry for the English text in the main bundle's
// "Orrendel.strings" tables, or the English text itself where no table has it. Each "%s" of
// the text found is replaced by the next of the inserted texts, in their order (a translation
// keeps them in that order): LocalizedText("KVM switch connected: %s ports", {"4"}).
std::string LocalizedText(std::string_view english, std::initializer_list<std::string_view> inserted = {});
// The entry for key in the main bundle's tables of the name ("main" for main.strings), from
// the first of the user's languages whose table has it; the English text where none has it,
// and for a text without a letter (a number, nothing), which is not translated.
std::string LocalizedEntry(std::string_view table, std::string_view key, std::string_view english);

}  // namespace platform::bundle
