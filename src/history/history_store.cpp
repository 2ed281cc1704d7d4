/*
 * Keeps the client's test history in one SQLite file and reads it back. Open creates or checks the
 * file, moves a damaged one aside and starts a fresh one, then turns on WAL and creates the
 * tables; OpenReadOnly attaches to an existing file without writing to it. A segment test is one
 * row; a trace or run is a parent row plus child rows numbered by position, written in one
 * transaction and rebuilt on reading from a left join ordered by parent. The local Statement
 * wrapper carries the first SQLite failure through a chain of binds and steps, so each method
 * checks once and turns it into a Status string.
 */
#include "history/history_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>

#include "util/private_folder.h"

namespace history {
namespace {

// How long a connection keeps retrying a locked database before SQLite reports it busy; Connect
// hands it to sqlite3_busy_timeout.
constexpr int kBusyWaitMs = 5000;
// Placed between kStoreFileName and the unix time to name a damaged copy; DamagedOrder parses
// names by the same prefix, so the two must stay in step.
constexpr char kDamagedInfix[] = ".damaged-";

// Figures as they were told, one table per kind; a trace's hops and a run's groups in the order
// they came.
constexpr const char* kSchema = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS segments (
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  campus_loss INTEGER NOT NULL, campus_delay INTEGER NOT NULL, campus_measured INTEGER NOT NULL,
  carrier_loss INTEGER NOT NULL, carrier_delay INTEGER NOT NULL, carrier_measured INTEGER NOT NULL,
  destination_loss INTEGER NOT NULL, destination_delay INTEGER NOT NULL, destination_measured INTEGER NOT NULL,
  blame TEXT NOT NULL, confidence TEXT NOT NULL,
  host_score INTEGER NOT NULL, wifi_signal INTEGER NOT NULL, cpu_load INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS segments_by_time ON segments(time);
CREATE TABLE IF NOT EXISTS traces (
  id INTEGER PRIMARY KEY, time INTEGER NOT NULL, target TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS traces_by_time ON traces(time);
CREATE TABLE IF NOT EXISTS trace_hops (
  trace INTEGER NOT NULL REFERENCES traces(id), position INTEGER NOT NULL,
  ttl INTEGER NOT NULL, address TEXT NOT NULL, delay_ms INTEGER NOT NULL,
  PRIMARY KEY (trace, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY, time INTEGER NOT NULL, test_id TEXT NOT NULL, type TEXT NOT NULL,
  overall INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS runs_by_time ON runs(time);
CREATE TABLE IF NOT EXISTS run_groups (
  run INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,
  gid TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL,
  PRIMARY KEY (run, position)) WITHOUT ROWID;
PRAGMA user_version = 1;
COMMIT;
)";

// One prepared statement; the first failure sticks, so a chain of binds and steps is checked
// once at its end.
class Statement {
 public:
  // A failed prepare leaves statement_ null and code_ set, so every later Bind and Next does
  // nothing and Result reports the prepare's message.
  Statement(sqlite3* db, const char* sql) : db_(db) { Check(sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr)); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1 in the order of the calls: bound_ is raised before use, so the first
  // Bind fills ?1. Once a failure is recorded, later binds are skipped. 32-bit figures reach this
  // overload by widening.
  Statement& Bind(std::int64_t value) {
    if (code_ == SQLITE_OK) Check(sqlite3_bind_int64(statement_, ++bound_, value));
    return *this;
  }
  Statement& Bind(const std::string& value) {
    if (code_ == SQLITE_OK) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so `value` may go away before the step;
      // passing the size keeps embedded NULs and needs no terminator.
      Check(sqlite3_bind_text(statement_, ++bound_, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    return *this;
  }
  // True while a row is there to read.
  bool Next() {
    // SQLITE_DONE ends the rows with code_ still OK; any other result is recorded, so the caller's
    // loop ends and Result reports it.
    if (code_ != SQLITE_OK) return false;
    const int step = sqlite3_step(statement_);
    if (step == SQLITE_ROW) return true;
    if (step != SQLITE_DONE) Check(step);
    return false;
  }
  // Runs a statement that returns no rows, then readies it for the next binds.
  Status Run(const char* what) {
    // Steps through any rows to DONE or a failure. The reset and clear_bindings let the same
    // statement be bound again from ?1, which InsertChildren relies on for each child; a recorded
    // failure is not cleared.
    while (Next()) {
    }
    Status status = Result(what);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    bound_ = 0;
    return status;
  }
  // Empty error while nothing has failed; otherwise `what`, a colon, then SQLite's message
  // captured at the failure.
  Status Result(const char* what) const { return {code_ == SQLITE_OK ? "" : std::string(what) + ": " + why_}; }
  int code() const { return code_; }

  // The column readers are only meaningful after Next returned true; Int32 narrows by a plain
  // cast.
  std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
  std::int32_t Int32(int column) const { return static_cast<std::int32_t>(Integer(column)); }
  bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The byte count is taken after sqlite3_column_text, so it matches that text and keeps
    // embedded NULs; a NULL column reads as an empty string.
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  // The message is copied at once because sqlite3_errmsg describes the connection's latest call,
  // which the next call would replace.
  void Check(int code) {
    if (code == SQLITE_OK) return;
    code_ = code;
    why_ = sqlite3_errmsg(db_);
  }

  // Not owned: the HistoryStore closes the connection.
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  // The first failure's code; every guarded call stops once it leaves SQLITE_OK.
  int code_ = SQLITE_OK;
  // Index of the last bound parameter; Run sets it back to 0.
  int bound_ = 0;
  std::string why_;
};

Status Execute(sqlite3* db, const char* sql, const char* what) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  Status status{std::string(what) + ": " + (message != nullptr ? message : sqlite3_errmsg(db))};
  sqlite3_free(message);
  return status;
}

// On failure sqlite3_open_v2 may still hand back a connection whose message explains why; without
// one the code's generic text is used, and the handle is closed either way. The busy timeout makes
// a writer and readers wait for each other's locks instead of failing at once.
sqlite3* Connect(const std::string& name, int flags, std::string& why) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyWaitMs);
  return db;
}

// kUnknown means the check could not run for a reason outside the file, so the file must be left
// where it is.
enum class Health { kSound, kDamaged, kUnknown };

// A file SQLite cannot read as a database, or whose pages do not hold together, is damaged; a
// lock or an I/O error says nothing about the file.
Health CheckIntegrity(sqlite3* db, std::string& why) {
  // integrity_check(1) stops at the first problem, so its one row is either "ok" or that problem's
  // text.
  Statement check(db, "PRAGMA integrity_check(1)");
  std::string verdict;
  if (check.Next()) verdict = check.Text(0);
  // A file that is no database fails on its first read with NOTADB rather than giving a row; these
  // two codes are the only ones that blame the file.
  if (check.code() == SQLITE_NOTADB || check.code() == SQLITE_CORRUPT) {
    why = sqlite3_errmsg(db);
    return Health::kDamaged;
  }
  if (check.code() != SQLITE_OK) {
    why = sqlite3_errmsg(db);
    return Health::kUnknown;
  }
  // Any row but "ok", or no row at all, counts as damage.
  if (verdict == "ok") return Health::kSound;
  why = verdict.empty() ? "the integrity check says nothing" : verdict;
  return Health::kDamaged;
}

std::string ErrnoText() { return std::strerror(errno); }

// lstat does not follow links, so a dangling link or any other kind of entry counts as existing.
bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// SQLite would make the file with the umask's mode; the history is the user's alone.
bool CreatePrivately(const std::string& path, std::string& why) {
  // Without O_EXCL an existing file is opened as it is, its mode and contents untouched; only a
  // new file gets 0600, less any umask bits. It is closed at once because SQLite opens the file by
  // path itself.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot create " + path + ": " + ErrnoText();
    return false;
  }
  ::close(fd);
  return true;
}

// The time and the number after it of a damaged copy's name ("history.sqlite.damaged-T" or
// "…-T-N"); empty for any other name, the copies' -wal and -shm among them.
std::optional<std::pair<std::int64_t, int>> DamagedOrder(const std::string& name) {
  // "history.sqlite.damaged-5000" gives (5000, 1) and "…-5000-2" gives (5000, 2), so the first
  // copy of a second sorts before its numbered ones; "…-5000-wal" fails at "wal" and
  // "…-5000-2-wal" at the trailing text, so journals are never counted as copies.
  const std::string prefix = std::string(kStoreFileName) + kDamagedInfix;
  if (!name.starts_with(prefix)) return std::nullopt;
  const char* at = name.data() + prefix.size();
  const char* end = name.data() + name.size();
  std::pair<std::int64_t, int> order{0, 1};
  auto [after_time, time_error] = std::from_chars(at, end, order.first);
  if (time_error != std::errc() || after_time == at) return std::nullopt;
  if (after_time == end) return order;
  if (*after_time != '-') return std::nullopt;
  auto [after_number, number_error] = std::from_chars(after_time + 1, end, order.second);
  if (number_error != std::errc() || after_number != end) return std::nullopt;
  return order;
}

// Only the newest damaged copies stay: a disk that damages every file must not fill up with them.
void RemoveOldDamagedCopies(const std::string& folder) {
  // Tuples sort by time, then number, then name: oldest first.
  std::vector<std::tuple<std::int64_t, int, std::string>> copies;
  std::error_code error;
  // Stepped with an error code: a range-for's step would throw.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (const auto order = DamagedOrder(name)) copies.emplace_back(order->first, order->second, name);
  }
  // With kDamagedKept at 3 and five copies, the loop below removes indexes 0 and 1, the two
  // oldest, since 2 + 3 is not below 5.
  if (copies.size() <= static_cast<std::size_t>(kDamagedKept)) return;
  std::sort(copies.begin(), copies.end());
  for (std::size_t i = 0; i + kDamagedKept < copies.size(); ++i) {
    const std::string path = folder + "/" + std::get<2>(copies[i]);
    // Each copy's journals go with it; a failed unlink is ignored.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
}

// Renames the file with its -wal and -shm: a journal left behind would be played into the new
// database.
bool MoveAside(const std::string& folder, std::int64_t now, std::string& copy, std::string& why) {
  const std::string path = folder + "/" + kStoreFileName;
  const std::string base = path + kDamagedInfix + std::to_string(now);
  copy = base;
  // The first free name wins: damaged-T, then damaged-T-2, -3 and so on, so two damages within one
  // second both survive.
  for (int n = 2; Exists(copy); ++n) copy = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), copy.c_str()) != 0) {
    why = "cannot rename " + path + ": " + ErrnoText();
    return false;
  }
  // The journals are moved only when present and on a best-effort basis: a failed rename here does
  // not undo the main move.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (Exists(path + suffix)) ::rename((path + suffix).c_str(), (copy + suffix).c_str());
  }
  // Runs after the new copy exists, so it counts among the copies kept.
  RemoveOldDamagedCopies(folder);
  return true;
}

