/*
 * Runs the CoreFoundation bundle functions against bundles on disk: finding resources, reading
 * string tables, ordering languages and refusing names that lead outside. SetUp builds a small
 * Fixture.app in a temporary directory and makes it the main bundle; a test then writes the tables
 * or language folders it needs and asks through Lookup or Localized, which turn the copied objects
 * into std::string and release them. TearDown expects no live CFURL or CFString, so a test must
 * release what it creates itself. The main bundle and the locale are shared by the whole process,
 * which is why locales are set through scoped objects.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Locale.h"
#include "TemporaryDirectory.h"
#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

namespace fs = std::filesystem;
using platform::cf::ToUTF8;

namespace {

// A bundle made for the test: Fixture.app with resources, localized string tables and a
// file beside the bundle that no lookup may reach.
class BundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty path, root would become the relative "Fixture.app" and the fixture would be
    // written into the working directory. A failed ASSERT here ends SetUp, and the test body is
    // then not run.
    ASSERT_FALSE(temporary.path.empty());
    directory = temporary.path;
    root = directory / "Fixture.app";
    resources = root / "Contents" / "Resources";
    // Creates Contents and Resources on the way. The language folder stays empty, so a test
    // without a table of its own gets defaults.
    fs::create_directories(resources / "en.lproj");
    fs::create_directories(resources / "icons");
    Write(resources / "pc1.icns", "icon");
    Write(resources / "main.nib", "<nib/>");
    Write(resources / "icons" / "small.png", "png");
    // Info.plist lies one level above Resources and secret.txt three levels above: Resources,
    // Contents, Fixture.app, then the temporary directory. The lookups with ".." aim at these two
    // files.
    Write(root / "Contents" / "Info.plist", "info");
    Write(directory / "secret.txt", "outside");
    platform::bundle::SetMainBundle(root.c_str());
  }

  void TearDown() override {
    // Literals made with CFSTR do not enter into this count: tests use them freely and still
    // expect zero here, so what is left over comes from a Create or Copy call without its
    // CFRelease.
    EXPECT_EQ(platform::live::Count("CFURL"), 0u);
    EXPECT_EQ(platform::live::Count("CFString"), 0u);
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }

  static void Write(const fs::path& file, const std::string& bytes) { TemporaryDirectory::Write(file, bytes); }

  // The path of a resource found in the main bundle; empty when none was found.
  static std::string Lookup(CFStringRef name, CFStringRef type, CFStringRef subDirectory) {
    CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), name, type, subDirectory);
    // Null is the answer for a resource that was not found. Returning here keeps the null URL away
    // from the path call and the releases below.
    if (!url) return {};
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    // The bytes are copied into text before path is released; both objects came from Copy
    // functions and belong to this helper.
    std::string text = ToUTF8(path);
    CFRelease(path);
    CFRelease(url);
    return text;
  }

  // The localized string for key in the main bundle, with value as its default.
  static std::string Localized(CFStringRef key, CFStringRef value, CFStringRef table = nullptr) {
    // No null check is made: a lookup is expected to give a string even when key, table or bundle
    // is absent, falling back on the value or on the key itself.
    CFStringRef string = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, value, table);
    std::string text = ToUTF8(string);
    CFRelease(string);
    return text;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so its path holds for the
  // whole test.
  TemporaryDirectory temporary;
  fs::path directory, root, resources;
};

}  // namespace

TEST_F(BundleTest, ResourcesAreFoundByNameTypeAndFolder) {
  ASSERT_NE(CFBundleGetMainBundle(), nullptr);
  // Repeated calls must give the same object. It is a Get function, so nothing is released.
  EXPECT_EQ(CFBundleGetMainBundle(), CFBundleGetMainBundle());
  EXPECT_EQ(Lookup(CFSTR("pc1.icns"), nullptr, nullptr), (resources / "pc1.icns").string());
  EXPECT_EQ(Lookup(CFSTR("pc1"), CFSTR("icns"), nullptr), (resources / "pc1.icns").string());
  // An empty type counts as no type. Joined like a real one it would ask for "pc1.icns." with a
  // trailing dot.
  EXPECT_EQ(Lookup(CFSTR("pc1.icns"), CFSTR(""), nullptr), (resources / "pc1.icns").string());
  EXPECT_EQ(Lookup(CFSTR("small"), CFSTR("png"), CFSTR("icons")), (resources / "icons" / "small.png").string());
  // A folder is a resource too, not just a regular file.
  EXPECT_EQ(Lookup(CFSTR("icons"), nullptr, nullptr), (resources / "icons").string());
  EXPECT_EQ(Lookup(CFSTR("pc2.icns"), nullptr, nullptr), "") << "absent";
  EXPECT_EQ(Lookup(CFSTR("pc1"), CFSTR("png"), nullptr), "") << "absent with that type";
}

TEST_F(BundleTest, NoResourceNameLeadsOutOfTheResources) {
  // The NUL is inside the string, which is why the length 4 is passed instead of relying on a
  // terminator.
  const UniChar dotsAndNul[] = {'.', '.', 0, 'x'};
  CFStringRef nullName = CFStringCreateWithCharacters(nullptr, dotsAndNul, 4);
  // Name, type and subfolder are each tried as the way out, with dots as well as with absolute
  // paths. "../Info.plist" names a file that SetUp did write, so the empty answer there means
  // refusal and not absence.
  const struct {
    CFStringRef name, type, subDirectory;
  } cases[] = {
      {CFSTR("../Info.plist"), nullptr, nullptr},
      {CFSTR("../../../secret.txt"), nullptr, nullptr},
      {CFSTR("../../../secret"), CFSTR("txt"), nullptr},
      {CFSTR("secret.txt"), nullptr, CFSTR("../../..")},
      {CFSTR("secret"), CFSTR("/../../../secret.txt"), nullptr},
      {CFSTR("Info.plist"), nullptr, CFSTR("icons/../..")},
      {CFSTR(""), nullptr, CFSTR("/etc")},
      {CFSTR("/etc/passwd"), nullptr, nullptr},
      {CFSTR("passwd"), nullptr, CFSTR("/etc")},
      {nullName, nullptr, nullptr},  // "..\0x" would reach Contents once cut at the NUL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lookup(c.name, c.type, c.subDirectory), "")
        << ToUTF8(c.name) << " " << ToUTF8(c.type) << " in " << ToUTF8(c.subDirectory);
  }
  // Released after the loop because the last case still uses it; TearDown would count it
  // otherwise.
  CFRelease(nullName);
}

TEST_F(BundleTest, BundleAndResourcesDirectoryURLs) {
  CFURLRef bundleURL = CFBundleCopyBundleURL(CFBundleGetMainBundle());
  CFURLRef resourcesURL = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
  CFStringRef bundlePath = CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle);
  CFStringRef resourcesPath = CFURLCopyFileSystemPath(resourcesURL, kCFURLPOSIXPathStyle);
  EXPECT_EQ(ToUTF8(bundlePath), root.string());
  EXPECT_EQ(ToUTF8(resourcesPath), resources.string());
  // The two URLs and two strings have different pointer types, and a braced list needs a single
  // one, hence the casts to CFTypeRef. All four come from Copy functions.
  for (CFTypeRef object :
       {CFTypeRef(bundleURL), CFTypeRef(resourcesURL), CFTypeRef(bundlePath), CFTypeRef(resourcesPath)}) {
    CFRelease(object);
  }
}

TEST_F(BundleTest, LocalizedStringsFromTheTable) {
  // Two layers of escapes meet here. \\\" in the source puts \" into the file, which the table
  // reader then turns into a plain quote; likewise \\n reaches the file as a backslash and an n,
  // and becomes a line break only when the table is read.
  Write(resources / "en.lproj" / "Localizable.strings",
        "/* The Dock menu's auto-scan item */\n"
        "\"Start Auto-Scan\" = \"Begin scanning\";\n"
        "// a line comment\n"
        "\"Quoted\" = \"say \\\"hi\\\"\\\\ now\";\n"
        "\"Lines\"=\"one\\ntwo\\tthree\";   \"Same line\" = \"ok\";\n"
        "\"Accented\" = \"caf\xC3\xA9\";\n"
        "\"Alone\";\n"
        "bare = word;\n"
        "\"Twice\" = \"first\";\n"
        "\"Twice\" = \"second\";\n");
  // The cases fix the less obvious rules: "Alone" has no value in the table and stands for itself
  // even though a default is given, the later of two "Twice" entries wins, and a missing key gives
  // the default, or the key itself when the default is null or empty.
  const struct {
    CFStringRef key;
    CFStringRef value;
    const char* expected;
  } cases[] = {
      {CFSTR("Start Auto-Scan"), CFSTR("Start Auto-Scan"), "Begin scanning"},
      {CFSTR("Quoted"), nullptr, "say \"hi\"\\ now"},
      {CFSTR("Lines"), nullptr, "one\ntwo\tthree"},
      {CFSTR("Same line"), nullptr, "ok"},
      {CFSTR("Accented"), nullptr, "caf\xC3\xA9"},
      {CFSTR("Alone"), CFSTR("default"), "Alone"},
      {CFSTR("bare"), nullptr, "word"},
      {CFSTR("Twice"), nullptr, "second"},
      {CFSTR("Stop Auto-Scan"), CFSTR("Stop Auto-Scan"), "Stop Auto-Scan"},
      {CFSTR("Missing"), CFSTR("Fallback"), "Fallback"},
      {CFSTR("Missing"), nullptr, "Missing"},
      {CFSTR("Missing"), CFSTR(""), "Missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(Localized(c.key, c.value), c.expected) << ToUTF8(c.key);
}

// Whichever language gave the text, the string knows the key it was looked up by: a read-out
// tells the words apart without comparing translations.
TEST_F(BundleTest, ALocalizedStringKnowsTheKeyThatGaveIt) {
  Write(resources / "en.lproj" / "Localizable.strings", "\"Stop Auto-Scan\" = \"Auto-Scan\";\n");
  // Only the first key is in the table. The second falls back on its default, and must remember
  // its key all the same.
  for (CFStringRef key : {CFSTR("Stop Auto-Scan"), CFSTR("Start Auto-Scan")}) {
    // Localized cannot serve here: it returns a std::string, and the key is remembered by the
    // CFString object.
    CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
    EXPECT_EQ(platform::cf::LocalizationKeyOf(text), ToUTF8(key)) << "found in the table or not";
    CFRelease(text);
  }
  // Has the characters of a key but did not come from a lookup, so it must report no key.
  CFStringRef plain = CFStringCreateWithCString(nullptr, "Stop Auto-Scan", kCFStringEncodingUTF8);
  EXPECT_EQ(platform::cf::LocalizationKeyOf(plain), "") << "the same words from elsewhere";
  CFRelease(plain);
}

TEST_F(BundleTest, NamedTablesAndMissingTables) {
  Write(resources / "en.lproj" / "Other.strings", "\"key\" = \"from Other\";");
  // Four steps up from en.lproj lead to this directory, so "../../../../Evil" names a file that
  // exists. Getting "default" for it shows the table name was refused.
  Write(directory / "Evil.strings", "\"key\" = \"from outside\";");
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default"), CFSTR("Other")), "from Other");
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "default") << "no Localizable table";
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default"), CFSTR("Absent")), "default");
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default"), CFSTR("../../../../Evil")), "default");
}

