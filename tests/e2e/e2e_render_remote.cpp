// A corpus rendered on other machines: GNU parallel sends each file over SSH to two hosts
// made on this machine (a network namespace each, a veth pair into it, an sshd of the
// test's own with a scratch host key and key-only login) and brings the outputs back;
// they are byte for byte the local `--out-dir` batch's. The same hosts on a shared path
// with --skip-existing leave a finished output as it is. Where namespaces cannot be made
// (no CAP_NET_ADMIN) or sshd, ssh, parallel or rsync is missing, the test says why in one
// line and is skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 16000;
// Several speakers, so each host gets more than one file.
const std::vector<std::string> kSpeech = {"hts1a", "hts2a", "forig", "morig", "kristoff", "big_dog"};
const std::string kNetnsPrefix = "vokari-ssh-";

std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ProcessResult shell(const std::string& script, std::chrono::milliseconds limit = 30s) {
  return runProcess({"/bin/sh", "-c", script}, limit);
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

bool onPath(const std::string& program) { return shell("command -v " + program).exitStatus == 0; }

// 198.18.0.0/15, the range set aside for test networks: eight addresses (two /30s) per
// test process, so tests running side by side never share an address.
std::string testAddress(int host, int last) {
  const unsigned offset = (static_cast<unsigned>(getpid()) % 16384) * 8 + host * 4 + last;
  return "198." + std::to_string(18 + (offset >> 16)) + "." + std::to_string((offset >> 8) & 255) + "." +
         std::to_string(offset & 255);
}

// The processes still inside network namespace `ns`, by PID.
std::vector<pid_t> pidsIn(const std::string& ns) {
  std::vector<pid_t> pids;
  std::istringstream in(runProcess({"/usr/sbin/ip", "netns", "pids", ns}).out);
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

void removeNamespace(const std::string& ns) {
  for (pid_t p : pidsIn(ns)) kill(p, SIGKILL);
  runProcess({"/usr/sbin/ip", "netns", "del", ns});
}

// Namespaces left by a run of this test that was killed before its clean-up (named after
// the PID of a process that is gone), with what still runs in them.
void removeStaleNamespaces() {
  std::istringstream in(runProcess({"/usr/sbin/ip", "netns", "list"}).out);
  for (std::string line; std::getline(in, line);) {
    const std::string ns = line.substr(0, line.find(' '));
    if (ns.rfind(kNetnsPrefix, 0) != 0) continue;
    const pid_t owner = std::atoi(ns.c_str() + kNetnsPrefix.size());
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) removeNamespace(ns);
  }
}

class RenderRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vokari-remote-XXXXXX";
    dir = mkdtemp(pattern);
    for (const char* program : {"sshd", "ssh", "ssh-keygen", "parallel", "rsync", "ip"}) {
      if (!onPath(program) && access(("/usr/sbin/" + std::string(program)).c_str(), X_OK) != 0) {
        GTEST_SKIP() << program << " is not installed (scripts/install-deps test)";
      }
    }
    removeStaleNamespaces();
    ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + path("client_key") +
                    " && ssh-keygen -q -t ed25519 -N '' -f " + path("host_key") + " && cp " +
                    path("client_key.pub") + " " + path("authorized_keys"))
                  .exitStatus,
              0);
    // sshd refuses to start without its privilege separation directory.
    mkdir("/run/sshd", 0755);
    std::string clientConfig;
    for (int host = 1; host <= 2; ++host) {
      if (!makeHost(host)) return;  // skipped or failed, said there
      clientConfig += "Host host" + std::to_string(host) + "\n  HostName " + testAddress(host, 2) +
                      "\n  Port " + std::to_string(port(host)) + "\n";
    }
    clientConfig += "Host *\n  IdentityFile " + path("client_key") +
                    "\n  IdentitiesOnly yes\n  BatchMode yes\n  StrictHostKeyChecking no\n"
                    "  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n  ConnectTimeout 10\n";
    writeText(path("ssh_config"), clientConfig);

    // The corpus and its local batch, the reference.
    for (const char* folder : {"corpus", "local", "local_frames"}) mkdir(path(folder).c_str(), 0755);
    for (const std::string& name : kSpeech) writeWav(path("corpus/" + name + ".wav"), loadSpeech(name, kRate), kRate);
    const ProcessResult local = render({"--quiet", "--out-dir=" + path("local"),
                                        "--analysis-dir=" + path("local_frames")}, corpusFiles());
    ASSERT_EQ(local.exitStatus, 0) << local.err;
  }

  void TearDown() override {
    sshds.clear();  // killed by PID
    for (const std::string& ns : namespaces) removeNamespace(ns);
    runProcess({"/bin/rm", "-rf", dir});
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  int port(int host) const { return 20000 + (getpid() % 20000) + host; }

  static void writeText(const std::string& p, const std::string& text) {
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }

  // Host `host`: its namespace, the veth pair into it, its sshd listening there. False when
  // the machine cannot (the test is then skipped) or when it fails.
  bool makeHost(int host) {
    const std::string ns = kNetnsPrefix + std::to_string(getpid()) + "-" + std::to_string(host);
    const ProcessResult added = runProcess({"/usr/sbin/ip", "netns", "add", ns});
    if (added.exitStatus != 0) {
      [&] { GTEST_SKIP() << "no network namespaces here (ip netns add: " << firstLine(added.err) << ")"; }();
      return false;
    }
    namespaces.push_back(ns);
    const std::string outside = "vkr" + std::to_string(getpid()) + "a" + std::to_string(host);
    const std::string inside = "vkr" + std::to_string(getpid()) + "b" + std::to_string(host);
    const std::string in = "ip netns exec " + ns + " ";
    const ProcessResult link = shell(
        "set -e; ip link add " + outside + " type veth peer name " + inside + " netns " + ns +
        "; ip addr add " + testAddress(host, 1) + "/30 dev " + outside + "; ip link set " + outside +
        " up; " + in + "ip addr add " + testAddress(host, 2) + "/30 dev " + inside + "; " + in +
        "ip link set " + inside + " up; " + in + "ip link set lo up");
    if (link.exitStatus != 0) {
      [&] { GTEST_SKIP() << "no veth pair into a namespace here: " << firstLine(link.err); }();
      return false;
    }
    const std::string config = path("sshd_config" + std::to_string(host));
    writeText(config, "ListenAddress " + testAddress(host, 2) + ":" + std::to_string(port(host)) +
                          "\nHostKey " + path("host_key") + "\nAuthorizedKeysFile " + path("authorized_keys") +
                          "\nPidFile none\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                          "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nUsePAM no\n"
                          "StrictModes no\nMaxStartups 100\nMaxSessions 100\n");
    // -D: sshd stays the process started here (ip netns exec execs it), so it is stopped by
    // its PID.
    sshds.push_back(std::make_unique<RunningProcess>(std::vector<std::string>{
        "/usr/sbin/ip", "netns", "exec", ns, "/usr/sbin/sshd", "-D", "-e", "-f", config}));
    if (!sshds.back()->waitForErr("Server listening", 10s)) {
      ADD_FAILURE() << "sshd on host" << host << " did not start: " << sshds.back()->errSoFar();
      return false;
    }
    return true;
  }

  std::vector<std::string> corpusFiles() const {
    std::vector<std::string> files;
    for (const std::string& name : kSpeech) files.push_back("corpus/" + name + ".wav");
    return files;
  }

  ProcessResult render(std::vector<std::string> args, const std::vector<std::string>& files) {
    for (const std::string& f : files) args.push_back(path(f));
    args.insert(args.begin(), builtProgram("vokari-render"));
    return runProcess(args, 180s);
  }

  // GNU parallel run in the test's folder over both hosts (two jobs each), `options`
  // before the command; its job log at job_log.
  ProcessResult parallel(const std::string& options, const std::string& command) {
    std::string script = "cd " + shellQuoted(dir) + " && exec parallel --will-cite --ssh " +
                         shellQuoted("ssh -F " + path("ssh_config")) +
                         " --sshlogin 2/host1,2/host2 --joblog job_log " + options + " " + shellQuoted(command) +
                         " :::";
    for (const std::string& f : corpusFiles()) script += " " + f;
    return shell(script, 240s);
  }

  // Every host ran at least one job, and every job succeeded (GNU parallel's job log:
  // Seq Host Starttime JobRuntime Send Receive Exitval Signal Command).
  void expectBothHostsRanEveryFile() {
    std::istringstream log(fileBytes(path("job_log")));
    std::string line;
    std::getline(log, line);  // the header
    int jobs = 0, onHost1 = 0, onHost2 = 0;
    while (std::getline(log, line)) {
      std::istringstream fields(line);
      std::string seq, host, start, runtime, send, receive;
      int exitval = -1, sig = -1;
      fields >> seq >> host >> start >> runtime >> send >> receive >> exitval >> sig;
      ++jobs;
      onHost1 += host == "host1";
      onHost2 += host == "host2";
      EXPECT_EQ(exitval, 0) << line;
      EXPECT_EQ(sig, 0) << line;
    }
    EXPECT_EQ(jobs, static_cast<int>(kSpeech.size()));
    EXPECT_GT(onHost1, 0) << "host1 ran no job";
    EXPECT_GT(onHost2, 0) << "host2 ran no job";
  }

  std::string dir;
  std::vector<std::string> namespaces;
  std::vector<std::unique_ptr<RunningProcess>> sshds;
};