Status Prepare(sqlite3* db) {
  {
    Statement mode(db, "PRAGMA journal_mode=WAL");
    const std::string journal = mode.Next() ? mode.Text(0) : "";
    if (Status status = mode.Result("cannot turn on WAL"); !status.ok()) return status;
    if (journal != "wal") return {"cannot turn on WAL: the journal stays in mode " + journal};
  }  // done before the tables' transaction commits
  // One write a few minutes: losing the last one to a power cut is fine, waiting for the disk is not.
  if (Status status = Execute(db, "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=0", "cannot set up"); !status.ok()) {
    return status;
  }
  // Every CREATE is IF NOT EXISTS, so running the schema on an existing file changes nothing;
  // BEGIN IMMEDIATE makes the tables appear together.
  return Execute(db, kSchema, "cannot create the tables");
}

// A path as a SQLite URI: '?', '#' and '%' would end or change it.
std::string UriOf(const std::string& path) {
  // A path "/a?b#c%d" becomes "file:/a%3Fb%23c%25d"; every other byte passes through unchanged.
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri;
}

// A parent's children, each after the parent's id and its position, bound by `bind`.
template <class Child, class Bind>
Status InsertChildren(sqlite3* db, const char* sql, std::int64_t parent, const std::vector<Child>& children, Bind bind,
                      const char* what) {
  // One statement serves every child through Run's reset. Each child gets the parent's id and its
  // vector index, so reading by position restores the order; its own fields follow from ?3. The
  // first failing child stops the loop, and the caller's transaction then also undoes the parent.
  // An empty vector inserts nothing.
  Statement insert(db, sql);
  for (std::size_t i = 0; i < children.size(); ++i) {
    insert.Bind(parent).Bind(static_cast<std::int64_t>(i));
    bind(insert, children[i]);
    if (Status status = insert.Run(what); !status.ok()) return status;
  }
  return {};
}