TEST_F(BundleTest, UnicodeTablesByTheirByteOrderMark) {
  // Has one character below U+0100 outside ASCII and one above it, so a swapped or dropped byte
  // changes the result.
  std::u16string text = u"\"key\" = \"\u00FCber \u20AC\";\n";
  // The byte order marks: FF FE announces UTF-16 with the low byte first, FE FF with the high byte
  // first.
  std::string little = "\xFF\xFE", big = "\xFE\xFF";
  // Splits each unit by hand so that the result does not depend on the machine's byte order.
  // U+20AC becomes AC 20 in little and 20 AC in big. ASCII units give zero bytes, which
  // std::string keeps.
  for (char16_t unit : text) {
    little += static_cast<char>(unit & 0xFF);
    little += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit & 0xFF);
  }
  Write(resources / "en.lproj" / "Little.strings", little);
  Write(resources / "en.lproj" / "Big.strings", big);
  // The UTF-8 mark has to be skipped; left in place it would stand in front of the first key.
  Write(resources / "en.lproj" / "Marked.strings", "\xEF\xBB\xBF\"key\" = \"marked\";");
  // The literal is split after \xBC because a hex escape takes in all hex digits that follow, and
  // the b and e of "ber" are such digits.
  EXPECT_EQ(Localized(CFSTR("key"), nullptr, CFSTR("Little")),
            "\xC3\xBC"
            "ber \xE2\x82\xAC");
  EXPECT_EQ(Localized(CFSTR("key"), nullptr, CFSTR("Big")),
            "\xC3\xBC"
            "ber \xE2\x82\xAC");
  EXPECT_EQ(Localized(CFSTR("key"), nullptr, CFSTR("Marked")), "marked");
}

