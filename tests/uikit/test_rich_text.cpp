/*
 * Checks ParseRichText, which turns markup with <f N> fonts, <c> colours, <n> breaks and {a url}
 * links into a flat list of styled runs. RichTextPlain joins those runs back into text, and
 * EscapeRichText is checked alongside them. Broken or unclosed markup stays as literal text, and
 * inputs of a million bytes or of random pieces must parse without failing.
 */
#include "uikit/rich_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace uikit {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an expected run: font -1 and an empty link mean none, and the colour stays unset unless
// argb is given.
RichTextRun TextRun(std::string text, int font = -1, std::optional<std::uint32_t> argb = std::nullopt, std::string link = {}) {
  RichTextRun run;
  run.text = std::move(text);
  run.font = font;
  if (argb) run.color = Color{*argb};
  run.link = std::move(link);
  return run;
}

// Line-break runs carry no font or colour even inside a font tag, since they compare equal to this
// bare run.
RichTextRun Break() {
  RichTextRun run;
  run.line_break = true;
  return run;
}

TEST(RichText, AccountLabelAtStartUpAndAfterTheAccountAnswer) {
  // The start-up label keeps the blank after the line break inside the font.
  EXPECT_THAT(ParseRichText("<f 3>用户标识:u0123<n> </f>"), ElementsAre(TextRun("用户标识:u0123", 3), Break(), TextRun(" ", 3)));
  EXPECT_THAT(ParseRichText("<f 3>帐户:a1 带宽:100<n>用户标识:u0123</f>"),
              ElementsAre(TextRun("帐户:a1 带宽:100", 3), Break(), TextRun("用户标识:u0123", 3)));
  // An empty account text leaves the first line empty.
  EXPECT_THAT(ParseRichText("<f 3><n>用户标识:u0123</f>"), ElementsAre(Break(), TextRun("用户标识:u0123", 3)));
}

TEST(RichText, EscapedTextShowsAsTyped) {
  for (const char* typed : {"<f 9>大</f>", "{a http://x}link{/a}", "<c FF0000>red", "<n>", "a<b>c{d", "<lt>", "}>"}) {
    SCOPED_TRACE(typed);
    // Escaping and then parsing gives back exactly the typed text as one run, so every tag-like
    // sequence, bare < and } included, survives the round trip.
    EXPECT_THAT(ParseRichText("<f 3>" + EscapeRichText(typed) + "</f>"), ElementsAre(TextRun(typed, 3)));
  }
}

TEST(RichText, SegmentVerdictLabels) {
  struct Case {
    const char* markup;
    const char* word;
    std::uint32_t argb;
  };
  const Case cases[] = {
      {"<f 9><c 00FF00>良好</c></f>", "良好", 0xFF00FF00},
      {"<f 9><c 0000FF>一般</c></f>", "一般", 0xFF0000FF},
      {"<f 9><c FF0000>拥堵</c></f>", "拥堵", 0xFFFF0000},
      {"<f 9><c 00FF00>......</c></f>", "......", 0xFF00FF00},
      {"<f 9><c #00FF00>......</c></f>", "......", 0xFF00FF00},
  };
  // A six-digit colour, with or without #, gets the opaque alpha FF in front: 00FF00 becomes
  // 0xFF00FF00.
  for (const Case& c : cases) {
    EXPECT_THAT(ParseRichText(c.markup), ElementsAre(TextRun(c.word, 9, c.argb))) << c.markup;
  }
}

TEST(RichText, ReportTipsWithTranslucentColourAndLineBreaks) {
  // An eight-digit colour keeps its own alpha, and RichTextPlain writes each break as a newline.
  auto runs = ParseRichText("<f 9><c #7FFF2400>校园内网较拥堵,丢包率40%,时延12毫秒<n>运营商网络质量一般,丢包率20%,时延60毫秒<n></c></f>");
  EXPECT_THAT(runs, ElementsAre(TextRun("校园内网较拥堵,丢包率40%,时延12毫秒", 9, 0x7FFF2400), Break(),
                                TextRun("运营商网络质量一般,丢包率20%,时延60毫秒", 9, 0x7FFF2400), Break()));
  EXPECT_EQ(RichTextPlain(runs), "校园内网较拥堵,丢包率40%,时延12毫秒\n运营商网络质量一般,丢包率20%,时延60毫秒\n");
  // Three good segments: the bare frame shows nothing at all.
  EXPECT_THAT(ParseRichText("<f 9><c #7FFF2400></c></f>"), IsEmpty());
  EXPECT_THAT(ParseRichText("<f 9><c #7FFF2400>内网不通，请检查网线连接和拨号认证</c></f>"),
              ElementsAre(TextRun("内网不通，请检查网线连接和拨号认证", 9, 0x7FFF2400)));
}

TEST(RichText, TraceVerdictHeadlineAndHostCheckAdvice) {
  EXPECT_THAT(ParseRichText("<f 8><c #2FFF2000>测试完成！小岚为你分析如下:</c></f>"),
              ElementsAre(TextRun("测试完成！小岚为你分析如下:", 8, 0x2FFF2000)));
  EXPECT_THAT(ParseRichText("网卡没有设置DNS，将无法打开大部分网站<n>系统CPU占用率或内存占用率过高<n>"),
              ElementsAre(TextRun("网卡没有设置DNS，将无法打开大部分网站"), Break(), TextRun("系统CPU占用率或内存占用率过高"), Break()));
}

