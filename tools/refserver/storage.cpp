/*
 * Keeps the server's records in SQLite through Database. The constructor applies a schema that can
 * run again on an existing file, and each method prepares, binds and runs its own statement, so
 * its write is finished by the time the method returns. Reads share column lists and row readers
 * that must stay in step with each other. Register combines lookup and insert: a known hardware
 * address gets its stored uid back; otherwise a new uid from the given source is inserted.
 */
#include "refserver/storage.h"

#include <random>

namespace refserver {
namespace {

// Every CREATE uses IF NOT EXISTS, so opening an existing file keeps its data. An address-less
// registration stores NULL, which the UNIQUE column lets repeat, where an empty string could
// appear only once.
constexpr const char* kSchema = R"(
  PRAGMA journal_mode = WAL;
  PRAGMA synchronous = NORMAL;
  CREATE TABLE IF NOT EXISTS registrations (
    uid TEXT PRIMARY KEY,
    hardware_address TEXT UNIQUE,
    registered_at INTEGER NOT NULL,
    account TEXT NOT NULL DEFAULT '',
    bandwidth TEXT NOT NULL DEFAULT '',
    uninstalled_at INTEGER);
  CREATE TABLE IF NOT EXISTS uploads (
    id INTEGER PRIMARY KEY,
    uid TEXT NOT NULL,
    test_id TEXT NOT NULL,
    gid TEXT NOT NULL,
    type TEXT NOT NULL,
    tid TEXT NOT NULL,
    result TEXT NOT NULL,
    received_at INTEGER NOT NULL);
  CREATE INDEX IF NOT EXISTS uploads_of_group ON uploads (test_id, gid);
  CREATE TABLE IF NOT EXISTS verdicts (
    test_id TEXT NOT NULL,
    gid TEXT NOT NULL,
    uid TEXT NOT NULL,
    list_type TEXT NOT NULL,
    qoe INTEGER NOT NULL,
    kpi TEXT NOT NULL,
    decided_at INTEGER NOT NULL,
    PRIMARY KEY (test_id, gid));
  CREATE TABLE IF NOT EXISTS user_actions (
    id INTEGER PRIMARY KEY,
    uid TEXT NOT NULL,
    action TEXT NOT NULL,
    query TEXT NOT NULL,
    received_at INTEGER NOT NULL);
)";

// The trailing space lets callers append WHERE or ORDER BY directly, and ifnull turns a stored
// NULL address back into an empty string. The column order is the index order ReadRegistration
// reads.
constexpr const char* kRegistrationColumns =
    "SELECT uid, ifnull(hardware_address, ''), registered_at, account, bandwidth, uninstalled_at FROM registrations ";

Registration ReadRegistration(const Statement& row) {
  Registration registration{row.Text(0), row.Text(1), row.Integer(2), row.Text(3), row.Text(4), std::nullopt};
  // uninstalled_at stays nullopt for a NULL column, which is how an installed client is told
  // apart.
  if (!row.IsNull(5)) registration.uninstalled_at = row.Integer(5);
  return registration;
}

constexpr const char* kUploadColumns = "SELECT id, uid, test_id, gid, type, tid, result, received_at FROM uploads ";

StoredUpload ReadUpload(const Statement& row) {
  return {row.Integer(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4), row.Text(5), row.Text(6), row.Integer(7)};
}

}  // namespace

std::string RandomUid() {
  static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device source;
  // sizeof counts the terminating NUL, so the last index is sizeof - 2: 32 characters give indices
  // 0 to 31, and eight picks give 32^8 possible uids.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string uid;
  for (int i = 0; i < 8; ++i) uid += kLetters[pick(source)];
  return uid;
}

Storage::Storage(const std::string& path) : db_(path) {
  try {
    db_.Execute(kSchema);
  } catch (const StorageError& error) {
    throw StorageError("cannot use " + path + " as the database: " + error.what());
  }
}

std::optional<Registration> Storage::FindBy(const char* column, const std::string& value) {
  // column is spliced into the SQL and comes only from this file's fixed names; the value is bound
  // as a parameter.
  Statement query = db_.Prepare(std::string(kRegistrationColumns) + "WHERE " + column + " = ?1");
  query.Bind(1, value);
  if (!query.Step()) return std::nullopt;
  return ReadRegistration(query);
}