TEST_F(BundleTest, ABrokenTableGivesNoEntries) {
  // Each text opens with a sound entry and then breaks: a missing semicolon, an open quote, an
  // open comment, a missing key, or the byte FF, which cannot occur in UTF-8.
  const char* broken[] = {
      "\"good\" = \"yes\";\n\"key\" = \"no semicolon\"\n",   "\"good\" = \"yes\";\n\"key\" = \"unterminated;\n",
      "\"good\" = \"yes\";\n/* unterminated comment\n",      "\"good\" = \"yes\";\n= \"no key\";\n",
      "\"good\" = \"yes\";\n\"bad\xFF\" = \"not UTF-8\";\n",
  };
  for (const char* contents : broken) {
    Write(resources / "en.lproj" / "Localizable.strings", contents);
    // Asks for the sound entry, not the broken one: a single fault must void the whole table,
    // including what was read before it.
    EXPECT_EQ(Localized(CFSTR("good"), CFSTR("default")), "default") << contents;
  }
}

TEST_F(BundleTest, ATableOver16MiBOrNotARegularFileIsNotRead) {
  const fs::path table = resources / "en.lproj" / "Localizable.strings";
  const std::string entry = "\"key\" = \"found\";";
  const size_t limit = size_t{16} << 20;
  // Spaces after the entry are allowed in a table, so padding sets the size without changing the
  // content. The entry has 16 bytes and the limit is 16,777,216, which leaves 16,777,200 spaces.
  Write(table, entry + std::string(limit - entry.size(), ' '));
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "found") << "16 MiB, the largest read";
  Write(table, entry + std::string(limit + 1 - entry.size(), ' '));
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "default") << "one byte more";
  // mkfifo fails when the name is already taken, so the regular file has to go first.
  fs::remove(table);
  ASSERT_EQ(mkfifo(table.c_str(), 0644), 0);
  // An ordinary open of a FIFO for reading blocks until a writer comes. None does here, so a
  // reader that waited would hang the test.
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "default") << "a FIFO is not waited for";
}

