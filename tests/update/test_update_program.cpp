// The real updater in a scratch installation, as the client leaves it: bin/update copied from
// the build, a stand-in client bin/zel that records its start, the package signed with the
// demo key in a cache folder of the test's own (XDG_CACHE_HOME). Every wait ends on an event (the program's exit, a file, a log line); the limits
// are only a safety net.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "sign/package_signing.h"
#include "support/scratch_dir.h"
#include "support/signed_package_fixture.h"
#include "support/spawn_with_output.h"
#include "uikit/zip_fixture.h"
#include "update/tree_snapshot.h"
#include "util/child_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ManifestOf;
using testing_support::PutSignedPackage;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using uikit::testing::MakeZip;
using update::testing::Snapshot;
using update::testing::Tree;

// Bounds every wait in the fixture, both the poll in Finish and the loop in WaitUntil. It is
// reached only when a run or a client hangs.
constexpr auto kSafety = 60s;
// Newer than the build's own 1.0.0.0; the version the client says the server offered.
constexpr const char* kOffered = "1.1";

// A stand-in client: records which one it is, its process id and its session id.
std::string ClientScript(const std::string& name) {
  // Field 6 of /proc/<pid>/stat is the session id, and `set --` puts it in $1. The marker path
  // goes two folders up from the script: root_/bin/zel → root_/bin → base_, giving base_/started.
  // The line is written to ".part" and then renamed, so StartedClient never reads half a line.
  return "#!/bin/sh\n"
         "set -- $(cut -d ' ' -f 6 /proc/$$/stat)\n"
         "marker=\"$(dirname \"$0\")/../../started\"\n"
         "echo \"" + name + " $$ $1\" > \"$marker.part\" && mv \"$marker.part\" \"$marker\"\n";
}

struct Outcome {
  // out and err are read from the files the spawned updater wrote its standard output and error
  // to.
  int exit_code = -1;  // -1: still running at the safety limit, then killed
  std::string out;
  std::string err;
};

class UpdateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The updater compares its own path, which the kernel gives resolved, with /proc's.
    base_ = fs::canonical(scratch_.path());
    root_ = base_ / "campus";
    cache_ = base_ / "cache";
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "skin");
    fs::create_directories(root_ / "config");
    fs::create_directories(cache_ / "zel");
    // owner_all is mode 0700. The loop in EveryPackageThatMayNotBeInstalledChangesNothing
    // recreates the folder with the same mode for each case.
    fs::permissions(cache_ / "zel", fs::perms::owner_all);
    // UPDATE_PROGRAM is the built updater, copied in so it runs from inside the scratch
    // installation.
    fs::copy_file(UPDATE_PROGRAM, root_ / "bin/update");
    Put("bin/zel", ClientScript("old"), 0755);
    Put("bin/netprobe", "#!/bin/sh\necho old netprobe\n", 0755);
    Put("skin/frame.xml", "<Window old/>", 0644);
    Put("config/config.xml", "<config uid=\"7\"/>", 0600);
  }

  // Sets the mode explicitly after writing, so the mode in the snapshot text ("file 0755 ...") is
  // fixed and does not depend on the umask.
  void Put(const std::string& path, const std::string& content, int mode) {
    scratch_.Write("campus/" + path, content);
    fs::permissions(root_ / path, static_cast<fs::perms>(mode));
  }

  // The files with a manifest of `version`, signed with the demo key.
  void PutPackage(std::vector<std::pair<std::string, std::string>> files, const std::string& version = kOffered) {
    // The manifest entry is added last. Its version is what the updater checks against the offered
    // kOffered and the installed 1.0.0.0.
    files.emplace_back("zel-package.ini", ManifestOf(version));
    // Writes the zip and its ".sig" beside it, signed with the demo key because no key is given.
    PutSignedPackage(package(), MakeZip(files));
  }
  fs::path package() const { return cache_ / "zel/zel.zip"; }
  fs::path signature() const { return cache_ / "zel/zel.zip.sig"; }

  // The installation without what a run adds by itself: its log.
  Tree Installed() const { return Snapshot(root_, {"bin/logs"}); }

  // Returns as soon as the process exists, so a test can inspect the installation while the
  // updater runs. Finish collects the result.
  pid_t Start(const std::vector<std::string>& arguments) {
    const std::string program = (root_ / "bin/update").string();
    const std::string out = (base_ / "out.txt").string();
    const std::string err = (base_ / "err.txt").string();
    // The client starts the updater from its own folder.
    const pid_t pid = testing_support::SpawnWithOutput(
        {program, arguments, out, err, {"XDG_CACHE_HOME=" + cache_.string()}, (root_ / "bin").string()});
    // A negative pid means the spawn failed; throwing ends the test rather than waiting on a
    // process that does not exist.
    if (pid < 0) throw std::runtime_error("cannot start update");
    return pid;
  }

  Outcome Finish(pid_t pid) {
    Outcome outcome;
    // A pidfd polls readable when the process ends, so the wait ends on the exit itself rather
    // than on a sleep loop.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{fd, POLLIN, 0};
    // poll returns 1 only when the process ended in time. On timeout the process is killed,
    // WIFEXITED is false, and exit_code stays -1.
    if (poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kSafety).count())) != 1) kill(pid, SIGKILL);
    close(fd);
    int status = 0;
    // Reaps the process in both cases. The output files are read only afterwards, so they are
    // complete.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    outcome.out = ReadFile(base_ / "out.txt");
    outcome.err = ReadFile(base_ / "err.txt");
    return outcome;
  }

  // The default arguments are the call a client makes after the server offered kOffered.
  Outcome Run(const std::vector<std::string>& arguments = {"--version", kOffered}) { return Finish(Start(arguments)); }

  // Waits until `ready` holds, looking again every 10 ms; the limit is a safety net.
  template <typename Ready>
  bool WaitUntil(Ready ready) {
    // A deadline on the monotonic clock, so a change of wall-clock time cannot shorten or stretch
    // the safety limit.
    const auto give_up = std::chrono::steady_clock::now() + kSafety;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // What the started client recorded: "<name> <pid> <session>"; empty when none started.
  std::string StartedClient() {
    // base_/started is where ClientScript writes its line. The updater may exit before the client
    // it started has written, so this waits rather than checking once.
    const fs::path marker = base_ / "started";
    if (!WaitUntil([&] { return fs::exists(marker); })) return "";
    std::string text = ReadFile(marker);
    // Drops the newline that echo adds, so the text can be compared word by word.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::string Log() const {
    std::string text;
    std::error_code error;
    // The error_code overload yields an empty log when bin/logs does not exist, instead of
    // throwing. Files are joined in directory order, which is unspecified, so tests only search
    // for substrings.
    for (const auto& entry : fs::directory_iterator(root_ / "bin/logs", error)) text += ReadFile(entry.path());
    return text;
  }

  ScratchDir scratch_;
  fs::path base_;
  fs::path root_;
  fs::path cache_;
};

// The client was started as a process of its own session: the recorded id is also the session's.
MATCHER_P(StartedAs, name, "") {
  std::istringstream words(arg);
  std::string started;
  long pid = 0;
  long session = -1;
  // A missing third word leaves session at -1. That never equals a positive pid, so the match
  // fails.
  words >> started >> pid >> session;
  *result_listener << "recorded \"" << arg << "\"";
  // pid == session means the client is the leader of a new session, started apart from the
  // updater's own session.
  return started == name && pid > 0 && pid == session;
}

