#pragma once
// A fresh, empty data directory for one test; the stores reopen from it, and it is removed
// afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kestrova/platform/foundation/store/DataDirectory.h"
#include "kestrova/platform/foundation/store/StoreWriter.h"
#include "support/StoredValues.h"

namespace foundation_test {

class DataDirectoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrova-foundation-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = root_ + "/data";
        kestrova::platform::DataDirectory::set(dir_);
        ASSERT_TRUE(test_support::loadStores());
    }
    void TearDown() override {
        // As the reset between tests: the directory in force set again, then the default.
        kestrova::platform::DataDirectory::set(kestrova::platform::DataDirectory::path());
        kestrova::platform::DataDirectory::set("");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::string& dir() const { return dir_; }
    // The stores loaded elsewhere and the data directory removed, for a test to lay out what the
    // next run over it meets (then `test_support::openAsTheNextRun(dir())`).
    void leaveTheDirectory() {
        ASSERT_TRUE(test_support::openAsTheNextRun(root_ + "/elsewhere"));
        ASSERT_TRUE(onDiskAfterRetries());  // the writer is done with the directory
        std::filesystem::remove_all(dir_);
    }
    // Waits for the store writer; true when everything accepted is on disk.
    static bool flushed() { return kestrova::platform::StoreWriter::shared().flush(); }
    static bool onDiskAfterRetries() { return test_support::onDiskAfterRetries(); }
    const std::string& root() const { return root_; }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static unsigned modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // Names in `directory` that begin with `prefix`.
    static std::vector<std::string> filesStartingWith(const std::string& directory,
                                                      const std::string& prefix) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    // The store's database, and the copies of it set aside, in `data` (the directory in force by
    // default).
    std::string database() const { return dir() + "/Kestrova.sqlite"; }
    std::vector<std::string> setAside(const std::string& data = {}) const {
        return filesStartingWith(data.empty() ? dir() : data, "Kestrova.sqlite.corrupt-");
    }
    // Every file below the data directory that holds `secret`.
    std::vector<std::string> filesHolding(const std::string& secret) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir())) {
            if (entry.is_regular_file() &&
                readFile(entry.path()).find(secret) != std::string::npos) {
                found.push_back(std::filesystem::relative(entry.path(), dir()).string());
            }
        }
        return found;
    }
    // How often `what` stands in `text`.
    static std::size_t occurrences(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

private:
    std::string root_;
    std::string dir_;
};

}  // namespace foundation_test