TEST_F(BundleTest, ATableThatChangesIsReadAgain) {
  const fs::path table = resources / "en.lproj" / "Localizable.strings";
  Write(table, "\"key\" = \"first\";");
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "first");
  // "first" and "other" are both five letters long, so a check of the file's size alone would miss
  // this change.
  Write(table, "\"key\" = \"other\";");  // the same size, in place
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "other");
  // Written elsewhere and then renamed over the table, so that the path now leads to a different
  // file instead of the same one with new bytes.
  Write(directory / "replacement", "\"key\" = \"replaced\";");
  fs::rename(directory / "replacement", table);
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "replaced");
  fs::remove(table);
  EXPECT_EQ(Localized(CFSTR("key"), CFSTR("default")), "default") << "gone";
}

// A table of 100,000 entries looked up 2,000 times: parsed at each lookup, this takes many
// minutes; parsed once, well under a second.
TEST_F(BundleTest, ALargeTableIsParsedOnceForAllItsLookups) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "\"key " + std::to_string(i) + "\" = \"value " + std::to_string(i) + "\";\n";
  Write(resources / "en.lproj" / "Localizable.strings", text);
  // Steps of 50 through 100,000 entries give the 2,000 lookups, spread over the whole table.
  for (int i = 0; i < 100000; i += 50) {
    CFStringRef key = CFStringCreateWithCString(nullptr, ("key " + std::to_string(i)).c_str(), kCFStringEncodingUTF8);
    // ASSERT instead of EXPECT, so a fault stops at the first wrong entry and does not print up to
    // 2,000 failures.
    ASSERT_EQ(Localized(key, CFSTR("default")), "value " + std::to_string(i));
    CFRelease(key);
  }
}

