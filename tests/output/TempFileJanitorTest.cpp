#include "output/TempFileJanitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <thread>

#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class JanitorTest : public ::testing::Test {
 protected:
  fs::path Make(const std::string& aName, std::chrono::hours aAge) {
    const fs::path path = fFolder / aName;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    fs::last_write_time(path, fs::file_time_type::clock::now() - aAge);
    return path;
  }

  // Waits for a condition the janitor's thread brings about.
  static bool Eventually(const std::function<bool()>& aCondition) {
    for (int i = 0; i < 500; ++i) {
      if (aCondition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return aCondition();
  }

  TTempDir fDir;
  fs::path fFolder = fDir.Path();
};

TEST_F(JanitorTest, RemovesOnlyGeneratedFilesPastRetention) {
  const std::vector<fs::path> expired = {Make("A.wav", 200h), Make("B.jpg", 169h), Make("C.pdf", 1000h)};
  const std::vector<fs::path> kept = {
      Make("fresh.wav", 167h),      Make("Sessions-prod.ini", 1000h), Make("page.html", 1000h),
      Make("notes.txt", 1000h),     Make("upper.WAV", 1000h),         Make("wav", 1000h),
      Make("sub/old.wav", 1000h),   Make("old.wav.part", 1000h),
  };
  fs::create_directory(fFolder / "folder.pdf");
  fs::create_symlink(fFolder / "notes.txt", fFolder / "link.wav");

  EXPECT_EQ(TTempFileJanitor::Sweep(fFolder.string(), 168h), 3);
  for (const auto& path : expired) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(fFolder / "folder.pdf"));
  EXPECT_TRUE(fs::is_symlink(fFolder / "link.wav"));
}

TEST_F(JanitorTest, NoOrEndlessRetentionOrNoFolderRemovesNothing) {
  const fs::path old = Make("A.wav", 10000h);
  EXPECT_EQ(TTempFileJanitor::Sweep(fFolder.string(), 0h), 0);
  EXPECT_EQ(TTempFileJanitor::Sweep(fFolder.string(), -5h), 0);
  EXPECT_EQ(TTempFileJanitor::Sweep(fFolder.string(), std::chrono::hours(std::numeric_limits<int>::max())), 0);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(TTempFileJanitor::Sweep((fFolder / "missing").string(), 168h), 0);
}

TEST_F(JanitorTest, SweepsAtStartAndThenPeriodically) {
  const fs::path first = Make("first.wav", 200h);
  TTempFileJanitor janitor(fFolder.string(), 168h, 20ms);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(first); }));
  const fs::path later = Make("later.jpg", 200h);
  const fs::path fresh = Make("fresh.jpg", 1h);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(later); }));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(JanitorTest, DestructionInterruptsTheWait) {
  const auto start = std::chrono::steady_clock::now();
  { TTempFileJanitor janitor(fFolder.string(), 168h, 24h); }
  // Far below the interval: the destructor must not sit out the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace

// A page refreshes a cached file right after a sweep judged it old: the sweep must not remove it then.
TEST_F(JanitorTest, FileRefreshedAfterTheSweepJudgedItOldStays) {
  const fs::path refreshed = Make("A.wav", 200h);
  const fs::path old = Make("B.wav", 200h);
  const auto limit = fs::file_time_type::clock::now() - 168h;  // what the sweep judged by

  EXPECT_TRUE(TTempFileJanitor::RefreshFile(refreshed.string()));
  EXPECT_FALSE(TTempFileJanitor::RemoveIfOlderThan(refreshed.string(), limit));
  EXPECT_TRUE(fs::exists(refreshed));
  EXPECT_TRUE(TTempFileJanitor::RemoveIfOlderThan(old.string(), limit));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(TTempFileJanitor::RefreshFile(old.string()));  // gone: the caller makes it anew

  const fs::path target = Make("target", 200h);
  fs::create_symlink(target, fFolder / "C.wav");
  EXPECT_FALSE(TTempFileJanitor::RefreshFile((fFolder / "C.wav").string()));
  EXPECT_FALSE(TTempFileJanitor::RemoveIfOlderThan((fFolder / "C.wav").string(), limit));
  EXPECT_LT(fs::last_write_time(target), limit);
}
