// Files that appear only when complete: the target is untouched until commit, whole
// after it, and no temporary file is left behind either way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <set>
#include <string>

#include "render/pending_file.h"

namespace {

// Exercises PendingFile against a real file system: each test creates a pending file, writes
// through its descriptor, then commits, discards or destroys it and looks at the directory. The
// helpers make a scratch directory, list it, read a file and clear up. Comparing the full set of
// names, not just the target, is what shows that no temporary file is left. One test changes the
// process's working directory and another its umask, so both put the process into a usable state
// afterwards.
std::string makeDir() {
  char pattern[] = "/tmp/vokari-pending-XXXXXX";
  return mkdtemp(pattern);
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  closedir(d);
  return names;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(int fd, const std::string& text) {
  // ASSERT_EQ returns from the enclosing function, which must therefore be void; a short write
  // ends this helper, not the test that called it.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void removeDir(const std::string& dir) {
  // The listing is complete before the first unlink, so deleting does not disturb an open
  // directory scan. Subdirectories are not removed this way, and rmdir needs an empty directory.
  for (const auto& n : entries(dir)) unlink((dir + "/" + n).c_str());
  rmdir(dir.c_str());
}

TEST(PendingFile, TargetChangesOnlyAtCommit) {
  const std::string dir = makeDir();
  const std::string target = dir + "/out.wav";
  { std::ofstream(target) << "old"; }
  std::string error;
  {
    PendingFile f;
    ASSERT_TRUE(f.create(target, error)) << error;
    // The temporary file has no name until commit: a run killed now leaves nothing.
    EXPECT_EQ(f.temporaryPath(), "");
    writeAll(f.descriptor(), "new contents");
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(dir), std::set<std::string>{"out.wav"});
    ASSERT_TRUE(f.commit(error)) << error;
    EXPECT_EQ(f.descriptor(), -1);
  }
  EXPECT_EQ(contents(target), "new contents");
  EXPECT_EQ(entries(dir), std::set<std::string>{"out.wav"});
  removeDir(dir);
}

TEST(PendingFile, DiscardOrDestructionLeavesTheTargetAsItWas) {
  const std::string dir = makeDir();
  const std::string kept = dir + "/kept.wav";
  { std::ofstream(kept) << "old"; }
  std::string error;
  {
    PendingFile f;
    ASSERT_TRUE(f.create(kept, error)) << error;
    writeAll(f.descriptor(), "half");
    f.discard();
    f.discard();  // idempotent
  }
  {
    PendingFile g;  // never committed: the destructor cleans up
    ASSERT_TRUE(g.create(dir + "/absent.wav", error)) << error;
    writeAll(g.descriptor(), "half");
  }
  EXPECT_EQ(contents(kept), "old");
  EXPECT_EQ(entries(dir), std::set<std::string>{"kept.wav"});
  removeDir(dir);
}

TEST(PendingFile, CommittedFileGetsTheUmaskPermissions) {
  const std::string dir = makeDir();
  // With mask 027, 0666 becomes 0640. The mask belongs to the whole process, so it is put back
  // after the commit.
  const mode_t old = umask(027);
  std::string error;
  PendingFile f;
  ASSERT_TRUE(f.create(dir + "/p.csv", error)) << error;
  ASSERT_TRUE(f.commit(error)) << error;
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir + "/p.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  removeDir(dir);
}

TEST(PendingFile, FailuresSayWhyAndLeaveNothing) {
  const std::string dir = makeDir();
  std::string error;
  PendingFile f;
  EXPECT_FALSE(f.create(dir + "/no/such/dir/out.wav", error));
  EXPECT_EQ(error, "No such file or directory");
  // A name without a directory part lands in the working directory.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_TRUE(f.create("plain.wav", error)) << error;
  EXPECT_TRUE(entries(dir).empty());
  ASSERT_TRUE(f.commit(error)) << error;
  EXPECT_EQ(entries(dir), std::set<std::string>{"plain.wav"});
  unlink("plain.wav");
  // A directory in the target's place cannot be replaced by a file.
  ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0755), 0);
  // Creating succeeds even though the target is a directory; the refusal comes at commit.
  PendingFile g;
  ASSERT_TRUE(g.create(dir + "/taken", error)) << error;
  EXPECT_FALSE(g.commit(error));
  EXPECT_EQ(error, "Is a directory");
  f.discard();
  // Checked while g is still alive, so the failed commit itself must leave no stray name.
  EXPECT_EQ(entries(dir), std::set<std::string>{"taken"});
  rmdir((dir + "/taken").c_str());
  // Step out before the directory is deleted, so later tests do not run in a removed working
  // directory.
  ASSERT_EQ(chdir("/"), 0);
  removeDir(dir);
}

TEST(PendingFile, SpecialFilesAreWrittenInPlaceNeverReplaced) {
  std::string error;
  PendingFile f;
  ASSERT_TRUE(f.create("/dev/null", error)) << error;
  EXPECT_TRUE(f.temporaryPath().empty());
  writeAll(f.descriptor(), "discarded");
  ASSERT_TRUE(f.commit(error)) << error;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  for (const auto& name : entries("/dev")) EXPECT_NE(name.rfind(".null.", 0), 0u) << name;
}

}  // namespace
