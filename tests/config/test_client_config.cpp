/*
 * Tests for LoadConfig, ReadConfiguredUid, ConfigFileExists and DeleteConfigFile. ConfigXml writes
 * a full configuration from a key-to-value map, and a test edits or erases keys to change or drop
 * single attributes. LoadConfig returns 0 or -1 and fills the ClientConfig field by field in a
 * fixed order, stopping at the first key it cannot read. Files deeper than 64 elements or larger
 * than one mebibyte are refused. ReadConfiguredUid needs only the account uid and returns an empty
 * string on any failure.
 */
#include "config/client_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <map>

#include "support/scratch_dir.h"

namespace config {
namespace {

using testing_support::ScratchDir;

// A complete configuration as the web server writes it; each attribute can be replaced or
// left out by the test.
struct ConfigXml {
  // Keys are this fixture's own names, not XML names: Attr maps them, so "account_url" becomes url
  // on <account> and "ad_interval" becomes interval on <ad>.
  std::map<std::string, std::string> values = {
      {"autotask", "1"},
      {"interval", "3600"},
      {"version", "http://web.campus.test:8000/dad-ozo/version.php?os=linux"},
      {"download", "http://web.campus.test:8000/dad-ozo/task.php?t=all"},
      {"download_simple", "http://web.campus.test:8000/dad-ozo/task.php?t=simple"},
      {"download_advance", "http://web.campus.test:8000/dad-ozo/task.php?t=advance"},
      {"download_diy", "http://web.campus.test:8000/dad-ozo/task.php?t=diy"},
      {"upload", "http://web.campus.test:8000/dad-ozo/upload.php?k=1"},
      {"upload_group", "http://web.campus.test:8000/dad-ozo/group.php?k=1"},
      {"account_url", "http://web.campus.test:8000/dad-ozo/account.php?k=1"},
      {"sysid", "campus-7"},
      {"uid", "U7F3K2"},
      {"ad_url", "http://web.campus.test:8000/dad-ozo/ad.php?k=1"},
      {"ad_interval", "600"},
      {"ad_firstinterval", "30"},
  };

