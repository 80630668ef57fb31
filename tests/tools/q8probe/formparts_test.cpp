// q8probe formparts, run as a program, and the page it renders shown and posted by a browser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formparts/cqyhioformparts.h"
#include "formparts/cqyhioformpartsattach.h"
#include "formparts/cqyhioformpartsautocal.h"
#include "formparts/cqyhioformpartschoice.h"
#include "formparts/cqyhioformpartsdate.h"
#include "formparts/cqyhioformpartss.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;
using Values = vector<std::pair<string, string>>;

struct PartDef {
  int id;  // negative: a hidden part
  const char* kind;
  Values values;
};

class FormPageTest : public StoreTest {
 protected:
  // Saves the parts as the form "forms/f": visible parts in mode 4 (named, checked), hidden ones
  // in mode 6 (read-only, checked).
  void SaveForm(const vector<PartDef>& defs) {
    CQYHioFormPartss source;
    for (const PartDef& def : defs) {
      ASSERT_EQ(source.AddPart(def.kind), 0);
      CQYHioFormParts* part = source.part(source.count() - 1);
      part->SetObjID(def.id);
      for (const auto& [key, value] : def.values) {
        if (key == "sum") {
          dynamic_cast<CQYHioFormPartsAutoCal*>(part)->AddToSum(std::atoi(value.c_str()));
        } else {
          ASSERT_EQ(part->SetValue(key.c_str(), value.c_str()), 0) << key;
        }
      }
    }
    CQYHioFormPartssInDir visible("forms/f", "");
    ASSERT_EQ(visible.SaveFrom(&source, 4, false), 0);
    CQYHioFormPartssInDir hidden("forms/f", "");
    hidden.set_hidden(true);
    ASSERT_EQ(hidden.SaveFrom(&source, 6, false), 0);
  }
  int Render(vector<string> extra, string* out) {
    vector<string> args{
        "-c",    "exec \"$0\" \"$@\" 2>&1", ProbePath(), "formparts", dir_.path(), "forms/f",
        "render"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram("/bin/sh", args, out);
  }
};

TEST_F(FormPageTest, RendersEachPartInOrderWithLineBreaks) {
  SaveForm({{1, "1", {{"Name", "Title"}, {"italic", "1"}}},
            {2, "5", {{"Name", "A"}, {"preval", "7"}, {"minval", "0"}, {"maxval", "99"}}},
            {3,
             "11",
             {{"Name", "B"},
              {"caltype", "0"},
              {"selval1", "2"},
              {"valtype2", "1"},
              {"constval2", "3"},
              {"calopt", "2"},
              {"inskind", "2"}}},
            {-1, "3", {{"Name", "H"}, {"preval", "h"}}}});
  const string visible =
      "<meta charset=\"Shift_JIS\">\n<form method=\"post\">\n"
      "<BR><FONT size=\"2\" color=\"#000000\"><I>Title</I></FONT>\n"
      "<BR><INPUT type=\"text\" name=\"fp2\" value=\"7\" maxlength=\"2\" size=\"2\">\n"
      "<FONT size=\"2\">21</FONT>\n";
  string out;
  EXPECT_EQ(Render({}, &out), 0);
  EXPECT_EQ(out, visible + "</form>\n");
  EXPECT_EQ(Render({"--both"}, &out), 0);
  EXPECT_EQ(out, visible +
                     "<BR><INPUT type=\"text\" value=\"h\" maxlength=\"127\" readonly>\n"
                     "</form>\n");
}

TEST_F(FormPageTest, FailuresAsInTheOtherSubcommands) {
  Put("forms/f/formparts", "object 1\r\ntype=12\r\nend\r\n");
  string out;
  EXPECT_EQ(Render({}, &out), 1);
  EXPECT_EQ(out, "code -201\n");
  EXPECT_EQ(Render({"--all"}, &out), 2);
  EXPECT_NE(out.find("usage"), string::npos);
}

// ---- The page in a browser

string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == string::npos) end = dirs.size();
    const string candidate = dirs.substr(start, end - start) + "/" + name;
    if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Shift_JIS bytes as the browser's percent-encoded UTF-8, converted by iconv.