Registration Storage::Register(const std::string& hardware_address, std::int64_t now, const UidSource& new_uid) {
  if (!hardware_address.empty()) {
    if (std::optional<Registration> known = FindBy("hardware_address", hardware_address)) {
      // A returning client that was marked uninstalled counts as installed again, both in the row
      // and in the returned copy.
      if (known->uninstalled_at) {
        db_.Prepare("UPDATE registrations SET uninstalled_at = NULL WHERE uid = ?1").Bind(1, known->uid).Run();
        known->uninstalled_at.reset();
      }
      return *known;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string uid = new_uid();
    // An empty uid, the reserved one or one already taken is skipped; after 100 such draws the
    // call throws instead of looping on.
    if (uid.empty() || uid == kReservedUid || FindBy("uid", uid)) continue;
    Statement insert = db_.Prepare("INSERT INTO registrations (uid, hardware_address, registered_at) VALUES (?1, ?2, ?3)");
    insert.Bind(1, uid).Bind(3, now);
    // NULL rather than an empty string, so address-less clients do not clash on the UNIQUE column.
    if (hardware_address.empty()) {
      insert.BindNull(2);
    } else {
      insert.Bind(2, hardware_address);
    }
    insert.Run();
    // Built from the inserted values, not read back; account and bandwidth start empty, as the
    // schema defaults do.
    return {uid, hardware_address, now, "", "", std::nullopt};
  }
  throw StorageError("no free uid after 100 attempts");
}

std::optional<Registration> Storage::FindRegistration(const std::string& uid) { return FindBy("uid", uid); }

bool Storage::MarkUninstalled(const std::string& uid, std::int64_t now) {
  db_.Prepare("UPDATE registrations SET uninstalled_at = ?2 WHERE uid = ?1").Bind(1, uid).Bind(2, now).Run();
  // Changes counts the rows the last statement changed, so an unknown uid gives false; a uid
  // already marked gets its time overwritten and still gives true.
  return db_.Changes() > 0;
}

bool Storage::UpdateAccount(const std::string& uid, const std::string& bandwidth, const std::string& account) {
  db_.Prepare("UPDATE registrations SET bandwidth = ?2, account = ?3 WHERE uid = ?1")
      .Bind(1, uid)
      .Bind(2, bandwidth)
      .Bind(3, account)
      .Run();
  return db_.Changes() > 0;
}

std::int64_t Storage::AddUpload(const StoredUpload& upload) {
  Statement insert = db_.Prepare(
      "INSERT INTO uploads (uid, test_id, gid, type, tid, result, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "RETURNING id");
  insert.Bind(1, upload.uid).Bind(2, upload.test_id).Bind(3, upload.gid).Bind(4, upload.type);
  insert.Bind(5, upload.tid).Bind(6, upload.result).Bind(7, upload.received_at);
  // The RETURNING row carries the new id, or 0 when no row comes; Run then steps the statement on
  // until SQLite reports it done.
  const std::int64_t id = insert.Step() ? insert.Integer(0) : 0;
  insert.Run();
  return id;
}

std::vector<StoredUpload> Storage::Uploads(const std::string& test_id, const std::string& gid) {
  Statement query = db_.Prepare(std::string(kUploadColumns) + "WHERE test_id = ?1 AND gid = ?2 ORDER BY id");
  query.Bind(1, test_id).Bind(2, gid);
  std::vector<StoredUpload> uploads;
  while (query.Step()) uploads.push_back(ReadUpload(query));
  return uploads;
}

void Storage::SaveVerdict(const StoredVerdict& verdict) {
  Statement insert = db_.Prepare(
      "INSERT OR REPLACE INTO verdicts (test_id, gid, uid, list_type, qoe, kpi, decided_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  insert.Bind(1, verdict.test_id).Bind(2, verdict.gid).Bind(3, verdict.uid).Bind(4, verdict.list_type);
  // qoe is widened to int64 so the integer Bind overload is chosen.
  insert.Bind(5, std::int64_t{verdict.qoe}).Bind(6, verdict.kpi).Bind(7, verdict.decided_at);
  insert.Run();
}

void Storage::AddUserAction(const StoredAction& action) {
  db_.Prepare("INSERT INTO user_actions (uid, action, query, received_at) VALUES (?1, ?2, ?3, ?4)")
      .Bind(1, action.uid)
      .Bind(2, action.action)
      .Bind(3, action.query)
      .Bind(4, action.received_at)
      .Run();
}

std::vector<Registration> Storage::AllRegistrations() {
  // rowid breaks ties between registrations made in the same second, in insertion order.
  Statement query = db_.Prepare(std::string(kRegistrationColumns) + "ORDER BY registered_at, rowid");
  std::vector<Registration> all;
  while (query.Step()) all.push_back(ReadRegistration(query));
  return all;
}

std::vector<StoredUpload> Storage::AllUploads() {
  Statement query = db_.Prepare(std::string(kUploadColumns) + "ORDER BY id");
  std::vector<StoredUpload> all;
  while (query.Step()) all.push_back(ReadUpload(query));
  return all;
}

std::vector<StoredVerdict> Storage::AllVerdicts() {
  Statement query =
      db_.Prepare("SELECT test_id, gid, uid, list_type, qoe, kpi, decided_at FROM verdicts ORDER BY decided_at, rowid");
  std::vector<StoredVerdict> all;
  while (query.Step()) {
    all.push_back({query.Text(0), query.Text(1), query.Text(2), query.Text(3), static_cast<int>(query.Integer(4)),
                   query.Text(5), query.Integer(6)});
  }
  return all;
}

std::vector<StoredAction> Storage::AllUserActions() {
  Statement query = db_.Prepare("SELECT uid, action, query, received_at FROM user_actions ORDER BY id");
  std::vector<StoredAction> all;
  while (query.Step()) all.push_back({query.Text(0), query.Text(1), query.Text(2), query.Integer(3)});
  return all;
}

}  // namespace refserver
