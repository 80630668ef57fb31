/*
 * Pins the HTML helpers to exact output bytes: escaping, text with links, a number list, tag and
 * attribute scanning, dates, and the handlers that fill page templates. The text helpers have to
 * step over two-byte characters, whose second byte can equal a letter or a backslash, so several
 * inputs are raw byte strings. FillPage drives most of the template tests: it copies plain bytes,
 * hands each tag or token to a handler along with a shared FillList, and uses the moved position
 * and the return code to choose between the replacement and the original bytes.
 */
#include "formparts/html.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "formparts/formparts_codes.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string Escape(const std::string& s) {
  // The preset text makes an append instead of a replace show up in the comparisons.
  std::string out = "old";
  HtmlEscape(s.c_str(), &out);
  return out;
}

std::string ToHtml(const std::string& s, bool lineBreaks) {
  std::string out = "old";
  const char* result = TextToHtml(&out, s.c_str(), lineBreaks);
  // Compares addresses, not texts: the returned pointer must be the buffer of out itself, so a
  // later change to out can invalidate it.
  EXPECT_EQ(result, out.c_str());
  return out;
}

std::string Anchor(const std::string& link) {
  return "<a href=\"" + link + "\" target=\"new\">" + link + "</a>";
}

TEST(HtmlEscape, ReplacesMarkupBytesAndDropsCarriageReturns) {
  std::string out;
  // The result counts bytes written, not read: four markup bytes grow to five bytes each, nine
  // other bytes stay as they are, and the carriage return is dropped, giving 29.
  EXPECT_EQ(HtmlEscape("a\"b&c<d>e'f\r\ng", &out), 29u);
  EXPECT_EQ(out, "a&#34;b&#38;c&#60;d&#62;e'f\ng");
  const struct {
    std::string in, out;
  } kCases[] = {
      {"", ""},
      {"\t \n", "\t \n"},
      {"\r\r", ""},
      {"\x8A\xBF\x95\x5C", "\x8A\xBF\x95\x5C"},
      {"&&", "&#38;&#38;"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Escape(c.in), c.out) << c.in;
  EXPECT_EQ(HtmlEscape(nullptr, &out), 0u);
  EXPECT_EQ(out, "");
}

TEST(HtmlEscape, NullBufferPrintsToStandardOutput) {
  CaptureStdout();
  // The count covers printed output too: two references of five bytes, the 'x' and the line feed
  // make 12.
  size_t n = HtmlEscape("<x>\r\n", nullptr);
  EXPECT_EQ(GetCapturedStdout(), "&#60;x&#62;\n");
  EXPECT_EQ(n, 12u);
}

TEST(TextToHtml, WebAddressBecomesAnAnchorWithItsAmpersandEscaped) {
  EXPECT_EQ(ToHtml("see http://example.com/a?b=1&c=2 now", false),
            "see " + Anchor("http://example.com/a?b=1&#38;c=2") + " now");
  const struct {
    std::string in, out;
  } kCases[] = {
      {"https://x.jp/", Anchor("https://x.jp/")},
      {"ftp://f.jp/p", Anchor("ftp://f.jp/p")},
      {"xhttp://a", "x" + Anchor("http://a")},  // a link may start inside a word
      {"(http://a)", "(" + Anchor("http://a") + ")"},
      {"<http://a>", "&#60;" + Anchor("http://a") + "&#62;"},
      {"\"http://a\"", "&#34;" + Anchor("http://a") + "&#34;"},
      {"http://a\\b", Anchor("http://a") + "\\b"},
      {"http://a\tb", Anchor("http://a") + "\tb"},
      {"http://a\x8A\xBF", Anchor("http://a") + "\x8A\xBF"},
      {"Http://a", "Http://a"},
      {"http:/a", "http:/a"},
      {"mailto:x@y.jp now", "mailto:x@y.jp now"},
      {"mailto:a&b", "mailto:a&#38;b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToHtml(c.in, false), c.out) << c.in;
}

TEST(TextToHtml, LineBreakInsideALink) {
  const struct {
    std::string in;
    bool lineBreaks;
    std::string out;
  } kCases[] = {
      // A letter after the break carries the address on, break included.
      {"http://a\nb c", true, Anchor("http://a\nb") + " c"},
      {"http://a\r\nb", true, Anchor("http://a\r\nb")},
      {"http://a\rb", false, Anchor("http://a\rb")},
      // A blank, '(' or a kanji ends it; the break is then an ordinary one.
      {"http://a\n b", true, Anchor("http://a") + "<br>\n&nbsp;b"},
      {"http://a\n(b", true, Anchor("http://a") + "<br>\n(b"},
      {"http://a\n\x8A\xBF", true, Anchor("http://a") + "<br>\n\x8A\xBF"},
      {"http://a\n(b", false, Anchor("http://a") + "\n(b"},
      {"http://a\r\n{b", false, Anchor("http://a") + "\n{b"},
      {"http://a\n", true, Anchor("http://a") + "<br>\n"},
      {"http://a\n\nb", true, Anchor("http://a") + "<br>\n<br>\nb"},
      // The next line starting a link of its own is another link.
      {"http://a\nhttp://b", true, Anchor("http://a") + "<br>\n" + Anchor("http://b")},
      {"mailto:x@y\nz", true, "mailto:x@y\nz"},
      {"mailto:x@y\n z", true, "mailto:x@y<br>\n&nbsp;z"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToHtml(c.in, c.lineBreaks), c.out) << c.in;
}

// Browsers collapse runs of blanks, so a blank becomes non-breaking when another blank follows it,
// or when it opens the text or a line or stands after a tab. "a   b" gives two non-breaking blanks
// and one plain. A carriage return is dropped before a line feed but kept when it stands alone.
TEST(TextToHtml, BlanksBreaksAndMarkup) {
  const struct {
    std::string in;
    bool lineBreaks;
    std::string out;
  } kCases[] = {
      {"  a", false, "&nbsp; a"},
      {" a", false, "&nbsp;a"},
      {"a b", false, "a b"},
      {"a  b", false, "a&nbsp; b"},
      {"a   b", false, "a&nbsp;&nbsp; b"},
      {"a\t b", false, "a\t&nbsp;b"},
      {"a\n b", true, "a<br>\n&nbsp;b"},
      {"a \n", true, "a <br>\n"},
      {"a\nb", false, "a\nb"},
      {"a\r\nb", true, "a<br>\nb"},
      {"a\r\nb", false, "a\nb"},
      {"a\rb", true, "a\rb"},
      {"<\"&'>", false, "&#60;&#34;&#38;'&#62;"},
      {"\x93\xFA\x95\xF1 \x81\x40", false, "\x93\xFA\x95\xF1 \x81\x40"},
      {"", false, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToHtml(c.in, c.lineBreaks), c.out) << c.in;
}

TEST(TextToHtml, LinkStartsOnlyAtACharacterStart) {
  // 0x88 0x68 is one kanji whose second byte is 'h': no link starts inside it.
  EXPECT_EQ(ToHtml("\x88\x68ttp://x", false), "\x88\x68ttp://x");
  EXPECT_EQ(ToHtml("a\x88\x68ttp://x", false), "a\x88\x68ttp://x");
  // A half-width katakana stands alone, so a link may follow it at once.
  EXPECT_EQ(ToHtml("\xB1http://x", false), "\xB1" + Anchor("http://x"));
  // A lead byte that ends the text is a character of its own.
  EXPECT_EQ(ToHtml("a\x88", false), "a\x88");
}

// A lead byte takes the byte after it into its character only when that byte can be a second
// byte (0x40-0x7E, 0x80-0xFC). Markup bytes and line ends cannot: a browser reads them as
// themselves after the lead byte, so they are escaped as anywhere else. Every byte of 0x80 and
// above is tried before each of them.
TEST(TextToHtml, ByteAfterALeadByteThatCannotCompleteItIsEscapedAsItself) {
  const struct {
    const char* after;
    const char* html;
  } kAfter[] = {
      {"<", "&#60;"},   {">", "&#62;"}, {"\"", "&#34;"},    {"&", "&#38;"},
      {"\n", "<br>\n"}, {"\r", "\r"},   {"\r\n", "<br>\n"},
  };
  // 128 bytes before seven followers give 896 checks. The 'z' behind the follower shows that the
  // scan picks up again at the right place, and "\r\n" has to become one break although a lone
  // "\r" passes through.
  for (int high = 0x80; high <= 0xFF; ++high) {
    const std::string byte(1, static_cast<char>(high));
    for (const auto& c : kAfter) {
      EXPECT_EQ(ToHtml("a" + byte + c.after + "z", true), "a" + byte + c.html + "z")
          << std::hex << high << " before " << static_cast<int>(c.after[0]);
    }
  }
  // The hostile label: no tag survives.
  EXPECT_EQ(ToHtml("\x81<img src=x onerror=alert(1)//\x81>", false),
            "\x81&#60;img src=x onerror=alert(1)//\x81&#62;");
  // After a lead byte that stands alone, a link may start at the next character.
  EXPECT_EQ(ToHtml("\x81\x0Ahttp://x", false), "\x81\x0A" + Anchor("http://x"));
  EXPECT_EQ(ToHtml("\x81 http://x", false), "\x81 " + Anchor("http://x"));
}

TEST(TextToHtml, OverlongLinkEndsAtItsLimitAndEveryByteIsWrittenOnce) {
  std::string text = "http://" + std::string(6000, 'x');
  // The link ends once it is longer than kLinkTextMax, so it holds one byte more than that: 5109
  // of the 6007 bytes are linked and the other 898 follow as plain text.
  std::string link = text.substr(0, kLinkTextMax + 1);
  ASSERT_EQ(link.size(), 5109u);
  // Compared as a whole: a mismatch would print kilobytes.
  EXPECT_TRUE(ToHtml(text, false) == Anchor(link) + std::string(898, 'x'));
  // '&' grows the link by five bytes at once; the limit ends it right after.
  std::string amps = "http://" + std::string(5100, 'y') + "&&&z";
  // Before the first '&' the link is 5107 bytes long, still within the limit of 5108; the
  // five-byte reference brings it to 5112 and ends it. A reference is thus kept whole instead of
  // being split at the limit.
  EXPECT_TRUE(ToHtml(amps, false) ==
              Anchor("http://" + std::string(5100, 'y') + "&#38;") + "&#38;&#38;z");
}

TEST(TextToHtml, NullBufferPrintsToStandardOutput) {
  CaptureStdout();
  EXPECT_EQ(TextToHtml(nullptr, "a\nhttp://b", true), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "a<br>\n" + Anchor("http://b"));
  std::string out = "old";
  TextToHtml(&out, nullptr, true);
  EXPECT_EQ(out, "");
}

// The third argument is the number to preselect, the fourth the highest number offered. A
// preselection of 0 matches no option, so nothing is marked, and a highest number of 0 leaves the
// empty choice alone.
TEST(MakeNumberSelect, WritesTheEmptyChoiceAndNumberedOptions) {
  std::string out;
  EXPECT_EQ(MakeNumberSelect("m", &out, 2, 3), 0);
  EXPECT_EQ(out,
            "<SELECT name=\"m\">\n"
            "<OPTION value=\"\">--</OPTION>\n"
            "<OPTION value=\"1\">1\n"
            "<OPTION value=\"2\" selected>2\n"
            "<OPTION value=\"3\">3\n"
            "</SELECT>");
  EXPECT_EQ(MakeNumberSelect("d", &out, 0, 12), 0);
  EXPECT_EQ(out.find("selected"), std::string::npos);
  EXPECT_NE(out.find("<OPTION value=\"12\">12\n</SELECT>"), std::string::npos);
  EXPECT_EQ(MakeNumberSelect("d", &out, 1, 0), 0);
  EXPECT_EQ(out, "<SELECT name=\"d\">\n<OPTION value=\"\">--</OPTION>\n</SELECT>");

  out = "kept";
  EXPECT_EQ(MakeNumberSelect(nullptr, &out, 1, 3), kHtmlNullArgument);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(MakeNumberSelect("m", nullptr, 1, 3), kHtmlNullArgument);
}

// In the row with b = "x>y", the '>' at offset 12 lies between quotes and is passed over, so the
// tag ends at 15. When a quote is left open, a '>' inside it ends the tag if it is the last byte
// of the text.
TEST(FindTagEnd, PassesOverQuotedGreaterThanSigns) {
  const struct {
    std::string text;
    long end;  // offset of the '>' found, -1 for none
  } kCases[] = {
      {"b>x", 1},
      {"input value=\"a>b\" name=x>rest", 24},
      {"input value='a>b' name=x>", 24},
      {"a=\"1\" b = \"x>y\">z", 15},
      {"a=x>y\">", 3},            // an unquoted value ends at the '>'
      {"input value=\"a>", 14},   // inside an open quote, but the last byte
      {"input value=\"a>b", -1},  // inside an open quote, nothing follows
      {"input value=\"a>b>c", -1},
      {"a=\"x>y>z\" b=1>", 13},  // a quote closed after several '>'
      {"a = 'q>\"'>", 9},        // the other quote inside passes
      {"a=\"x>y\"", -1},         // closed after the last '>'
      {"a=b", -1},               // an unquoted value that runs to the end
      {"a=\"\" =\"\">", 8},
      {"input checked", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    const char* end = FindTagEnd(c.text.c_str());
    EXPECT_EQ(end == nullptr ? -1 : end - c.text.c_str(), c.end) << c.text;
  }
  EXPECT_EQ(FindTagEnd(nullptr), nullptr);
}

// Names match by their beginning, without regard to case, and the first match wins: asking for
// "size" in " sizes=4 size=5" yields "4". A caller must therefore pass a name that does not also
// begin an earlier attribute's name. An '=' inside a quoted value does not start an attribute.
TEST(GetAttrValue, FindsTheFirstAttributeWhoseNameBeginsWithTheName) {
  const struct {
    const char* text;
    const char* name;
    const char* value;  // null: not found
  } kCases[] = {
      {" type=\"text\" name=\"fp3\"", "NAME", "fp3"},
      {" type=\"text\" name=\"fp3\"", "nam", "fp3"},
      {" TYPE=text size=20", "type", "text"},
      {" size=20 maxlength=\"127\"", "max", "127"},
      {" value=\"a=b c\" name=x", "name", "x"},
      {" name = 'q r' ", "name", "q r"},
      {" value=\"abc def", "value", "\"abc"},  // an unclosed quote belongs to the value
      {" value=", "value", ""},
      {" value=\"\" size=3", "value", ""},
      {" readonly name=\"x\"", "name", nullptr},  // the name is "readonly name"
      {" type=text", "size", nullptr},
      {" sizes=4 size=5", "size", "4"},
      {"no attributes", "no", nullptr},
  };
  for (const auto& c : kCases) {
    std::optional<std::string> value;
    EXPECT_EQ(GetAttrValue(c.text, c.name, &value), kHtmlOk) << c.text;
    if (c.value == nullptr) {
      EXPECT_FALSE(value.has_value()) << c.text;
    } else {
      EXPECT_EQ(value.value_or("<none>"), c.value) << c.text;
    }
  }
  // A missing attribute is not an error: the code is still kHtmlOk and the old value stays, so a
  // caller reusing the variable must reset it first.
  std::optional<std::string> kept = std::string("kept");
  EXPECT_EQ(GetAttrValue(" a=1", "b", &kept), kHtmlOk);
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(GetAttrValue(nullptr, "a", &kept), kHtmlOk);
  EXPECT_EQ(GetAttrValue(" a=1", "", &kept), kHtmlOk);
  EXPECT_EQ(GetAttrValue(" a=1", "a", nullptr), kHtmlOk);
  EXPECT_EQ(kept, "kept");
}

std::string Date(const char* date, const char* format, size_t size) {
  std::string out = "old";
  FormatDate(date, &out, format, size);
  return out;
}

// The size must be at least two more than the text: the 14 characters of "2024/02/29 Thu" pass
// with 16 and give an empty result, not a cut one, with 15. Digits missing from the date read as
// 0, month 13 has "?" for its names, and a conversion it does not handle, such as %j, is copied
// through.
TEST(FormatDate, FormatsByHandAsTheCLocaleDoes) {
  EXPECT_EQ(Date("20240229", "%Y/%m/%d %a", 16), "2024/02/29 Thu");
  EXPECT_EQ(Date("20240229", "%Y/%m/%d %a", 15), "");
  EXPECT_EQ(Date(nullptr, "%Y", 16), "");
  EXPECT_EQ(Date("20241301", "%m %b %B", 32), "13 ? ?");
  EXPECT_EQ(Date("2024", "%Y/%m/%d", 32), "2024/00/00");
  EXPECT_EQ(Date("202407", "%Y/%m/%d", 32), "2024/07/00");
  EXPECT_EQ(Date("20240101", "%A %e %y %H:%M:%S %% %j %", 64), "Monday  1 24 00:00:00 % %j %");
  EXPECT_EQ(Date("20240101", "", 2), "");
  EXPECT_EQ(Date("20240101", "%Y", 0), "");
  EXPECT_EQ(Date("20240101", "%Y", 5), "");
  EXPECT_EQ(Date("20240101", "%Y", 6), "2024");
}

TEST(FormatDate, AgreesWithStrftimeOnCalendarDates) {
  // The test process never sets a locale, so strftime works in the "C" locale.
  const char kFormat[] = "%Y %y %m %d %e %a %A %b %B %H %M %S %%";
  const char* kDates[] = {"20240229", "19991231", "20000101", "20230615", "19700101",
                          "21000301", "20241005", "20250815", "20261217", "18991119"};
  for (const char* d : kDates) {
    std::tm tm{};
    tm.tm_year = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0') - 1900;
    tm.tm_mon = (d[4] - '0') * 10 + (d[5] - '0') - 1;
    tm.tm_mday = (d[6] - '0') * 10 + (d[7] - '0');
    tm.tm_hour = 12;
    std::time_t t = timegm(&tm);
    std::tm norm{};
    // The round trip through time_t works out the weekday, which the hand-made tm starts at 0;
    // without it %a and %A would print Sunday for each date.
    gmtime_r(&t, &norm);
    norm.tm_hour = 0;
    char expected[128];
    std::strftime(expected, sizeof expected, kFormat, &norm);
    EXPECT_EQ(Date(d, kFormat, 128), expected) << d;
  }
}

// Walks a template as a page filler would: every '<' (or '$') goes to the handler.
using Handler = int (*)(const std::string&, size_t*, FillList*, std::string*);
int FillPage(const std::string& page, Handler handler, char at, FillList* list, std::string* out) {
  out->clear();
  size_t pos = 0;
  while (pos < page.size()) {
    if (page[pos] != at) {
      out->push_back(page[pos++]);
      continue;
    }
    // The start is kept because the handler itself moves pos past the tag or token. A handler that
    // succeeds without moving it would keep this loop running forever.
    size_t from = pos;
    std::string replacement;
    int rc = handler(page, &pos, list, &replacement);
    if (rc < 0) return rc;
    EXPECT_GT(pos, from);
    // Unless the handler reports kFillReplaced, the bytes it passed over are copied as they were,
    // so it need not hand back text it leaves alone.
    out->append(rc == kFillReplaced ? replacement : page.substr(from, pos - from));
  }
  return 0;
}

// names, values and raw run in parallel by index. An empty optional is a name listed without a
// value, and leaving raw out gives a list without flags, whose values FillInputValue writes
// unescaped.
FillList List(std::vector<std::string> names, std::vector<std::optional<std::string>> values,
              std::vector<bool> raw = {}) {
  FillList list;
  list.names = std::move(names);
  list.values = std::move(values);
  list.raw = std::move(raw);
  return list;
}

TEST(TemplateFiller, InputValueIsRawWithItsFlagOrWithoutFlagsElseEscaped) {
  const std::string page = "<INPUT type=\"text\" name=\"q\" value=\"old\"><p>";
  const struct {
    std::vector<bool> raw;
    std::string value;
  } kCases[] = {
      {{true}, "a\"b"},
      {{}, "a\"b"},
      {{false}, "a&#34;b"},
  };
  for (const auto& c : kCases) {
    FillList list = List({"Q"}, {std::string("a\"b")}, c.raw);
    std::string out;
    ASSERT_EQ(FillPage(page, FillInputValue, '<', &list, &out), 0);
    EXPECT_EQ(out, "<INPUT type=\"text\" name=\"q\" VALUE=\"" + c.value + "\"><p>");
  }
}

// The value is read by input type. A checkbox is ticked for "1" and unticked for "0", even when
// the page had CHECKED; an input without a type is filled like text. For the radio group, "2"
// picks the second button of that name, not a matching value, so a count has to survive the
// separate handler calls.
TEST(TemplateFiller, InputTypes) {
  FillList list = List({"c", "d", "img", "t", "r"},
                       {std::string("1"), std::string("0"), std::string("/x.gif"),
                        std::string("v<"), std::string("2")},
                       {false, false, false, false, false});
  const std::string page =
      "<input type=checkbox name=c>"
      "<input type=checkbox name=d CHECKED>"
      "<input type=\"image\" name=\"img\" src=\"old.gif\">"
      "<input name=t>"
      "<input type=radio name=r value=a CHECKED>"
      "<input type=radio name=r value=b>"
      "<input type=radio name=r value=c>"
      "<input name=unlisted value=\"u\">"
      "<select name=t>";
  std::string out;
  ASSERT_EQ(FillPage(page, FillInputValue, '<', &list, &out), 0);
  EXPECT_EQ(out,
            "<input type=checkbox name=c CHECKED>"
            "<input type=checkbox name=d>"
            "<input type=\"image\" name=\"img\" SRC=\"/x.gif\">"
            "<input name=t VALUE=\"v&#60;\">"
            "<input type=radio name=r value=a>"
            "<input type=radio name=r value=b CHECKED>"
            "<input type=radio name=r value=c>"
            "<input name=unlisted value=\"u\">"
            "<select name=t>");
}

TEST(TemplateFiller, OtherHandlers) {
  FillList list = List({"f", "memo", "pic", "who"},
                       {std::string("/cgi/x?a=1&b=2"), std::string("l1\nl2 <"),
                        std::string("p.gif"), std::string("A&\nB")},
                       {false, false, false, false});
  std::string out;
  ASSERT_EQ(FillPage("<FORM name=f method=post><form name=g>", FillFormAction, '<', &list, &out),
            0);
  EXPECT_EQ(out, "<FORM name=f method=post ACTION=\"/cgi/x?a=1&#38;b=2\"><form name=g>");
  ASSERT_EQ(FillPage("<FORM name=f action=\"old\" x>", FillFormAction, '<', &list, &out), 0);
  EXPECT_EQ(out, "<FORM name=f ACTION=\"/cgi/x?a=1&#38;b=2\" x>");
  ASSERT_EQ(FillPage("<TEXTAREA name=memo rows=3></TEXTAREA>", FillTextarea, '<', &list, &out), 0);
  // An HTML parser drops one line feed right after a textarea tag, so the added one protects a
  // value that itself starts with a line feed.
  EXPECT_EQ(out, "<TEXTAREA name=memo rows=3>\nl1\nl2 &#60;</TEXTAREA>");
  ASSERT_EQ(FillPage("<IMG name=pic><IMG name=x>", FillImageSrc, '<', &list, &out), 0);
  EXPECT_EQ(out, "<IMG name=pic SRC=\"p.gif\"><IMG name=x>");
  ASSERT_EQ(FillPage("Hi $who$, $x$ $5$", FillToken, '$', &list, &out), 0);
  // Token text gets break tags at its line feeds, unlike the textarea; a token that is not in the
  // list stays in the page with both its signs.
  EXPECT_EQ(out, "Hi A&#38;<br>\nB, $x$ $5$");
  FillList lead = List({"v"}, {std::string("\x81<b>\x81\"")}, {false});
  ASSERT_EQ(FillPage("$v$", FillToken, '$', &lead, &out), 0);
  EXPECT_EQ(out, "\x81&#60;b&#62;\x81&#34;");

  CaptureStdout();
  // This handler prints the tag to standard output itself and hands back just the value, unescaped
  // although its flag is false, so tag and value end up in different places.
  ASSERT_EQ(FillPage("<DIV name=memo>", FillRawAfterTag, '<', &list, &out), 0);
  EXPECT_EQ(GetCapturedStdout(), "<DIV name=memo>");
  EXPECT_EQ(out, "l1\nl2 <");
}

TEST(TemplateFiller, Failures) {
  FillList list = List({"a"}, {std::nullopt});
  std::string out;
  size_t pos = 0;
  EXPECT_EQ(FillInputValue("<input name=a>", &pos, &list, &out), kFillNoValue);
  // The failed call leaves pos where it was, and the calls below rely on it still being 0.
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(FillToken("$a$", &pos, &list, &out), kFillNoValue);
  EXPECT_EQ(FillToken("$a", &pos, &list, &out), kFillTooLong);
  std::string longName = "$" + std::string(kFillWorkArea, 'n') + "$";
  EXPECT_EQ(FillToken(longName, &pos, &list, &out), kFillTooLong);

  FillList big = List({"a"}, {std::string(kFillWorkArea, 'v')});
  EXPECT_EQ(FillInputValue("<input name=a>", &pos, &big, &out), kFillTooLong);
  EXPECT_EQ(pos, 0u);

  // A name value too long for the work area is refused rather than cut.
  std::string value;
  EXPECT_EQ(FindTagAttribute("<x name=" + std::string(kFillWorkArea, 'a') + ">", "NAME=", &value),
            kFillTooLong);
}

// A name has to match a whole attribute name: "name=" inside a value or at the end of data-name
// does not count. Case is ignored, and a line feed separates attributes as well as a blank does.
TEST(TemplateFiller, AttributeNamesAreNeverTakenFromValues) {
  std::string value;
  EXPECT_EQ(FindTagAttribute("<input value=\"name=x\" name=\"y\">", "NAME=", &value),
            kFillReplaced);
  EXPECT_EQ(value, "y");
  EXPECT_EQ(FindTagAttribute("<input value=name=x>", "NAME=", &value), kFillNothing);
  EXPECT_EQ(FindTagAttribute("<input data-name=x>", "NAME=", &value), kFillNothing);
  EXPECT_EQ(FindTagAttribute("<input\nNAME=\"z w\">", "name=", &value), kFillReplaced);
  // A value ends at its first blank even between quotes, so "z w" gives "z".
  EXPECT_EQ(value, "z");

  std::string out;
  EXPECT_EQ(ReplaceTagAttribute("<img src=a.gif border=0>", "SRC=", "b.gif", &out), kFillReplaced);
  EXPECT_EQ(out, "<img SRC=\"b.gif\" border=0>");
  // With no SRC to replace, the attribute is added before the '>', and the blank already there is
  // used instead of being doubled.
  EXPECT_EQ(ReplaceTagAttribute("<img >", "SRC=", "b.gif", &out), kFillReplaced);
  EXPECT_EQ(out, "<img SRC=\"b.gif\">");
}

}  // namespace