TEST_F(RenderRemote, FilesSentToTwoHostsComeBackAsTheLocalBatch) {
  // What a user with real hosts runs: each file sent, rendered there, its outputs brought
  // back and the copies there removed. Each job in a folder of its own (--workdir ...,
  // which GNU parallel removes when the job ends): a job's clean-up removes the folders it
  // leaves empty, so two jobs on one host in one folder lose robots/ under each other
  // (seen under load: "cannot create 'robots/kristoff.wav'").
  const std::string renderer = builtProgram("vokari-render");
  const ProcessResult r = parallel(
      "--workdir ... --transfer --return robots/{/.}.wav --return frames/{/.}.csv --cleanup",
      "mkdir -p robots frames; " + renderer + " --quiet --jobs=1 --out-dir=robots --analysis-dir=frames {}");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  expectBothHostsRanEveryFile();
  for (const std::string& name : kSpeech) {
    const std::string local = fileBytes(path("local/" + name + ".wav"));
    ASSERT_GT(local.size(), 1000u) << name;
    EXPECT_TRUE(fileBytes(path("robots/" + name + ".wav")) == local) << name << ".wav differs from the local batch";
    EXPECT_TRUE(fileBytes(path("frames/" + name + ".csv")) == fileBytes(path("local_frames/" + name + ".csv")))
        << name << ".csv differs from the local batch";
  }
}

TEST_F(RenderRemote, SharedFolderResumesWithSkipExisting) {
  // Hosts that mount the same folder render into it directly; a file finished before the
  // batch stopped (here a stand-in whose bytes no render gives) is left as it is.
  mkdir(path("robots").c_str(), 0755);
  const std::string done = "RIFF finished in an earlier run";
  writeText(path("robots/" + kSpeech[0] + ".wav"), done);
  const ProcessResult r =
      parallel("", "cd " + shellQuoted(dir) + " && " + builtProgram("vokari-render") +
                       " --quiet --jobs=1 --skip-existing --out-dir=robots {}");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  expectBothHostsRanEveryFile();
  EXPECT_EQ(fileBytes(path("robots/" + kSpeech[0] + ".wav")), done);
  for (size_t i = 1; i < kSpeech.size(); ++i) {
    EXPECT_TRUE(fileBytes(path("robots/" + kSpeech[i] + ".wav")) == fileBytes(path("local/" + kSpeech[i] + ".wav")))
        << kSpeech[i] << ".wav differs from the local batch";
  }
}

}  // namespace
