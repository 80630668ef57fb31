// HtmlEscape and TextToHtml over report-like Shift_JIS text, next to memcpy and a plain per-byte
// escaper that appends to a std::string, in the same run: the escaper should stay within 1.5 times
// the plain one, the conversion within 3 times, and ten times the text within 11 times the time.
// FindTagEnd over a megabyte of one tag: a single pass, so about a millisecond.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "formparts/html.h"

namespace {

// A daily report as users type it: kanji and kana sentences, ASCII words and numbers, runs of
// blanks for alignment, CR LF line ends, web and mail addresses (some with '&'), and now and then
// a quote or an angle bracket.
std::string MakeReportText(size_t size) {
  std::mt19937 rng(11);
  auto pick = [&rng](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  const char* const kAddresses[] = {
      "http://www.example.co.jp/report?id=1024&view=2", "https://intra.example.jp/nippo/list",
      "mailto:sales@example.jp", "ftp://files.example.jp/pub/catalog.pdf"};
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    const unsigned kind = pick(0, 999);
    if (kind < 450) {  // kanji
      text += static_cast<char>(pick(0x88, 0x9F));
      unsigned second = pick(0x40, 0xFB);
      text += static_cast<char>(second == 0x7F ? 0x80 : second);
    } else if (kind < 650) {  // hiragana
      text += '\x82';
      text += static_cast<char>(pick(0x9F, 0xF1));
    } else if (kind < 700) {  // katakana and punctuation
      text += '\x83';
      text += static_cast<char>(pick(0x40, 0x96));
    } else if (kind < 900) {
      text += static_cast<char>(pick(0, 1) ? pick('a', 'z') : pick('0', '9'));
    } else if (kind < 950) {
      text.append(pick(1, 4), ' ');
    } else if (kind < 980) {
      text += "\r\n";
    } else if (kind < 985) {
      text += kAddresses[pick(0, 3)];
      text += ' ';
    } else {
      text += "&<>\"'\t"[pick(0, 5)];
    }
  }
  return text;
}

const std::string& ReportText(size_t megabytes) {
  static const std::string small = MakeReportText(4u << 20);
  static const std::string large = [] {
    std::string t;
    t.reserve(10 * small.size());
    for (int i = 0; i < 10; ++i) t += small;
    return t;
  }();
  return megabytes >= 40 ? large : small;
}

// The yardstick: the same escape table, one byte at a time, into a std::string.
void PlainEscape(const std::string& in, std::string* out) {
  out->clear();
  for (char c : in) {
    switch (c) {
      case '"':
        out->append("&#34;");
        break;
      case '&':
        out->append("&#38;");
        break;
      case '<':
        out->append("&#60;");
        break;
      case '>':
        out->append("&#62;");
        break;
      case '\r':
        break;
      default:
        out->push_back(c);
    }
  }
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& in = ReportText(state.range(0));
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(&out[0], in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_PlainEscape(benchmark::State& state) {
  const std::string& in = ReportText(state.range(0));
  std::string out;
  for (auto _ : state) {
    PlainEscape(in, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_HtmlEscape(benchmark::State& state) {
  const std::string& in = ReportText(state.range(0));
  std::string out;
  for (auto _ : state) {
    HtmlEscape(in.c_str(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_TextToHtml(benchmark::State& state) {
  const std::string& in = ReportText(state.range(0));
  std::string out;
  for (auto _ : state) {
    TextToHtml(&out, in.c_str(), true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// A hand-written definition whose value attribute opens a quote that never closes and holds a
// '>' every few bytes: every one of them lies inside the quote, so the tag has no end.
void BM_FindTagEndOpenQuote(benchmark::State& state) {
  std::string tag = "INPUT type=\"text\" value=\"";
  while (tag.size() < (static_cast<size_t>(state.range(0)) << 20)) tag += "a > b ";
  for (auto _ : state) benchmark::DoNotOptimize(FindTagEnd(tag.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tag.size()));
}

// Arguments: the text size in MB.
BENCHMARK(BM_FindTagEndOpenQuote)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEscape)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlEscape)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextToHtml)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