TEST_F(BundleTest, EachLocalizedStringIsANewStringForTheCaller) {
  // There is no table in this test, so both calls fall back on the same literal "v". Even then the
  // caller must get an object of its own, since it will release it.
  CFStringRef first = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("k"), CFSTR("v"), nullptr);
  CFStringRef second = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("k"), CFSTR("v"), nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::live::Count("CFString"), 2u);
  CFRelease(first);
  CFRelease(second);
}

TEST_F(BundleTest, WithoutABundleLookupsGiveTheDefault) {
  platform::bundle::SetMainBundle(nullptr);
  EXPECT_EQ(CFBundleGetMainBundle(), nullptr);
  // The null bundle is passed on as a program would pass the null from CFBundleGetMainBundle; the
  // result is still a string that must be released.
  CFStringRef string =
      CFBundleCopyLocalizedString(nullptr, CFSTR("Start Auto-Scan"), CFSTR("Start Auto-Scan"), nullptr);
  EXPECT_EQ(ToUTF8(string), "Start Auto-Scan");
  CFRelease(string);
}

TEST(CFBundle, AnExecutableOutsideABundleHasNoMainBundle) {
  // Needs a process in which no earlier test has left a main bundle set.
  EXPECT_EQ(CFBundleGetMainBundle(), nullptr) << "the test executable lies in the build directory";
}

TEST(CFBundle, TheBuiltApplicationBundle) {
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  CFURLRef resources = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
  CFStringRef path = CFURLCopyFileSystemPath(resources, kCFURLPOSIXPathStyle);
  // Adjacent string literals are joined by the compiler, so ORRENDEL_BUNDLE_DIR must be defined as
  // a quoted literal and not as an expression.
  EXPECT_EQ(ToUTF8(path), fs::path(ORRENDEL_BUNDLE_DIR "/Contents/Resources").string());
  CFURLRef nib = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("main"), CFSTR("nib"), nullptr);
  EXPECT_NE(nib, nullptr) << "the application's resources are installed in its bundle";
  CFRelease(nib);
  CFRelease(path);
  CFRelease(resources);
}