string PercentUtf8(const string& sjis) {
  string utf8;
  EXPECT_EQ(RunProgram("/usr/bin/iconv", {"-f", "CP932", "-t", "UTF-8"}, &utf8, sjis), 0);
  string out;
  const char* kHex = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        string("-_.!~*'()").find(static_cast<char>(c)) != string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Written into the page once it has loaded: the character set, the b elements, the pairs the form
// would post, and the value of every text box and text area, each percent-encoded.
const char kReport[] = R"(<script>
(function () {
  var e = encodeURIComponent, lines = [];
  lines.push("charset " + document.characterSet);
  lines.push("b " + document.getElementsByTagName("b").length);
  var data = new FormData(document.forms[0]);
  data.forEach(function (value, name) {
    lines.push("pair " + e(name) + "=" + e(String(value).replace(/\r\n/g, "\n")));
  });
  var areas = document.getElementsByTagName("textarea");
  for (var i = 0; i < areas.length; ++i) {
    lines.push("area " + e(areas[i].value.replace(/\r\n/g, "\n")));
  }
  var boxes = document.querySelectorAll("input[type=text]");
  for (var j = 0; j < boxes.length; ++j) lines.push("box " + e(boxes[j].value));
  var pre = document.createElement("pre");
  pre.id = "report";
  pre.textContent = "\n" + lines.join("\n") + "\n";
  document.body.appendChild(pre);
})();
</script>
)";

// The browser the page tests run; "" when it is missing outside CI, where the test is skipped.
string Chromium() {
  const string chromium = FindProgram("chromium");
  const char* ci = std::getenv("CI");
  if (chromium.empty() && ci && string(ci) == "true") {
    ADD_FAILURE() << "chromium is required in CI (scripts/deps.sh)";
  }
  return chromium;
}

// The page loaded in headless chromium with script appended; what the script wrote into its
// <pre id="report"> element.
string ShowInBrowser(const string& chromium, const TempDir& dir, const string& page,
                     const string& script) {
  const string html = dir.Sub("page.html");
  WriteFileBytes(html, page + script);
  string dom;
  // The browser's own complaints (no system bus in a container) stay out of the test's output.
  const int status =
      RunProgram("/bin/sh",
                 {"-c", "exec /usr/bin/timeout 120 \"$0\" \"$@\" 2>/dev/null", chromium,
                  "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--no-first-run",
                  "--user-data-dir=" + dir.Sub("profile"), "--dump-dom", "file://" + html},
                 &dom);
  EXPECT_EQ(status, 0) << dom;
  const size_t start = dom.find("<pre id=\"report\">");
  EXPECT_NE(start, string::npos) << dom;
  if (start == string::npos) return "";
  const size_t end = dom.find("</pre>", start);
  return dom.substr(start + 17, end - start - 17);
}