TEST_F(UpdateProgram, APackageReplacesTheFilesAndTheNewClientIsStarted) {
  PutPackage({{"bin/zel", ClientScript("new")},
              {"bin/netprobe", "#!/bin/sh\necho new netprobe\n"},
              {"skin/frame.xml", "<Window new/>"},
              {"skin/img/logo.png", "new logo"}});
  // The expectation starts from the current tree and overrides only what the package brings, so
  // config/config.xml and every other file must stay exactly as they were.
  Tree expected = Installed();
  expected["bin/zel"] = "file 0755 " + ClientScript("new");
  expected["bin/netprobe"] = "file 0755 #!/bin/sh\necho new netprobe\n";
  expected["skin/frame.xml"] = "file 0644 <Window new/>";
  // New folders and files are expected with modes 0755 and 0644, although the zip entries carry no
  // modes.
  expected["skin/img"] = "folder 0755";
  expected["skin/img/logo.png"] = "file 0644 new logo";

  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(Installed(), expected);
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_FALSE(fs::exists(signature()));
  EXPECT_EQ(ReadFile(package().string() + ".installed"), "1.1.0.0\n") << "noted, so it is not installed again";
  const std::string started = StartedClient();
  EXPECT_THAT(started, StartedAs("new"));
  const std::string log = Log();
  for (const char* line : {"[I]", "replaced bin/zel", "replaced bin/netprobe", "replaced skin/frame.xml",
                           "added skin/img/logo.png", "installed 4 files of version 1.1.0.0"}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  EXPECT_THAT(log, HasSubstr("started " + (root_ / "bin/zel").string() + " as process " +
                             started.substr(started.find(' ') + 1, started.rfind(' ') - started.find(' ') - 1)));
  EXPECT_THAT(log, Not(HasSubstr("[E]")));
  EXPECT_THAT(log, Not(HasSubstr("[W]")));
}

// A campus that signs with a key of its own names it in deploy.ini; the build's key still counts.
TEST_F(UpdateProgram, APackageSignedWithTheKeyDeployIniNamesIsInstalled) {
  const sign::KeyPair campus = sign::MakeKey();
  PutPackage({{"bin/zel", ClientScript("new")}});
  const std::string zip = ReadFile(package());
  // Replaces the demo signature with one over the same zip bytes made with the campus key.
  PutSignedPackage(package(), zip, campus.private_pem);
  Outcome refused = Run();
  EXPECT_EQ(refused.exit_code, 1) << "not yet named";
  EXPECT_THAT(Log(), HasSubstr("its signature does not verify"));
  EXPECT_THAT(StartedClient(), StartedAs("old"));  // before its mark goes, or it could come late
  // Removes the old client's mark, so the next StartedClient waits for the client of the second
  // run.
  fs::remove(base_ / "started");

  // Names the campus public key in hex. The second run must then accept the same package
  // unchanged.
  Put("bin/deploy.ini", "update_key = " + sign::HexOf(campus.public_key) + "\n", 0644);
  Outcome installed = Run();
  EXPECT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_THAT(StartedClient(), StartedAs("new"));
}

TEST_F(UpdateProgram, ATruncatedPackageChangesNothingAndTheClientStillStarts) {
  PutPackage({{"bin/zel", ClientScript("new")}, {"skin/frame.xml", "<Window new/>"}});
  const std::string whole = ReadFile(package());
  // Keeps the first half of the signed zip, so the signature over the whole file no longer
  // matches.
  scratch_.Write("cache/zel/zel.zip", whole.substr(0, whole.size() / 2));
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  // Kept for a look at what arrived; the next download replaces it.
  EXPECT_EQ(ReadFile(package()), whole.substr(0, whole.size() / 2));
  EXPECT_THAT(Log(), HasSubstr("[E]"));
  EXPECT_THAT(Log(), HasSubstr("cannot be installed: its signature does not verify"));
}

TEST_F(UpdateProgram, AnEntryThatStepsOutOfTheInstallationIsRefused) {
  // The package is signed and so passes the signature check; the refusal must come from the entry
  // check.
  PutPackage({{"bin/zel", ClientScript("new")}, {"bin/../../escaped.txt", "outside"}});
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  // root_/bin/../../escaped.txt would be base_/escaped.txt, outside the installation.
  EXPECT_FALSE(fs::exists(base_ / "escaped.txt"));
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  EXPECT_THAT(Log(), HasSubstr("\"bin/../../escaped.txt\" is refused: a \"..\" part"));
}

// Each attack on the update path, as the updater meets it: nothing changes, the old client
// starts again, one E line says why. The package stays for a look.
TEST_F(UpdateProgram, EveryPackageThatMayNotBeInstalledChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* reason;
  };
  const std::vector<std::pair<std::string, std::string>> files{{"bin/zel", ClientScript("new")}};
  const Case cases[] = {
      {"another key",
       [&] {
         PutPackage(files);
         // Signs the valid package again with a freshly made key that neither the build nor
         // deploy.ini names.
         PutSignedPackage(package(), ReadFile(package()), sign::MakeKey().private_pem);
       },
       "its signature does not verify"},
      {"a tampered byte",
       [&] {
         PutPackage(files);
         std::string bytes = ReadFile(package());
         // Flips the lowest bit of the middle byte after signing, so the signature no longer
         // matches the bytes.
         bytes[bytes.size() / 2] ^= 0x01;
         scratch_.Write("cache/zel/zel.zip", bytes);
       },
       "its signature does not verify"},
      {"no signature", [&] { PutPackage(files), fs::remove(signature()); }, "its signature: it is missing"},
      {"an empty package", [&] { PutPackage(files), scratch_.Write("cache/zel/zel.zip", ""); }, "it is empty"},
      {"a downgrade", [&] { PutPackage(files, "0.9"); }, "its version 0.9.0.0 is not newer than the installed 1.0.0.0"},
      {"not the offered version", [&] { PutPackage(files, "1.2"); }, "its version 1.2.0.0 is not the offered 1.1.0.0"},
      {"deploy.ini", [&] { PutPackage({{"bin/zel", ClientScript("new")}, {"bin/deploy.ini", "web_host = 198.51.100.7\n"}}); },
       "entry \"bin/deploy.ini\" is refused"},
      {"config", [&] { PutPackage({{"bin/zel", ClientScript("new")}, {"config/config.xml", "<config uid=\"8\"/>"}}); },
       "entry \"config/config.xml\" is refused"},
  };
  // Put before `before` is taken, so the installed deploy.ini is part of the tree that every case
  // must leave untouched.
  Put("bin/deploy.ini", "web_host = 127.0.0.1\n", 0644);
  const Tree before = Installed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing: the marker, the logs and the cache folder are removed, and
    // the folder is recreated as in SetUp, so no case can pass on another's leftovers.
    fs::remove_all(base_ / "started");
    fs::remove_all(root_ / "bin/logs");
    fs::remove_all(cache_ / "zel");
    fs::create_directories(cache_ / "zel");
    fs::permissions(cache_ / "zel", fs::perms::owner_all);
    c.prepare();
    // Read after prepare, so the check that follows proves the updater left the refused package
    // byte for byte.
    const std::string arrived = ReadFile(package());
    Outcome outcome = Run();
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(Installed(), before);
    EXPECT_THAT(StartedClient(), StartedAs("old"));
    EXPECT_EQ(ReadFile(package()), arrived);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("[E]"));
    // The whole sentence is checked, including the package's path and the reason each case
    // expects.
    EXPECT_THAT(log, HasSubstr("update: the package " + package().string() + " cannot be installed: " + c.reason));
    EXPECT_THAT(log, HasSubstr("; nothing was changed"));
    EXPECT_THAT(log, Not(HasSubstr("replaced"))) << log;
    EXPECT_FALSE(fs::exists(package().string() + ".installed"));
  }
}