TEST(CFBundle, TheUserLocaleNamesTheLanguagesInTheirOrder) {
  using Languages = std::vector<std::string>;
  // What the cases show together: .all goes before .messages, and that before .lang; an empty .all
  // counts as not set; the names in .language come ahead of them. Encoding and modifier are cut
  // off, and C and POSIX add no language.
  const struct {
    Locale locale;
    // A name with a region is followed by its bare language, repeats are dropped, and "en" closes
    // the list unless it is there already. So "fr:de_CH" with es_ES gives fr, de_CH, de, es_ES,
    // es, en. Names containing a slash are left out.
    Languages expected;
  } cases[] = {
      {{}, {"en"}},
      {{.lang = "C.UTF-8"}, {"en"}},
      {{.lang = "POSIX"}, {"en"}},
      {{.lang = "de_AT.UTF-8"}, {"de_AT", "de", "en"}},
      {{.lang = "fr_FR.UTF-8@euro"}, {"fr_FR", "fr", "en"}},
      {{.lang = "es"}, {"es", "en"}},
      {{.lang = "en_GB.UTF-8"}, {"en_GB", "en"}},
      {{.messages = "fr_CA.UTF-8", .lang = "de_DE.UTF-8"}, {"fr_CA", "fr", "en"}},
      {{.all = "es_ES.UTF-8", .messages = "fr_CA.UTF-8", .lang = "de_DE.UTF-8"}, {"es_ES", "es", "en"}},
      {{.all = "", .lang = "de_DE.UTF-8"}, {"de_DE", "de", "en"}},
      {{.language = "fr:de_CH", .lang = "es_ES.UTF-8"}, {"fr", "de_CH", "de", "es_ES", "es", "en"}},
      {{.language = "de:de_DE::en:fr", .lang = "de_DE.UTF-8"}, {"de", "de_DE", "en", "fr"}},
      {{.language = "../../etc:de/x:fr", .lang = "C"}, {"fr", "en"}},
  };
  for (const auto& c : cases) {
    // Lives for one turn of the loop, so the settings of one case do not reach the next.
    ScopedLocale locale(c.locale);
    EXPECT_EQ(platform::bundle::PreferredLanguages(), c.expected)
        << (c.locale.language ? c.locale.language : "-") << " " << (c.locale.lang ? c.locale.lang : "-");
  }
}

TEST_F(BundleTest, StringsComeFromTheFirstLanguageWhoseTableHasThem) {
  fs::create_directories(resources / "de.lproj");
  fs::create_directories(resources / "de_AT.lproj");
  Write(resources / "en.lproj" / "Localizable.strings",
        "\"Start Auto-Scan\" = \"Start Auto-Scan\"; \"Only English\" = \"English\"; \"Regional\" = \"en\";");
  Write(resources / "de.lproj" / "Localizable.strings",
        "\"Start Auto-Scan\" = \"Auto-Scan starten\"; \"Regional\" = \"de\";");
  Write(resources / "de_AT.lproj" / "Localizable.strings", "\"Regional\" = \"de_AT\";");
  Write(resources / "de.lproj" / "Other.strings", "\"key\" = \"Schlüssel\";");
  {
    // Gives the order de_AT, de, en. The search runs for each key separately: "Regional" stops at
    // de_AT, "Start Auto-Scan" goes on to de, and "Only English" reaches en.
    ScopedLocale locale("de_AT.UTF-8");
    EXPECT_EQ(Localized(CFSTR("Start Auto-Scan"), CFSTR("Start Auto-Scan")), "Auto-Scan starten");
    EXPECT_EQ(Localized(CFSTR("Regional"), nullptr), "de_AT") << "the region's table first";
    EXPECT_EQ(Localized(CFSTR("Only English"), nullptr), "English") << "a key the language lacks";
    EXPECT_EQ(Localized(CFSTR("Missing"), CFSTR("Fallback")), "Fallback");
    EXPECT_EQ(Localized(CFSTR("key"), nullptr, CFSTR("Other")), "Schl\xC3\xBCssel");
  }
  {
    // There is no fr.lproj, which must not end the search; de comes next in the list and has the
    // key.
    ScopedLocale locale(Locale{.language = "fr:de", .lang = "es_ES.UTF-8"});
    EXPECT_EQ(Localized(CFSTR("Regional"), nullptr), "de") << "no French table, then German";
  }
  // Both scoped locales are gone by now, so this lookup runs under the locale the test started
  // with.
  EXPECT_EQ(Localized(CFSTR("Start Auto-Scan"), nullptr), "Start Auto-Scan") << "back in English";
}

