/*
 * Checks how ResultFields turns key=value lines into lookups: Text for strings, Number for plain
 * decimals, ok only for the exact line status=ok.
 */
#include "refserver/result_fields.h"

#include <gtest/gtest.h>

namespace refserver {
namespace {

TEST(ResultFields, KeyValueLinesWithEitherLineEnd) {
  const ResultFields fields =
      ResultFields::Parse("type=ping\r\ntid=11\nno equals sign\n=orphan\nerror=a=b\ntid=12\nempty=\nlast=1");
  EXPECT_EQ(fields.Text("type"), "ping");
  EXPECT_EQ(fields.Text("tid"), "11");  // the first of a repeated key
  EXPECT_EQ(fields.Text("error"), "a=b");
  EXPECT_EQ(fields.Text("empty"), "");
  EXPECT_EQ(fields.Text("last"), "1");
  EXPECT_EQ(fields.Text(""), "");
  EXPECT_EQ(fields.Text("no equals sign"), "");
  EXPECT_EQ(fields.Text("missing"), "");
  EXPECT_FALSE(fields.ok());
  EXPECT_TRUE(ResultFields::Parse("status=ok\n").ok());
  EXPECT_FALSE(ResultFields::Parse("status=OK\n").ok());
  EXPECT_FALSE(ResultFields::Parse("").ok());
}

TEST(ResultFields, NumbersArePlainDecimals) {
  const ResultFields fields = ResultFields::Parse(
      "a=12\nb=0.125\nc=-1\nd=1e3\ne= 5\nf=\ng=abc\nh=1.2.3\ni=7ms\nj=.5\n");
  EXPECT_EQ(fields.Number("a"), 12.0);
  EXPECT_EQ(fields.Number("b"), 0.125);
  EXPECT_EQ(fields.Number("j"), 0.5);
  // Refused: sign, exponent, leading space, empty, letters, two points and a unit suffix; ".5" is
  // accepted.
  for (const char* key : {"c", "d", "e", "f", "g", "h", "i", "missing"}) EXPECT_EQ(fields.Number(key), std::nullopt) << key;
}

}  // namespace
}  // namespace refserver
