/*
 * Checks Storage against a database in a scratch folder: registration maps a hardware address to a
 * uid drawn from an injected source, skipping reserved and taken uids; uninstall marks are set and
 * cleared by re-registering; uploads, verdicts and user actions are stored and read back.
 * Reopening the same path keeps all of it, and unusable paths fail with a StorageError that names
 * the path.
 */
#include "refserver/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "support/scratch_dir.h"

namespace refserver {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ScratchDir;

// Hands out the given uids in order.
Storage::UidSource Uids(std::vector<std::string> uids) {
  // The counter sits behind a shared_ptr, so every copy of the returned function advances one
  // position; once the list is used up, it yields empty strings.
  auto next = std::make_shared<std::size_t>(0);
  return [uids, next] { return *next < uids.size() ? uids[(*next)++] : std::string(); };
}

std::vector<std::string> UidsOf(const std::vector<Registration>& registrations) {
  std::vector<std::string> uids;
  for (const Registration& r : registrations) uids.push_back(r.uid);
  return uids;
}

TEST(Storage, AHardwareAddressKeepsItsUid) {
  ScratchDir dir;
  Storage storage((dir.path() / "db").string());
  // Only the first uid is taken; BBBB2222 stays free and later goes to a different address.
  const Registration first = storage.Register("52-54-00-12-34-56", 1000, Uids({"AAAA1111", "BBBB2222"}));
  EXPECT_EQ(first.uid, "AAAA1111");
  EXPECT_EQ(first.registered_at, 1000);
  const Registration again = storage.Register("52-54-00-12-34-56", 5000, Uids({"CCCC3333"}));
  EXPECT_EQ(again.uid, "AAAA1111");
  EXPECT_EQ(again.registered_at, 1000);  // the age counts from the first registration
  EXPECT_EQ(storage.Register("52-54-00-AB-CD-EF", 6000, Uids({"BBBB2222"})).uid, "BBBB2222");
}

TEST(Storage, AnEmptyAddressIsANewClientEachTime) {
  ScratchDir dir;
  Storage storage((dir.path() / "db").string());
  // An empty address is never matched to an earlier registration.
  storage.Register("52-54-00-12-34-56", 1, Uids({"TAKEN001"}));
  // An empty address names no machine: each such registration is a new client.
  EXPECT_EQ(storage.Register("", 2, Uids({"NOADDR01"})).uid, "NOADDR01");
  EXPECT_EQ(storage.Register("", 3, Uids({"NOADDR02"})).uid, "NOADDR02");
  EXPECT_THAT(UidsOf(storage.AllRegistrations()), ElementsAre("TAKEN001", "NOADDR01", "NOADDR02"));
  EXPECT_EQ(storage.FindRegistration("NOADDR01")->hardware_address, "");
}

TEST(Storage, ReservedAndTakenUidsAreSkipped) {
  ScratchDir dir;
  Storage storage((dir.path() / "db").string());
  storage.Register("52-54-00-12-34-56", 1, Uids({"TAKEN001"}));
  // Trace: the reserved uid, the taken one and the empty one are each skipped, and FRESH001 is
  // used.
  EXPECT_EQ(storage.Register("52-54-00-00-00-01", 2, Uids({kReservedUid, "TAKEN001", "", "FRESH001"})).uid, "FRESH001");
  // With only a taken uid to offer, Register throws, and nothing is stored: the list still holds
  // two.
  EXPECT_THROW(storage.Register("52-54-00-00-00-02", 3, Uids({"TAKEN001"})), StorageError);
  EXPECT_THAT(UidsOf(storage.AllRegistrations()), ElementsAre("TAKEN001", "FRESH001"));
}

TEST(Storage, RandomUidsAreEightPlainCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uid = RandomUid();
    EXPECT_EQ(uid.size(), 8u);
    // The alphabet leaves out I, O, 0 and 1.
    EXPECT_EQ(uid.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << uid;
    seen.insert(uid);
  }
  // Over 195 distinct uids from 200 draws.
  EXPECT_GT(seen.size(), 195u);
}

TEST(Storage, UninstallAndReinstall) {
  ScratchDir dir;
  Storage storage((dir.path() / "db").string());
  storage.Register("52-54-00-12-34-56", 1, Uids({"AAAA1111"}));
  EXPECT_TRUE(storage.MarkUninstalled("AAAA1111", 50));
  // An unknown uid is reported with false.
  EXPECT_FALSE(storage.MarkUninstalled("NOSUCH01", 50));
  EXPECT_EQ(storage.FindRegistration("AAAA1111")->uninstalled_at, 50);
  // Registering the same address again keeps the uid and clears the uninstall mark.
  const Registration back = storage.Register("52-54-00-12-34-56", 60, Uids({"OTHER001"}));
  EXPECT_EQ(back.uid, "AAAA1111");
  EXPECT_EQ(back.uninstalled_at, std::nullopt);
  EXPECT_EQ(storage.FindRegistration("AAAA1111")->uninstalled_at, std::nullopt);
}

TEST(Storage, UploadsByTestAndGroupOldestFirst) {
  ScratchDir dir;
  Storage storage((dir.path() / "db").string());
  // The returned id is the one that Uploads reports later, and later uploads get larger ids.
  const std::int64_t a = storage.AddUpload({0, "U1", "T1", "ping", "ping", "11", "status=ok\nx=1", 10});
  storage.AddUpload({0, "U1", "T1", "dns", "dns", "31", "status=ok", 11});
  storage.AddUpload({0, "U1", "T2", "ping", "ping", "11", "other test", 12});
  // The explicit length keeps the embedded NUL and the 0xFF byte.
  const std::int64_t b = storage.AddUpload({0, "U1", "T1", "ping", "ping", "12", std::string("raw\0bytes\xff", 10), 13});
  EXPECT_LT(a, b);
  // The dns upload and the one for T2 are left out; the two that match come oldest first.
  const std::vector<StoredUpload> uploads = storage.Uploads("T1", "ping");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].id, a);
  EXPECT_EQ(uploads[0].tid, "11");
  EXPECT_EQ(uploads[0].result, "status=ok\nx=1");
  EXPECT_EQ(uploads[1].result, std::string("raw\0bytes\xff", 10));  // as uploaded, byte for byte
  EXPECT_EQ(uploads[1].received_at, 13);
  EXPECT_TRUE(storage.Uploads("T3", "ping").empty());
}

