// CFBundle: the application bundle (Name.app/Contents/MacOS/Name for the executable,
// Name.app/Contents/Resources for its resources) and its localized strings.
#pragma once

#include "corefoundation/CFBase.h"
#include "corefoundation/CFURL.h"

typedef struct __CFBundle* CFBundleRef;

CFTypeID CFBundleGetTypeID();

// The bundle around the running executable, null when it is not in one. Not owned by the caller.
CFBundleRef CFBundleGetMainBundle();

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// Resources/[subDirName/]resourceName[.resourceType]; null when absent or outside the bundle.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// The entry for key in Resources/en.lproj/<tableName>.strings ("Localizable" for null);
// without one, value, or the key itself when value is null or empty. The caller releases it.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

namespace platform::bundle {

// Makes the bundle directory at path (a Name.app) the main bundle; nullptr: no main bundle.
void SetMainBundle(const char* path);

}  // namespace platform::bundle
