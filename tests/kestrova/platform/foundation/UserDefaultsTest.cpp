#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "DataDirectoryFixture.h"
#include "kestrova/platform/foundation/AtomicFile.h"
#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "kestrova/platform/foundation/store/UserDefaults.h"
#include "support/StoredValues.h"

using namespace kestrova::platform;
using foundation_test::DataDirectoryFixture;

namespace {

class UserDefaultsTest : public DataDirectoryFixture {
protected:
    void TearDown() override {
        setAtomicWritesInterruptedBeforeRenameForTesting(false);
        DataDirectoryFixture::TearDown();
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::string file() const { return dir() + "/Kestrova.sqlite"; }
};

struct ReadingCase {
    const char* label;
    std::optional<UserDefaults::Value> stored;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
};

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

TEST_F(UserDefaultsTest, TypedReadingsFollowThePlatformConversions) {
    using V = UserDefaults::Value;
    const ReadingCase cases[] = {
        {"absent", std::nullopt, false, 0, 0, std::nullopt},
        {"true", V(true), true, 1, 1, "1"},
        {"false", V(false), false, 0, 0, "0"},
        {"integer 0", V(std::int64_t{0}), false, 0, 0, "0"},
        {"integer 42", V(std::int64_t{42}), true, 42, 42, "42"},
        {"integer -7", V(std::int64_t{-7}), true, -7, -7, "-7"},
        {"double 1.5", V(1.5), true, 1, 1.5, "1.5"},
        {"double 0", V(0.0), false, 0, 0, "0"},
        {"double -2.9 truncates", V(-2.9), true, -2, -2.9, "-2.9"},
        {"double 1500", V(1500.0), true, 1500, 1500, "1500"},
        {"double past int64 saturates", V(1e30), true, kMax, 1e30, "1e+30"},
        {"empty text", V(std::string()), false, 0, 0, ""},
        {"YES", V(std::string("YES")), true, 0, 0, "YES"},
        {"true in any case", V(std::string("True")), true, 0, 0, "True"},
        {"NO", V(std::string("NO")), false, 0, 0, "NO"},
        {"text 0", V(std::string("0")), false, 0, 0, "0"},
        {"leading integer", V(std::string("12abc")), true, 12, 12, "12abc"},
        {"blanks and sign", V(std::string("  -34 ")), true, -34, -34, "  -34 "},
        {"decimal text", V(std::string("3.75")), true, 3, 3.75, "3.75"},
        {"fraction below one", V(std::string("0.5")), false, 0, 0.5, "0.5"},
        {"no number", V(std::string("abc")), false, 0, 0, "abc"},
        {"huge text saturates", V(std::string("99999999999999999999")), true, kMax, 1e20,
         "99999999999999999999"},
        {"huge negative saturates", V(std::string("-99999999999999999999")), true, kMin, -1e20,
         "-99999999999999999999"},
        {"int64 minimum", V(std::string("-9223372036854775808")), true, kMin,
         -9223372036854775808.0, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.stored) {
            std::visit([&](const auto& v) { defaults().set(v, "key"); }, *c.stored);
        } else {
            defaults().removeObject("key");
        }
        EXPECT_EQ(defaults().objectForKey("key"), c.stored);
        EXPECT_EQ(defaults().boolForKey("key"), c.asBool);
        EXPECT_EQ(defaults().integerForKey("key"), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults().doubleForKey("key"), c.asDouble);
        EXPECT_EQ(defaults().stringForKey("key"), c.asString);
    }
}

TEST_F(UserDefaultsTest, EmptyTextIsAValueAndRemovalMakesNone) {
    defaults().set("", "SessionKey");
    ASSERT_TRUE(defaults().stringForKey("SessionKey").has_value());
    EXPECT_EQ(*defaults().stringForKey("SessionKey"), "");
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_TRUE(test_support::openAsTheNextRun(dir()));
    EXPECT_EQ(defaults().stringForKey("SessionKey"), std::optional<std::string>(""));

    defaults().removeObject("SessionKey");
    EXPECT_FALSE(defaults().objectForKey("SessionKey").has_value());
    ASSERT_TRUE(onDiskAfterRetries());
    ASSERT_TRUE(test_support::openAsTheNextRun(dir()));
    EXPECT_FALSE(defaults().objectForKey("SessionKey").has_value());

    defaults().set("x", "K");
    defaults().set(static_cast<const char*>(nullptr), "K");  // no object removes the key
    EXPECT_FALSE(defaults().objectForKey("K").has_value());
}

TEST_F(UserDefaultsTest, EveryKindSurvivesAReopenAndEachDirectoryHasItsOwnValues) {
    const std::string notUTF8 = std::string("ab\xff\xfe", 4);
    defaults().set(true, "PreviousRunMode");
    defaults().set(1, "ActiveLanguageIndex");
    defaults().set(std::int64_t{-9007199254740993}, "big");  // not exact as a double
    defaults().set(0.1, "tenth");
    defaults().set(std::numeric_limits<double>::infinity(), "inf");
    defaults().set(std::string("আমি \"quoted\"\n"), "UserPhone");
    defaults().set(notUTF8, notUTF8);
    ASSERT_TRUE(onDiskAfterRetries());
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(dir()), 0700u);