TEST(Storage, EverythingSurvivesReopening) {
  ScratchDir dir;
  const std::string path = (dir.path() / "db").string();
  {
    Storage storage(path);
    storage.Register("52-54-00-12-34-56", 100, Uids({"AAAA1111"}));
    storage.UpdateAccount("AAAA1111", "200M", "20231234");
    storage.AddUpload({0, "AAAA1111", "T1", "ping", "ping", "11", "status=ok", 101});
    storage.SaveVerdict({"T1", "ping", "AAAA1111", "download_simple", 40, "first", 102});
    // Same test, group, uid and type as the call above, so this verdict replaces that one.
    storage.SaveVerdict({"T1", "ping", "AAAA1111", "download_simple", 97, "again", 103});
    storage.AddUserAction({"AAAA1111", "click", "uid=AAAA1111&action=click&&type=hidewindow", 104});
  }
  Storage storage(path);
  const std::optional<Registration> registration = storage.FindRegistration("AAAA1111");
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->hardware_address, "52-54-00-12-34-56");
  EXPECT_EQ(registration->registered_at, 100);
  EXPECT_EQ(registration->bandwidth, "200M");
  EXPECT_EQ(registration->account, "20231234");
  // The reopened database still maps the address to its uid, so NEW00001 goes unused.
  EXPECT_EQ(storage.Register("52-54-00-12-34-56", 200, Uids({"NEW00001"})).uid, "AAAA1111");
  ASSERT_EQ(storage.AllUploads().size(), 1u);
  EXPECT_EQ(storage.AllUploads()[0].test_id, "T1");
  const std::vector<StoredVerdict> verdicts = storage.AllVerdicts();
  ASSERT_EQ(verdicts.size(), 1u);  // the later verdict for a test and group replaced the first
  EXPECT_EQ(verdicts[0].qoe, 97);
  EXPECT_EQ(verdicts[0].kpi, "again");
  ASSERT_EQ(storage.AllUserActions().size(), 1u);
  EXPECT_EQ(storage.AllUserActions()[0].query, "uid=AAAA1111&action=click&&type=hidewindow");
  // UpdateAccount gives false for an unknown uid.
  EXPECT_FALSE(storage.UpdateAccount("NOSUCH01", "1M", "x"));
}

TEST(Storage, AFileThatCannotBeADatabaseIsAClearError) {
  ScratchDir dir;
  // The folders on this path are never created, so opening must fail.
  const std::string missing_folder = (dir.path() / "no" / "such" / "db").string();
  try {
    Storage storage(missing_folder);
    FAIL() << "opened " << missing_folder;
  } catch (const StorageError& error) {
    EXPECT_THAT(error.what(), HasSubstr(missing_folder));
  }
  // A 4096-byte text file exists but is refused as not a database.
  const std::string text = dir.Write("notes.txt", std::string(4096, 'x'));
  try {
    Storage storage(text);
    FAIL() << "used " << text;
  } catch (const StorageError& error) {
    EXPECT_THAT(error.what(), HasSubstr(text));
    EXPECT_THAT(error.what(), HasSubstr("not a database"));
  }
}

}  // namespace
}  // namespace refserver