TEST(RichText, NestingAndLinks) {
  // Closing an inner tag restores the style open before it: e returns to font 1 while keeping the
  // colour.
  EXPECT_THAT(ParseRichText("a<f 1>b<c 112233>c<f 2>d</f>e</c>f</f>g"),
              ElementsAre(TextRun("a"), TextRun("b", 1), TextRun("c", 1, 0xFF112233), TextRun("d", 2, 0xFF112233), TextRun("e", 1, 0xFF112233),
                          TextRun("f", 1), TextRun("g")));
  // A link applies to every run up to {/a}, including runs whose colour changes inside it.
  EXPECT_THAT(ParseRichText("详见{a http://127.0.0.1:8000/help}帮助<c 00FF00>页</c>{/a}。"),
              ElementsAre(TextRun("详见"), TextRun("帮助", -1, std::nullopt, "http://127.0.0.1:8000/help"),
                          TextRun("页", -1, 0xFF00FF00, "http://127.0.0.1:8000/help"), TextRun("。")));
  // An unclosed font runs to the end, as the text would be read.
  EXPECT_THAT(ParseRichText("<f 7>下载速率 12Mbps<n>时延 8ms"), ElementsAre(TextRun("下载速率 12Mbps", 7), Break(), TextRun("时延 8ms", 7)));
}

TEST(RichText, BrokenMarkupStaysAsPlainText) {
  struct Case {
    const char* markup;
    const char* plain;
  };
  // Any tag not in its exact form stays as text, and so does a close with nothing open. In the
  // unterminated case the valid font still applies while the unfinished colour tag stays text, as
  // the checks after the loop confirm. Inside a link a second {a} is text, and the first {/a}
  // closes the outer link.
  const Case cases[] = {
      {"a < b > c", "a < b > c"},
      {"<f>x</f>", "<f>x</f>"},                  // font without a number; the stray close too
      {"<f x3>x", "<f x3>x"},
      {"<c 12345>x</c>", "<c 12345>x</c>"},      // five digits
      {"<c 0x00FF00>x</c>", "<c 0x00FF00>x</c>"},
      {"<c GG0000>x", "<c GG0000>x"},
      {"</c></f>text", "</c></f>text"},           // closes with nothing open
      {"<f 3>unterminated <c 00FF00", "unterminated <c 00FF00"},
      {"<n", "<n"},
      {"{a http://x}never closed", "{a http://x}never closed"},
      {"{a }empty{/a}", "{a }empty{/a}"},
      {"stray {/a} close", "stray {/a} close"},
      {"{a u}x{a v}y{/a}", "x{a v}y"},            // no links inside links
      {"<<<>>>{{{}}}", "<<<>>>{{{}}}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RichTextPlain(ParseRichText(c.markup)), c.plain) << c.markup;
  }
  auto runs = ParseRichText("<f 3>unterminated <c 00FF00");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].font, 3);
  EXPECT_FALSE(runs[0].color);
}

TEST(RichText, MarkupThatNeverClosesStaysTextAtAnyLength) {
  const std::size_t n = 1000000;
  // A million unmatched < must come back as one text run; the inputs below likewise pair many
  // openers with no close.
  const std::string angles(n, '<');
  EXPECT_THAT(ParseRichText(angles), ElementsAre(TextRun(angles)));
  // A tag after the run still counts: the "<" nearest its ">" begins it.
  EXPECT_THAT(ParseRichText(angles + "<f 3>x</f><n>"), ElementsAre(TextRun(angles), TextRun("x", 3), Break()));
  std::string links;
  while (links.size() < n) links += "{a u}x";
  EXPECT_THAT(ParseRichText(links), ElementsAre(TextRun(links)));
  std::string fonts;
  while (fonts.size() < n / 2) fonts += "<f ";
  fonts += std::string(n / 2, ' ') + ">";
  EXPECT_THAT(ParseRichText(fonts), ElementsAre(TextRun(fonts)));
  const std::string url = "http://127.0.0.1/" + std::string(n / 2, 'u');
  EXPECT_THAT(ParseRichText("{a " + url + "}" + angles + "{/a}"), ElementsAre(TextRun(angles, -1, std::nullopt, url)));
}

TEST(RichText, AnyBytesParseWithoutFailing) {
  // Cut-off and shuffled pieces of real markup, and bytes that are not UTF-8.
  const std::string pieces[] = {"<f 9>", "<c #7FFF2400>", "</c>", "</f>", "<n>", "{a x}", "{/a}", "<", "{", "良", "\xff\xfe", ">", "}"};
  std::string markup;
  unsigned seed = 7;
  for (int i = 0; i < 2000; ++i) {
    // A fixed linear congruential seed makes the random markup the same on every run.
    seed = seed * 1103515245u + 12345u;
    markup += pieces[(seed >> 16) % std::size(pieces)];
    // Markup only ever shrinks into what it shows: "<n>" becomes one character, tags none.
    EXPECT_LE(RichTextPlain(ParseRichText(markup)).size(), markup.size());
  }
  // Prefixes cut every 37 bytes, which may end mid-tag, only need to parse.
  for (std::size_t cut = 0; cut <= markup.size(); cut += 37) ParseRichText(markup.substr(0, cut));
}

}  // namespace
}  // namespace uikit