    test_support::openAsTheNextRun(dir());  // the same directory, opened afresh
    using V = UserDefaults::Value;
    EXPECT_EQ(defaults().objectForKey("PreviousRunMode"), V(true));
    EXPECT_EQ(defaults().objectForKey("ActiveLanguageIndex"), V(std::int64_t{1}));
    EXPECT_EQ(defaults().objectForKey("big"), V(std::int64_t{-9007199254740993}));
    EXPECT_EQ(defaults().objectForKey("tenth"), V(0.1));
    EXPECT_EQ(defaults().objectForKey("inf"), V(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(defaults().objectForKey("UserPhone"), V(std::string("আমি \"quoted\"\n")));
    EXPECT_EQ(defaults().objectForKey(notUTF8), V(notUTF8));

    test_support::openAsTheNextRun(root() + "/other");
    EXPECT_FALSE(defaults().objectForKey("PreviousRunMode").has_value());
    test_support::openAsTheNextRun(dir());
    EXPECT_TRUE(defaults().boolForKey("PreviousRunMode"));
}

TEST_F(UserDefaultsTest, AnUnwritableDirectoryKeepsValuesInMemoryWithoutCrashing) {
    writeFile(root() + "/plain-file", "x");
    DataDirectory::set(root() + "/plain-file/data");  // can never become a directory
    ASSERT_TRUE(test_support::loadStores());
    defaults().set("value", "K");
    EXPECT_EQ(defaults().stringForKey("K"), "value");
    EXPECT_FALSE(defaults().synchronize());
}

// A data directory open to others is narrowed to its owner before the store writes into it; a
// symbolic link in its place is not written through.
TEST_F(UserDefaultsTest, TheDataDirectoryIsNarrowedToItsOwner) {
    for (const unsigned wide : {0777u, 0755u, 0711u}) {
        SCOPED_TRACE(wide);
        std::filesystem::create_directories(dir());
        ASSERT_EQ(::chmod(dir().c_str(), wide), 0);
        DataDirectory::set(dir());  // opened afresh: the guard runs again
        ASSERT_TRUE(test_support::loadStores());
        defaults().set(std::to_string(wide), "K");
        EXPECT_TRUE(flushed());
        EXPECT_EQ(modeOf(dir()), 0700u);
        EXPECT_EQ(modeOf(file()), 0600u);
    }

    const std::string target = root() + "/elsewhere";
    std::filesystem::create_directories(target);
    const std::string link = root() + "/link";
    std::filesystem::create_directory_symlink(target, link);
    DataDirectory::set(link);
    ASSERT_TRUE(test_support::loadStores());
    defaults().set("value", "K");
    EXPECT_FALSE(defaults().synchronize());
    EXPECT_FALSE(std::filesystem::exists(target + "/UserDefaults.json"));
    EXPECT_EQ(defaults().stringForKey("K"), "value");  // kept in memory
}

TEST_F(UserDefaultsTest, AnUnreadableEarlierFileIsNotImportedAndIsKeptAside) {
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"not JSON", "{\"entries\": [ {\"key\": "},
        {"empty file", ""},
        {"binary", std::string("\x00\x01\x02", 3)},
        {"not an object", "[1, 2, 3]"},
        {"no entries", "{\"values\": {}}"},
        {"value of an unknown kind", R"({"entries": [{"key": "A", "list": [1]}]})"},
        {"value of the wrong kind", R"({"entries": [{"key": "A", "bool": "yes"}]})"},
        {"integer out of range", R"({"entries": [{"key": "A", "integer": 18446744073709551615}]})"},
        {"key not text", R"({"entries": [{"key": 5, "string": "x"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The writer done with the directory (the load's own writes included) before it goes.
        ASSERT_NO_FATAL_FAILURE(leaveTheDirectory());
        writeFile(dir() + "/UserDefaults.json", c.bytes);  // an earlier version's file
        ASSERT_TRUE(onDiskAfterRetries());
        ASSERT_TRUE(test_support::openAsTheNextRun(dir()));

        EXPECT_FALSE(defaults().objectForKey("A").has_value());
        auto aside = filesStartingWith(dir(), "UserDefaults.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(dir() + "/" + aside[0]), c.bytes);

        defaults().set("fresh", "A");  // the store works on
        ASSERT_TRUE(onDiskAfterRetries());
        ASSERT_TRUE(test_support::openAsTheNextRun(dir()));
        EXPECT_EQ(defaults().stringForKey("A"), "fresh");
    }
}
