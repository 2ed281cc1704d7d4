#pragma once
// Everything the server is told, in one SQLite file: registrations (a uid per hardware
// address), uploads (the raw result text with its test id, group and time), verdicts and user
// actions. Each write is committed before the answer goes out, so a restart loses nothing.
// Times are seconds since the epoch.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "refserver/sqlite_db.h"

namespace refserver {

struct Registration {
  std::string uid;
  std::string hardware_address;  // empty for a client that could not read its own
  std::int64_t registered_at = 0;
  std::string account;    // from the account dialog
  std::string bandwidth;  // likewise
  std::optional<std::int64_t> uninstalled_at;
};

struct StoredUpload {
  std::int64_t id = 0;  // set by the database
  std::string uid;
  std::string test_id;
  std::string gid;
  std::string type;
  std::string tid;
  std::string result;  // as uploaded
  std::int64_t received_at = 0;
};

struct StoredVerdict {
  std::string test_id;
  std::string gid;
  std::string uid;
  std::string list_type;
  int qoe = 0;
  std::string kpi;
  std::int64_t decided_at = 0;
};

struct StoredAction {
  std::string uid;
  std::string action;
  std::string query;  // the whole query as received
  std::int64_t received_at = 0;
};

// A client may not be given this uid: it makes the client register again.
inline constexpr const char* kReservedUid = "JBXM2R";

// Eight letters and digits, none that are easily mistaken for another.
std::string RandomUid();

class Storage {
 public:
  using UidSource = std::function<std::string()>;

  // Opens or creates the database; throws StorageError with the reason when it cannot.
  explicit Storage(const std::string& path);

  // The registration of this hardware address, made now when there is none (a known address
  // gets its uid back, and an uninstalled one counts as installed again). An empty address
  // gets a new uid every time: it names no machine.
  Registration Register(const std::string& hardware_address, std::int64_t now, const UidSource& new_uid = RandomUid);
  std::optional<Registration> FindRegistration(const std::string& uid);
  // False when the uid is unknown.
  bool MarkUninstalled(const std::string& uid, std::int64_t now);
  bool UpdateAccount(const std::string& uid, const std::string& bandwidth, const std::string& account);

  std::int64_t AddUpload(const StoredUpload& upload);
  // Oldest first.
  std::vector<StoredUpload> Uploads(const std::string& test_id, const std::string& gid);
  // A later verdict for the same test and group replaces the earlier one.
  void SaveVerdict(const StoredVerdict& verdict);
  void AddUserAction(const StoredAction& action);

  // Everything, oldest first, for the admin's view.
  std::vector<Registration> AllRegistrations();
  std::vector<StoredUpload> AllUploads();
  std::vector<StoredVerdict> AllVerdicts();
  std::vector<StoredAction> AllUserActions();

 private:
  std::optional<Registration> FindBy(const char* column, const std::string& value);

  Database db_;
};

}  // namespace refserver