TEST_F(UpdateProgram, AFailureHalfWayPutsTheOldFilesBack) {
  // Puts a non-empty folder where the package has a file. Installing fails at the third entry,
  // after bin/zel and bin/netprobe were already replaced in zip order.
  fs::remove(root_ / "skin/frame.xml");
  fs::create_directories(root_ / "skin/frame.xml/in-the-way");
  PutPackage({{"bin/zel", ClientScript("new")}, {"bin/netprobe", "new netprobe"}, {"skin/frame.xml", "<Window new/>"}});
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  // The tree matches the one from before the run: both replaced files are back, and the folder in
  // the way remains.
  EXPECT_EQ(Installed(), before);
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  EXPECT_TRUE(fs::exists(package()));
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("put back the old bin/zel"));
  EXPECT_THAT(log, HasSubstr("put back the old bin/netprobe"));
  EXPECT_THAT(log, HasSubstr("skin/frame.xml is a folder where the package has a file"));
}

TEST_F(UpdateProgram, WithoutAPackageTheClientIsStartedAgain) {
  const Tree before = Installed();
  Outcome outcome = Run();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  EXPECT_THAT(StartedClient(), StartedAs("old"));
  EXPECT_THAT(Log(), HasSubstr("there is no package at " + package().string()));
}

TEST_F(UpdateProgram, WaitsForTheProcessItIsGiven) {
  PutPackage({{"bin/zel", ClientScript("new")}});
  std::error_code error;
  // A process the updater is told to wait for, which lives until Stop ends it.
  util::ChildProcess client = util::ChildProcess::Spawn("/bin/sleep", {"1000"}, error);
  ASSERT_FALSE(error);
  const Tree before = Installed();
  const pid_t update = Start({"--version", kOffered, "--wait-pid", std::to_string(client.pid())});
  const std::string waiting = "waiting for process " + std::to_string(client.pid()) + " to end";
  // Waits for the log line, so the checks that follow run while the updater is known to be
  // waiting.
  ASSERT_TRUE(WaitUntil([&] { return Log().find(waiting) != std::string::npos; })) << Log();
  EXPECT_EQ(Installed(), before);
  // No marker yet: the updater starts no client while the process it waits for lives.
  EXPECT_FALSE(fs::exists(base_ / "started"));
  client.Stop();
  Outcome outcome = Finish(update);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_THAT(StartedClient(), StartedAs("new"));
}

