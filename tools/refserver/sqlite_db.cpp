/*
 * Wraps SQLite so every non-OK result code throws a StorageError carrying SQLite's message.
 * Database owns the connection, and Prepare hands it to each Statement; a Statement owns its
 * prepared handle, which Bind fills, Step and Run execute, and Text, Integer and IsNull read.
 */
#include "refserver/sqlite_db.h"

namespace refserver {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  // The explicit byte length lets a string_view without a terminating NUL be prepared; the handle
  // is owned before the check, so whatever prepare returned is still finalized.
  const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  statement_.reset(raw);
  if (code != SQLITE_OK) throw StorageError("cannot prepare \"" + std::string(sql) + "\": " + sqlite3_errmsg(db));
}

void Statement::Check(int code, const char* what) const {
  if (code != SQLITE_OK) throw StorageError(std::string(what) + " in \"" + sqlite3_sql(statement_.get()) + "\": " + sqlite3_errmsg(db_));
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end as soon as Bind returns.
  Check(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
        "cannot bind");
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t number) {
  Check(sqlite3_bind_int64(statement_.get(), index, number), "cannot bind");
  return *this;
}

Statement& Statement::BindNull(int index) {
  Check(sqlite3_bind_null(statement_.get(), index), "cannot bind");
  return *this;
}

bool Statement::Step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  Check(code, "cannot run");
  return false;
}

void Statement::Run() {
  while (Step()) {
  }
}

std::string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  // sqlite3_column_text is called before sqlite3_column_bytes, the order in which the length
  // matches the text; a NULL column reads as empty.
  return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

Database::Database(const std::string& path) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned even when opening fails, because SQLite may still return a handle that must be closed
  // and whose message explains the failure.
  db_.reset(raw);
  if (code != SQLITE_OK) {
    throw StorageError("cannot open the database " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code)));
  }
  // A statement blocked by another connection's lock retries for up to 5000 ms before failing.
  sqlite3_busy_timeout(raw, 5000);
}

void Database::Execute(std::string_view sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    throw StorageError(why);
  }
}

}  // namespace refserver