TEST_F(BundleTest, ResourcesAreFoundInTheLanguageFolderAfterTheCommonOnes) {
  fs::create_directories(resources / "de.lproj");
  Write(resources / "de.lproj" / "Only German.txt", "de");
  Write(resources / "en.lproj" / "Only German.txt", "en");
  // A rival to the common pc1.icns, so the lookup below really has to choose between two files.
  Write(resources / "de.lproj" / "pc1.icns", "German icon");
  ScopedLocale locale("de_DE.UTF-8");
  EXPECT_EQ(Lookup(CFSTR("pc1"), CFSTR("icns"), nullptr), (resources / "pc1.icns").string()) << "the common one first";
  EXPECT_EQ(Lookup(CFSTR("Only German"), CFSTR("txt"), nullptr), (resources / "de.lproj" / "Only German.txt").string());
  // Set on top of the German locale, which is still alive. The two are destroyed in reverse order,
  // so the outer one is undone last.
  ScopedLocale english("C");
  EXPECT_EQ(Lookup(CFSTR("Only German"), CFSTR("txt"), nullptr), (resources / "en.lproj" / "Only German.txt").string());
}

TEST_F(BundleTest, ThePlatformsOwnTextsComeFromTheOrrendelTables) {
  fs::create_directories(resources / "fr.lproj");
  // Each table has one text the other lacks, so under French "Control" must fall through to the
  // English table.
  Write(resources / "en.lproj" / "Orrendel.strings", "\"Control\" = \"Ctrl\";");
  Write(resources / "fr.lproj" / "Orrendel.strings", "\"no switch\" = \"aucun commutateur\";");
  ScopedLocale locale("fr_FR.UTF-8");
  EXPECT_EQ(platform::bundle::LocalizedText("no switch"), "aucun commutateur");
  EXPECT_EQ(platform::bundle::LocalizedText("Control"), "Ctrl");
  EXPECT_EQ(platform::bundle::LocalizedText("not in any table"), "not in any table");
  platform::bundle::SetMainBundle(nullptr);
  // The English text is itself the key, so it remains as the answer when there is nothing to look
  // it up in.
  EXPECT_EQ(platform::bundle::LocalizedText("no switch"), "no switch") << "without a bundle";
}

TEST_F(BundleTest, InsertedTextsTakeThePlacesOfTheTranslation) {
  fs::create_directories(resources / "de.lproj");
  Write(resources / "de.lproj" / "Orrendel.strings",
        "\"KVM switch connected: %s ports\" = \"KVM-Umschalter verbunden: %s Anschlüsse\";\n"
        "\"%s of %s\" = \"%s von %s\";\n");
  ScopedLocale locale("de_DE.UTF-8");
  // The edge cases: a slot with no text left for it stays "%s", a surplus text is ignored, and an
  // inserted "%s" is not taken for a slot, so {"%s", "x"} gives "%s von x" and not "x von %s".
  const struct {
    const char* english;
    std::vector<std::string> inserted;
    const char* expected;
  } cases[] = {
      {"KVM switch connected: %s ports", {"4"}, "KVM-Umschalter verbunden: 4 Anschl\xC3\xBCsse"},
      {"%s of %s", {"1", "4"}, "1 von 4"},
      {"%s of %s", {"1"}, "1 von %s"},
      {"%s of %s", {"%s", "x"}, "%s von x"},
      {"untranslated %s", {"word"}, "untranslated word"},
      {"no slot", {"unused"}, "no slot"},
  };
  // The texts are passed as a braced list, whose length is fixed at compile time, so one and two
  // are written out. A case with another number of texts would need its own line here.
  for (const auto& c : cases) {
    std::string text;
    if (c.inserted.size() == 1) text = platform::bundle::LocalizedText(c.english, {c.inserted[0]});
    if (c.inserted.size() == 2) text = platform::bundle::LocalizedText(c.english, {c.inserted[0], c.inserted[1]});
    EXPECT_EQ(text, c.expected) << c.english;
  }
}