  // A key missing from the map yields an empty string, so the element is written without that
  // attribute at all; the leading space keeps it apart from the element name or the previous
  // attribute.
  std::string Attr(const std::string& xml_name, const std::string& key) const {
    auto found = values.find(key);
    return found == values.end() ? "" : " " + xml_name + "=\"" + found->second + "\"";
  }
  // The <extra> element must be skipped by the loader; ConfigNestedTo also finds and replaces its
  // exact text, so any change to it here must match there.
  std::string Text() const {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<config" + Attr("autotask", "autotask") + Attr("interval", "interval") + ">\n"
           "  <version" + Attr("url", "version") + "/>\n"
           "  <download" + Attr("url", "download") + "/>\n"
           "  <download_simple" + Attr("url", "download_simple") + "/>\n"
           "  <download_advance" + Attr("url", "download_advance") + "/>\n"
           "  <download_diy" + Attr("url", "download_diy") + "/>\n"
           "  <upload" + Attr("url", "upload") + "/>\n"
           "  <upload_group" + Attr("url", "upload_group") + "/>\n"
           "  <account" + Attr("url", "account_url") + Attr("sysid", "sysid") + Attr("uid", "uid") + "/>\n"
           "  <ad" + Attr("url", "ad_url") + Attr("interval", "ad_interval") + Attr("firstinterval", "ad_firstinterval") + "/>\n"
           "  <extra note=\"ignored\"/>\n"
           "</config>\n";
  }
};

TEST(LoadConfig, ReadsEveryField) {
  ScratchDir dir;
  ClientConfig config;
  ASSERT_EQ(LoadConfig(config, dir.Write("config.xml", ConfigXml{}.Text())), 0);
  EXPECT_TRUE(config.autotask);
  EXPECT_EQ(config.interval, 3600);
  EXPECT_EQ(config.version_url, "http://web.campus.test:8000/dad-ozo/version.php?os=linux");
  EXPECT_EQ(config.download_url, "http://web.campus.test:8000/dad-ozo/task.php?t=all");
  EXPECT_EQ(config.download_simple_url, "http://web.campus.test:8000/dad-ozo/task.php?t=simple");
  EXPECT_EQ(config.download_advance_url, "http://web.campus.test:8000/dad-ozo/task.php?t=advance");
  EXPECT_EQ(config.download_diy_url, "http://web.campus.test:8000/dad-ozo/task.php?t=diy");
  EXPECT_EQ(config.upload_url, "http://web.campus.test:8000/dad-ozo/upload.php?k=1");
  EXPECT_EQ(config.upload_group_url, "http://web.campus.test:8000/dad-ozo/group.php?k=1");
  EXPECT_EQ(config.account_url, "http://web.campus.test:8000/dad-ozo/account.php?k=1");
  EXPECT_EQ(config.account_sysid, "campus-7");
  EXPECT_EQ(config.account_uid, "U7F3K2");
  EXPECT_EQ(config.ad_url, "http://web.campus.test:8000/dad-ozo/ad.php?k=1");
  EXPECT_EQ(config.ad_interval, 600);
  EXPECT_EQ(config.ad_firstinterval, 30);
}

// Erasing one key shows how far loading gets before it stops: the fields read before the missing
// key keep the file's values, and the fields read later keep whatever the caller put in them.
TEST(LoadConfig, StopsAtTheFirstMissingKeyKeepingWhatWasReadBefore) {
  ScratchDir dir;
  ConfigXml xml;
  xml.values.erase("ad_firstinterval");  // the fourteenth key read
  ClientConfig config;
  // Values no file contains, so a field the loader never reached is easy to tell from one it
  // wrote.
  config.ad_firstinterval = -7;
  config.interval = -8;
  ASSERT_EQ(LoadConfig(config, dir.Write("config.xml", xml.Text())), -1);
  // The thirteen fields read before it hold the file's values...
  EXPECT_TRUE(config.autotask);
  EXPECT_EQ(config.version_url, xml.values["version"]);
  EXPECT_EQ(config.download_url, xml.values["download"]);
  EXPECT_EQ(config.download_simple_url, xml.values["download_simple"]);
  EXPECT_EQ(config.download_advance_url, xml.values["download_advance"]);
  EXPECT_EQ(config.download_diy_url, xml.values["download_diy"]);
  EXPECT_EQ(config.upload_url, xml.values["upload"]);
  EXPECT_EQ(config.upload_group_url, xml.values["upload_group"]);
  EXPECT_EQ(config.account_url, xml.values["account_url"]);
  EXPECT_EQ(config.account_sysid, "campus-7");
  EXPECT_EQ(config.account_uid, "U7F3K2");
  EXPECT_EQ(config.ad_url, xml.values["ad_url"]);
  EXPECT_EQ(config.ad_interval, 600);
  // ...and the root interval, read last, was never reached.
  EXPECT_EQ(config.ad_firstinterval, -7);
  EXPECT_EQ(config.interval, -8);
}

TEST(LoadConfig, EveryAttributeIsRequired) {
  ScratchDir dir;
  // Each of the fifteen keys is erased once in its own copy, so every attribute is shown to be
  // required, not only the last one read.
  for (const auto& [key, value] : ConfigXml{}.values) {
    ConfigXml xml;
    xml.values.erase(key);
    ClientConfig config;
    EXPECT_EQ(LoadConfig(config, dir.Write("config.xml", xml.Text())), -1) << "without " << key;
  }
}

TEST(LoadConfig, ConvertsIntegersAndBooleansStrictly) {
  struct Case {
    std::string key, value;
    bool loads;
  };
  // Booleans take 0, 1, true or false with surrounding whitespace trimmed, and are case-sensitive.
  // Integers take decimal digits with surrounding whitespace, but no suffix, hex, inner space or
  // fraction. 2147483648 is one past the largest int, so an overflow is refused, while a negative
  // value such as -1 loads.
  const Case cases[] = {
      {"autotask", "1", true},      {"autotask", " 1 ", true},   {"autotask", "0", true},
      {"autotask", "true", true},   {"autotask", "false", true}, {"autotask", "\ttrue ", true},
      {"autotask", "yes", false},   {"autotask", "2", false},    {"autotask", "TRUE", false},
      {"autotask", "", false},      {"autotask", "1 1", false},  {"interval", "60", true},
      {"interval", " 60 ", true},   {"interval", "60s", false},  {"interval", "0x3C", false},
      {"interval", "6 0", false},   {"interval", "", false},     {"interval", "2147483648", false},
      {"ad_interval", "1.5", false}, {"ad_firstinterval", "-1", true},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    ConfigXml xml;
    xml.values[c.key] = c.value;
    ClientConfig config;
    EXPECT_EQ(LoadConfig(config, dir.Write("config.xml", xml.Text())), c.loads ? 0 : -1)
        << c.key << "=\"" << c.value << "\"";
  }
}

TEST(LoadConfig, ConvertedValues) {
  ScratchDir dir;
  ConfigXml xml;
  xml.values["autotask"] = " 1 ";
  xml.values["interval"] = " 60 ";
  xml.values["ad_firstinterval"] = "-1";
  // One ClientConfig is reused for both loads, so the second load must overwrite autotask, which
  // changes from true to false.
  ClientConfig config;
  ASSERT_EQ(LoadConfig(config, dir.Write("config.xml", xml.Text())), 0);
  EXPECT_TRUE(config.autotask);
  EXPECT_EQ(config.interval, 60);
  EXPECT_EQ(config.ad_firstinterval, -1);

  xml.values["autotask"] = "false";
  ASSERT_EQ(LoadConfig(config, dir.Write("config.xml", xml.Text())), 0);
  EXPECT_FALSE(config.autotask);
}

// Text attributes keep their inner and outer spaces, XML entities are decoded so &amp; becomes &,
// and a UTF-8 byte order mark before the declaration is accepted.
TEST(LoadConfig, TakesTextsAsTheyStand) {
  ScratchDir dir;
  ConfigXml xml;
  xml.values["sysid"] = "  校园 网 ";
  xml.values["download_diy"] = "http://web.campus.test/t.php?a=1&amp;b=2";
  ClientConfig config;
  ASSERT_EQ(LoadConfig(config, dir.Write("config.xml", "\xEF\xBB\xBF" + xml.Text())), 0);
  EXPECT_EQ(config.account_sysid, "  校园 网 ");
  EXPECT_EQ(config.download_diy_url, "http://web.campus.test/t.php?a=1&b=2");
}

// An absent file, the complete text cut after 200 characters, a document with the wrong root, and
// an empty file all give -1.
TEST(LoadConfig, FailsOnAMissingOrMalformedFile) {
  ScratchDir dir;
  ClientConfig config;
  EXPECT_EQ(LoadConfig(config, (dir.path() / "absent.xml").string()), -1);
  EXPECT_EQ(LoadConfig(config, dir.Write("cut.xml", ConfigXml{}.Text().substr(0, 200))), -1);
  EXPECT_EQ(LoadConfig(config, dir.Write("html.xml", "<html><body>502 Bad Gateway</body></html>")), -1);
  EXPECT_EQ(LoadConfig(config, dir.Write("empty.xml", "")), -1);
}

// The complete configuration with its ignored element nested so that the deepest element of
// the file sits at `depth`.
std::string ConfigNestedTo(std::size_t depth, bool closed) {
  // The root <config> is depth 1, so depth-1 nested <extra> elements put the deepest at `depth`.
  // With `closed` false they stay open, which makes the file malformed as well as deep.
  std::string nested;
  for (std::size_t i = 1; i < depth; ++i) nested += "<extra>";
  for (std::size_t i = 1; closed && i < depth; ++i) nested += "</extra>";
  const std::string ignored = "<extra note=\"ignored\"/>";
  std::string text = ConfigXml{}.Text();
  return text.replace(text.find(ignored), ignored.size(), nested);
}

TEST(LoadConfig, FilesNestedTooDeeplyAreRefusedUnread) {
  struct Case {
    std::size_t depth;
    bool closed;
    bool read;
  };
  // 64 is the deepest depth still read and 65 is refused. At depth 30001 the file is refused
  // whether or not the elements are closed, and ReadConfiguredUid returns nothing for it either.
  const Case cases[] = {{64, true, true}, {65, true, false}, {30001, true, false}, {30001, false, false}};
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("config.xml", ConfigNestedTo(c.depth, c.closed));
    ClientConfig config;
    EXPECT_EQ(LoadConfig(config, path), c.read ? 0 : -1) << c.depth;
    EXPECT_EQ(ReadConfiguredUid(path), c.read ? "U7F3K2" : "") << c.depth;
  }
}

TEST(LoadConfig, AFileLargerThanAMebibyteIsRefusedUnread) {
  // Padding in a comment, so that only the size tells the two apart.
  const std::string text = ConfigXml{}.Text();
  // The 7 is the length of "<!--" plus "-->", so `fits` is exactly 1024*1024 = 1048576 bytes and
  // `over`, one space longer, is 1048577. This shows the limit includes a file of exactly one
  // mebibyte.
  const std::string padding = "<!--" + std::string(1024 * 1024 - text.size() - 7, 'x') + "-->";
  ScratchDir dir;
  const std::string fits = dir.Write("fits.xml", text + padding);
  ASSERT_EQ(std::filesystem::file_size(fits), 1024u * 1024u);
  const std::string over = dir.Write("over.xml", text + padding + " ");
  ClientConfig config;
  EXPECT_EQ(LoadConfig(config, fits), 0);
  EXPECT_EQ(ReadConfiguredUid(fits), "U7F3K2");
  EXPECT_EQ(LoadConfig(config, over), -1);
  EXPECT_EQ(ReadConfiguredUid(over), "");
}

TEST(ReadConfiguredUid, ReturnsTheUidOrNothing) {
  ScratchDir dir;
  EXPECT_EQ(ReadConfiguredUid(dir.Write("good.xml", ConfigXml{}.Text())), "U7F3K2");
  EXPECT_EQ(ReadConfiguredUid((dir.path() / "absent.xml").string()), "");
  // An unclosed document yields no uid even though the uid attribute is complete, and bare.xml has
  // an account element without a uid.
  EXPECT_EQ(ReadConfiguredUid(dir.Write("bad.xml", "<config><account uid=\"JBXM2R\"")), "");
  EXPECT_EQ(ReadConfiguredUid(dir.Write("bare.xml", "<config><account url=\"x\"/></config>")), "");
  // Only the uid is needed: a file that would not load still yields it.
  EXPECT_EQ(ReadConfiguredUid(dir.Write("partial.xml", "<config><account uid=\"A1\"/></config>")), "A1");
}

// This particular uid gets no special handling from either function: both return it unchanged.
TEST(ReadConfiguredUid, TheReservedUidIsJustText) {
  ScratchDir dir;
  ConfigXml xml;
  xml.values["uid"] = "JBXM2R";
  std::string path = dir.Write("config.xml", xml.Text());
  EXPECT_EQ(ReadConfiguredUid(path), "JBXM2R");
  ClientConfig config;
  EXPECT_EQ(LoadConfig(config, path), 0);
  EXPECT_EQ(config.account_uid, "JBXM2R");
}

TEST(ConfigFile, ExistsAndDeletion) {
  ScratchDir dir;
  // The path points into a subdirectory that does not exist yet, so ConfigFileExists must be false
  // for it.
  std::string path = (dir.path() / "config" / "config.xml").string();
  EXPECT_FALSE(ConfigFileExists(path));
  dir.Write("config/config.xml", ConfigXml{}.Text());
  EXPECT_TRUE(ConfigFileExists(path));
  DeleteConfigFile(path);
  EXPECT_FALSE(ConfigFileExists(path));
  DeleteConfigFile(path);  // already gone: no error
  EXPECT_FALSE(ConfigFileExists(path));
}

}  // namespace
}  // namespace config