TEST_F(UpdateProgram, WaitsForTheClientOfItsInstallationWithoutBeingTold) {
  // A real program at bin/zel, so that /proc names it; the package brings the stand-in.
  fs::remove(root_ / "bin/zel");
  // A real binary at bin/zel, so the running process's executable path is root_/bin/zel and the
  // updater can find it without --wait-pid.
  fs::copy_file("/bin/sleep", root_ / "bin/zel");
  PutPackage({{"bin/zel", ClientScript("new")}});
  std::error_code error;
  util::ChildProcess client = util::ChildProcess::Spawn((root_ / "bin/zel").string(), {"1000"}, error);
  ASSERT_FALSE(error);
  const Tree before = Installed();
  const pid_t update = Start({"--version", kOffered});
  const std::string waiting =
      "waiting for process " + std::to_string(client.pid()) + " (" + (root_ / "bin/zel").string() + ") to end";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(waiting) != std::string::npos; })) << Log();
  EXPECT_EQ(Installed(), before);
  client.Stop();
  Outcome outcome = Finish(update);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_THAT(StartedClient(), StartedAs("new"));
}

TEST_F(UpdateProgram, AnotherUpdateRunningLeavesEverythingToIt) {
  PutPackage({{"bin/zel", ClientScript("new")}});
  // An exclusive flock on the bin folder, held by the test for the whole run. O_CLOEXEC keeps this
  // descriptor out of the spawned updater.
  const int held = open((root_ / "bin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Tree before = Installed();
  Outcome outcome = Run();
  close(held);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Installed(), before);
  // The package stays, for the update that holds the lock.
  EXPECT_TRUE(fs::exists(package()));
  EXPECT_THAT(Log(), HasSubstr("another update of " + root_.string() + " is running"));
}

TEST_F(UpdateProgram, AWrongCommandLineDoesNothing) {
  PutPackage({{"bin/zel", ClientScript("new")}});
  const Tree before = Installed();
  // Each malformed line must exit 2 with the usage text on standard error. The cases are a
  // --wait-pid without a value, with a non-number, with zero or with trailing characters; an
  // unknown option; a missing or empty version; and no version at all.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--version", "1.1", "--wait-pid"},
           {"--version", "1.1", "--wait-pid", "abc"},
           {"--version", "1.1", "--wait-pid", "0"},
           {"--version", "1.1", "--wait-pid", "12x"},
           {"--version", "1.1", "--now"},
           {"--version"},
           {"--version", ""},
           {"--wait-pid", "12"},  // installing needs the version that was offered
           {}}) {
    Outcome outcome = Run(arguments);
    // The last argument identifies the failing case in the message; "(none)" stands for an empty
    // command line.
    const std::string shown = arguments.empty() ? "(none)" : arguments.back();
    EXPECT_EQ(outcome.exit_code, 2) << shown;
    EXPECT_THAT(outcome.err, HasSubstr("usage: update --version X [--wait-pid PID]")) << shown;
  }
  // --help prints the usage on standard output and exits 0 instead of 2.
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: update --version X [--wait-pid PID]"));
  EXPECT_EQ(Installed(), before);
  // None of these runs changed a file or used up the package.
  EXPECT_TRUE(fs::exists(package()));
}

}  // namespace
