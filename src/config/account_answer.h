#pragma once
// The web server's account document: who the client belongs to (a line of text) and the user's
// level with the hours online. Its values are read in independent blocks, so a document that
// lacks one block's values still gives the other.
#include <optional>
#include <string>
#include <string_view>

namespace config {

struct AccountLevel {
  int level = 1;        // 1 to 10
  std::string image;    // "img\\level<n>.png"
  std::string tooltip;  // "已挂机<hours>小时  等级<star>", both as the server wrote them
};

struct AccountAnswer {
  std::optional<std::string> info;  // the account text; empty when the block was incomplete
  std::optional<AccountLevel> level;
};

// Nothing in either block when the document does not parse.
AccountAnswer ParseAccountAnswer(std::string_view body);

// The star value read as C's atoi would, limited to 1 to 10.
int LevelOf(std::string_view star);

// The account label: the account text, then "<n>用户标识:" and the uid, in font 3.
std::string AccountLabel(std::string_view info, std::string_view uid);

}  // namespace config