TEST_F(FormPageTest, BrowserPostsExactlyTheNamedFields) {
  const string chromium = Chromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it); browser test skipped";
  }
  const string tricky = "\"<b>x</b> &amp;";
  const string a = "\x82\xA0", i = "\x82\xA2";  // hiragana a, i
  const string tokyo = "\x93\x8C\x8B\x9E", osaka = "\x91\xE5\x8D\xE3";
  SaveForm({
      {1, "1", {{"Name", "Heading"}, {"italic", "1"}, {"arrange", "center"}}},
      {2, "3", {{"Name", "Name"}, {"preval", tricky}}},
      {3, "4", {{"Name", "Notes"}, {"preval", "\nfirst line\nsecond"}}},
      {4, "5", {{"Name", "Weight"}, {"preval", "70"}, {"unit", "kg"}}},
      {5, "6", {{"Name", "Day"}, {"year4", "2024"}, {"selmonth", "3"}, {"selday", "15"}}},
      {6, "7", {{"Name", "Agree"}, {"selval", "yes"}, {"preval", "#"}}},
      {7, "8", {{"Name", "Kana"}, {"selval", a}, {"selval", i}, {"preval", i}}},
      {8, "9", {{"Name", "City"}, {"selval", tokyo}, {"selval", osaka}, {"preval", osaka}}},
      {9, "10", {{"Name", "File"}, {"namehide", "0"}}},
      {10,
       "11",
       {{"Name", "Double"},
        {"selval1", "4"},
        {"valtype2", "1"},
        {"constval2", "2"},
        {"calopt", "2"}}},
      {11, "7", {{"Name", "Empty"}}},
      {-1, "3", {{"Name", "Secret"}, {"preval", tricky}}},
      {-2, "4", {{"Name", "Hidden notes"}, {"preval", "\nhidden text"}}},
      {-3, "8", {{"Name", "Hidden kana"}, {"selval", a}, {"preval", a}}},
  });
  string page;
  ASSERT_EQ(Render({"--both"}, &page), 0) << page;
  const string report = ShowInBrowser(chromium, dir_, page, kReport);

  const string expected =
      "\ncharset Shift_JIS\nb 0\n"
      "pair fp2=" +
      PercentUtf8(tricky) +
      "\n"
      "pair fp3=" +
      PercentUtf8("\nfirst line\nsecond") +
      "\n"
      "pair fp4=70\n"
      "pair yearfp5=2024\npair monthfp5=3\npair dayfp5=15\n"
      "pair fp6=yes\n"
      "pair fp7=" +
      PercentUtf8(i) +
      "\n"
      "pair fp8=" +
      PercentUtf8(osaka) +
      "\n"
      // The text areas keep their leading line break.
      "area " +
      PercentUtf8("\nfirst line\nsecond") +
      "\n"
      "area " +
      PercentUtf8("\nhidden text") +
      "\n"
      "box " +
      PercentUtf8(tricky) +
      "\nbox 70\nbox 2024\n"
      "box " +
      PercentUtf8(tricky) + "\n";
  EXPECT_EQ(report, expected) << page;
}

// Written into the page once it has loaded: every element of the form with the names of its
// attributes, the elements anywhere that carry a handler, and how often the hostile text shows.
const char kInjectionReport[] = R"(<script>
(function () {
  var form = document.forms[0], lines = [];
  var all = form.querySelectorAll("*");
  for (var i = 0; i < all.length; ++i) {
    var names = [];
    for (var k = 0; k < all[i].attributes.length; ++k) names.push(all[i].attributes[k].name);
    lines.push(all[i].tagName + " " + names.join(" "));
  }
  lines.push("handlers " + document.querySelectorAll("[onerror],[onclick]").length);
  lines.push("shown " + (form.textContent.split("onerror=").length - 1));
  var pre = document.createElement("pre");
  pre.id = "report";
  pre.textContent = "\n" + lines.join("\n") + "\n";
  document.body.appendChild(pre);
})();
</script>
)";

// A lead byte before markup: a browser decoding Shift_JIS reads the lead byte as a bad character
// and the markup after it as markup. As a label, a static text and the text of a view-only text
// area, such text must show as text: no element, no attribute of its own.
TEST_F(FormPageTest, BrowserShowsMarkupAfterALeadByteAsText) {
  const string chromium = Chromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it); browser test skipped";
  }
  const string hostile =
      "\x81<img src=x onerror=document.title=1//\x81>\xE0<b \xFC\"onclick=\x9F&\x81\n<i>";
  SaveForm({
      {1, "1", {{"Name", hostile}}},
      {2, "3", {{"Name", hostile}, {"namehide", "0"}, {"preval", "v"}}},
      {3, "4", {{"preval", hostile}}},
  });
  const struct {
    const char* option;
    const char* elements;
  } kCases[] = {
      {"",
       "BR \nFONT size color\n"
       "BR \nFONT size\nINPUT type name value maxlength\n"
       "BR \nTEXTAREA name cols rows\n"},
      {"--view",
       "BR \nFONT size color\n"
       "BR \nFONT size\nFONT size\n"
       "BR \nFONT size\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.option);
    string page;
    ASSERT_EQ(Render(*c.option ? vector<string>{c.option} : vector<string>{}, &page), 0) << page;
    const string report = ShowInBrowser(chromium, dir_, page, kInjectionReport);
    EXPECT_EQ(report, string("\n") + c.elements + "handlers 0\nshown 3\n") << page;
  }
}

}  // namespace
}  // namespace q8test