// Parents joined with their children, the parent's id in column 0: a record per parent, made by
// `make`, its children added in order by `add` (`child_column` is null for a parent without).
template <class Record, class Make, class Add>
Records<Record> ReadWithChildren(sqlite3* db, const char* sql, std::int64_t since, int child_column, Make make, Add add,
                                 const char* what) {
  // The SQL must order rows by parent so that one parent's rows are adjacent: a change in column 0
  // starts a new record, and `current` starts empty so the first row always does. With trace 7
  // holding two hops and trace 8 none, the rows (7,h0), (7,h1), (8,NULL) give two records, the
  // first with two hops; the left join's NULL row still makes trace 8.
  Records<Record> read;
  Statement select(db, sql);
  select.Bind(since);
  std::optional<std::int64_t> current;
  while (select.Next()) {
    if (select.Integer(0) != current) {
      current = select.Integer(0);
      read.records.push_back(make(select));
    }
    if (!select.IsNull(child_column)) add(select, read.records.back());
  }
  // Records read before a failure are returned along with its error.
  read.error = select.Result(what).error;
  return read;
}

}  // namespace

// The loop runs at most twice: after a damaged file is moved aside, the second pass creates a
// fresh one, and if that too is not sound `moved` ends it with an error instead of moving again.
HistoryStore::Opened HistoryStore::Open(const std::string& folder, std::int64_t now) {
  Opened opened;
  if (const std::error_code error = util::EnsurePrivateFolder(folder)) {
    opened.error = "cannot make the history folder " + folder + ": " + error.message();
    return opened;
  }
  const std::string path = folder + "/" + kStoreFileName;
  for (bool moved = false;; moved = true) {
    std::string why;
    // Runs on each pass, so the fresh file after a move is also created 0600 before SQLite sees
    // it.
    if (!CreatePrivately(path, why)) {
      opened.error = why;
      return opened;
    }
    // No SQLITE_OPEN_CREATE: CreatePrivately has just made the file, so SQLite never creates it
    // with the umask's mode.
    sqlite3* db = Connect(path, SQLITE_OPEN_READWRITE, why);
    if (db == nullptr) {
      opened.error = "cannot open " + path + ": " + why;
      return opened;
    }
    // The journal stays for the file's life: a reader then never has to make one, and a
    // damaged file's journal is still there to go aside with it.
    int keep = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    // The integrity check reads every page: through SQLite's default 2 MiB of cache, a tray
    // process would keep them resident for good.
    sqlite3_exec(db, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
    const Health health = CheckIntegrity(db, why);
    if (health == Health::kSound) {
      // Owned from here, so a failed Prepare closes the connection through the destructor on
      // return.
      std::unique_ptr<HistoryStore> store(new HistoryStore(db, path));
      if (const Status status = Prepare(db); !status.ok()) {
        opened.error = path + ": " + status.error;
        return opened;
      }
      opened.store = std::move(store);
      return opened;
    }
    // Closed before the rename so that no handle of ours still holds the damaged file.
    sqlite3_close_v2(db);
    if (health == Health::kUnknown || moved) {
      opened.error = "cannot check " + path + ": " + why;
      return opened;
    }
    std::string copy, move_why;
    if (!MoveAside(folder, now, copy, move_why)) {
      opened.error = path + " is damaged (" + why + ") and " + move_why;
      return opened;
    }
    // The warning stays set as the loop goes round, so a later failure returns both the warning
    // and the error.
    opened.warning = "the history " + path + " was damaged (" + why + "): it is kept as " +
                     std::filesystem::path(copy).filename().string() + " and a new one is started";
  }
}

HistoryStore::Opened HistoryStore::OpenReadOnly(const std::string& file) {
  Opened opened;
  struct stat status {};
  // stat follows links, so a link to a regular file is accepted.
  if (::stat(file.c_str(), &status) != 0) {
    opened.error = errno == ENOENT ? "no history at " + file : "cannot read " + file + ": " + ErrnoText();
    return opened;
  }
  if (!S_ISREG(status.st_mode)) {
    opened.error = file + " is not a file";
    return opened;
  }
  // Without a -wal no writer has it open (a writer keeps one for the file's life), and nothing
  // waits in a journal: read as it is, without the -shm a read would otherwise create.
  const bool live = Exists(file + "-wal");
  std::string why;
  // Both forms open read-only; immutable=1 also tells SQLite the file cannot change, so it takes
  // no locks and makes no -shm. Those parameters need a URI, hence UriOf and SQLITE_OPEN_URI.
  sqlite3* db = Connect(UriOf(file) + (live ? "?mode=ro" : "?mode=ro&immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, why);
  if (db == nullptr) {
    opened.error = "cannot open " + file + ": " + why;
    return opened;
  }
  // Owned before the check, so a failed check closes the connection on return.
  std::unique_ptr<HistoryStore> store(new HistoryStore(db, file));
  // A file that is no database fails this read with an error, and any other database lacks some of
  // the five tables, so found falls short of 5.
  Statement tables(db,
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                   "('segments', 'traces', 'trace_hops', 'runs', 'run_groups')");
  const std::int64_t found = tables.Next() ? tables.Integer(0) : 0;
  if (const Status read = tables.Result(("cannot read " + file).c_str()); !read.ok()) {
    opened.error = read.error;
  } else if (found != 5) {
    opened.error = file + " is not a history database";
  } else {
    opened.store = std::move(store);
  }
  return opened;
}

// Each Statement finalizes its own statement, so nothing prepared is left when the connection
// closes.
HistoryStore::~HistoryStore() { sqlite3_close_v2(db_); }

Status HistoryStore::Transaction(const std::function<Status()>& body) {
  // BEGIN IMMEDIATE takes the write lock up front, waiting up to the busy timeout, so the body
  // cannot fail later on a lock upgrade.
  if (Status begun = Execute(db_, "BEGIN IMMEDIATE", "cannot begin"); !begun.ok()) return begun;
  Status status = body();
  if (status.ok()) status = Execute(db_, "COMMIT", "cannot commit");
  // A failed body or commit is rolled back; the rollback's own status is dropped so the first
  // error is the one returned.
  if (!status.ok()) Execute(db_, "ROLLBACK", "cannot roll back");
  return status;
}

// A single INSERT is atomic on its own, so no Transaction. The binds must follow the column list:
// time, then loss, delay and measured (stored as 0 or 1) for campus, carrier and destination, then
// the five remaining fields, fifteen parameters in all.
Status HistoryStore::Append(const SegmentRecord& r) {
  Statement insert(db_,
                   "INSERT INTO segments (time, campus_loss, campus_delay, campus_measured, carrier_loss, "
                   "carrier_delay, carrier_measured, destination_loss, destination_delay, destination_measured, "
                   "blame, confidence, host_score, wifi_signal, cpu_load) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(r.time);
  for (const PointFigures* point : {&r.campus, &r.carrier, &r.destination}) {
    insert.Bind(point->loss).Bind(point->delay).Bind(std::int64_t{point->measured});
  }
  insert.Bind(r.blame).Bind(r.confidence).Bind(r.host_score).Bind(r.wifi_signal).Bind(r.cpu_load);
  return insert.Run("cannot append a segment test");
}

Status HistoryStore::Append(const TraceRecord& r) {
  return Transaction([&]() -> Status {
    Statement trace(db_, "INSERT INTO traces (time, target) VALUES (?, ?)");
    if (Status status = trace.Bind(r.time).Bind(r.target).Run("cannot append a trace"); !status.ok()) return status;
    // sqlite3_last_insert_rowid is read after the trace's insert has run, on this connection
    // within the same transaction, so it is the new trace's id that every hop refers to.
    return InsertChildren(
        db_, "INSERT INTO trace_hops (trace, position, ttl, address, delay_ms) VALUES (?, ?, ?, ?, ?)",
        sqlite3_last_insert_rowid(db_), r.hops,
        [](Statement& insert, const TraceHop& h) { insert.Bind(h.ttl).Bind(h.address).Bind(h.delay_ms); },
        "cannot append a trace's hop");
  });
}

Status HistoryStore::Append(const RunRecord& r) {
  return Transaction([&]() -> Status {
    Statement run(db_, "INSERT INTO runs (time, test_id, type, overall) VALUES (?, ?, ?, ?)");
    if (Status status = run.Bind(r.time).Bind(r.test_id).Bind(r.type).Bind(r.overall).Run("cannot append a run");
        !status.ok()) {
      return status;
    }
    // Same shape as a trace: the new run's id from last_insert_rowid goes on every group, and a
    // failed group undoes the run.
    return InsertChildren(
        db_, "INSERT INTO run_groups (run, position, gid, name, score) VALUES (?, ?, ?, ?, ?)",
        sqlite3_last_insert_rowid(db_), r.groups,
        [](Statement& insert, const GroupScore& g) { insert.Bind(g.gid).Bind(g.name).Bind(g.score); },
        "cannot append a run's group");
  });
}

// Columns are read by position, so the select list must keep this order; ORDER BY time, id keeps
// records of the same second in the order they were appended.
Records<SegmentRecord> HistoryStore::ReadSegments(std::int64_t since) const {
  Records<SegmentRecord> read;
  Statement select(db_,
                   "SELECT time, campus_loss, campus_delay, campus_measured, carrier_loss, carrier_delay, "
                   "carrier_measured, destination_loss, destination_delay, destination_measured, blame, confidence, "
                   "host_score, wifi_signal, cpu_load FROM segments WHERE time >= ? ORDER BY time, id");
  select.Bind(since);
  while (select.Next()) {
    SegmentRecord r;
    r.time = select.Integer(0);
    int column = 1;
    // The three points take columns 1 to 9 in threes, leaving the text columns at 10 and 11.
    for (PointFigures* point : {&r.campus, &r.carrier, &r.destination}) {
      point->loss = select.Int32(column++);
      point->delay = select.Int32(column++);
      point->measured = select.Integer(column++) != 0;
    }
    r.blame = select.Text(10);
    r.confidence = select.Text(11);
    r.host_score = select.Int32(12);
    r.wifi_signal = select.Int32(13);
    r.cpu_load = select.Int32(14);
    read.records.push_back(std::move(r));
  }
  read.error = select.Result("cannot read the segment tests").error;
  return read;
}

Records<TraceRecord> HistoryStore::ReadTraces(std::int64_t since) const {
  return ReadWithChildren<TraceRecord>(
      db_,
      "SELECT t.id, t.time, t.target, h.ttl, h.address, h.delay_ms FROM traces t "
      "LEFT JOIN trace_hops h ON h.trace = t.id WHERE t.time >= ? ORDER BY t.time, t.id, h.position",
      since, 3, [](const Statement& row) { return TraceRecord{row.Integer(1), row.Text(2), {}}; },
      [](const Statement& row, TraceRecord& r) { r.hops.push_back({row.Int32(3), row.Text(4), row.Int32(5)}); },
      "cannot read the traces");
}

Records<RunRecord> HistoryStore::ReadRuns(std::int64_t since) const {
  return ReadWithChildren<RunRecord>(
      db_,
      "SELECT r.id, r.time, r.test_id, r.type, r.overall, g.gid, g.name, g.score FROM runs r "
      "LEFT JOIN run_groups g ON g.run = r.id WHERE r.time >= ? ORDER BY r.time, r.id, g.position",
      since, 5, [](const Statement& row) { return RunRecord{row.Integer(1), row.Text(2), row.Text(3), {}, row.Int32(4)}; },
      [](const Statement& row, RunRecord& r) { r.groups.push_back({row.Text(5), row.Text(6), row.Int32(7)}); },
      "cannot read the runs");
}

Status HistoryStore::Prune(std::int64_t now) {
  // With now at 10,000,000 the cutoff is 10,000,000 − 7,776,000 = 2,224,000; the strict < keeps a
  // record made exactly at the cutoff.
  const std::int64_t cutoff = now - kKeptSeconds;
  return Transaction([&]() -> Status {
    // Children are removed before their parents, inside one transaction, so no child outlives its
    // parent and any failure undoes all five deletes.
    for (const char* sql : {"DELETE FROM trace_hops WHERE trace IN (SELECT id FROM traces WHERE time < ?)",
                            "DELETE FROM traces WHERE time < ?",
                            "DELETE FROM run_groups WHERE run IN (SELECT id FROM runs WHERE time < ?)",
                            "DELETE FROM runs WHERE time < ?", "DELETE FROM segments WHERE time < ?"}) {
      Statement remove(db_, sql);
      if (Status status = remove.Bind(cutoff).Run("cannot remove old records"); !status.ok()) return status;
    }
    return {};
  });
}

}  // namespace history
