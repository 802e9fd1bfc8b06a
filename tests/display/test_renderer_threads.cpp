// The software renderer's thread count: set when the user gave none, never over the
// user's own setting.
#include "display/renderer_threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The test's own LP_NUM_THREADS before each case (absent or a value), put back after.
class RendererThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("LP_NUM_THREADS")) saved = v;
  }
  void TearDown() override {
    if (saved) setenv("LP_NUM_THREADS", saved->c_str(), 1);
    else unsetenv("LP_NUM_THREADS");
  }
  std::optional<std::string> saved;
};

TEST_F(RendererThreads, AbsentIsSetToOneDrawingThread) {
  unsetenv("LP_NUM_THREADS");
  EXPECT_TRUE(chooseRendererThreads());
  const char* v = std::getenv("LP_NUM_THREADS");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "0");
  // A second call finds it set and leaves it.
  EXPECT_FALSE(chooseRendererThreads());
  EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "0");
}

TEST_F(RendererThreads, TheUsersSettingStands) {
  for (const char* users : {"4", "1", "0", "", "many"}) {
    setenv("LP_NUM_THREADS", users, 1);
    EXPECT_FALSE(chooseRendererThreads()) << "'" << users << "'";
    const char* v = std::getenv("LP_NUM_THREADS");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, users);
  }
}

}  // namespace
