// SjisToUtf8 and Utf8ToSjis next to glibc's iconv (CP932) on the same bytes: a few MB of mixed
// Japanese text, and short field values, the size the conversions meet per database value.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/charset.h"

namespace {

// Measures the project's conversions and iconv on one generated text. The first benchmark to need
// the text builds it before its timed loop, and the others share it, its UTF-8 form and the short
// values cut from it. Iconv has two roles: it filters the characters while the text is made, and
// it is the converter measured for comparison. Convert shrinks the output string to what was
// written, so its callers must size that string again before each call. The UTF-8 input comes from
// SjisToUtf8, so the reverse benchmarks depend on that conversion too.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as -1, not null. Throwing here means the destructor never runs,
    // so the bad descriptor never reaches iconv_close.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  }
  ~Iconv() { iconv_close(cd_); }

  // Converts the whole text into *out (sized for the worst case by the caller); false on refusal.
  bool Convert(const std::string& in, std::string* out) {
    // Null arguments put the descriptor back in its initial state, so a conversion that stopped
    // midway leaves nothing behind for this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = &(*out)[0];
    size_t outLeft = out->size();
    // Besides an illegal or cut-off character, a full output buffer also ends here; *out then
    // keeps its full size and perhaps a partial result.
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    // outLeft is the unused room: a three-byte result in an 8-byte string leaves 5, so the string
    // becomes 3 long.
    out->resize(out->size() - outLeft);
    return true;
  }

 private:
  iconv_t cd_;
};

// Shift_JIS text as the system holds it: kanji, hiragana and katakana, ASCII words and numbers,
// some half-width katakana, a line feed every few dozen characters. Only codes that iconv reads.
std::string MakeSjisText(size_t size) {
  // The fixed seed gives the same text on every run with the same standard library.
  std::mt19937 rng(7);
  auto pick = [&rng](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  Iconv check("UTF-8", "CP932");
  std::string text, one, utf8(8, '\0');
  while (text.size() < size) {
    const unsigned kind = pick(0, 99);
    one.clear();
    // The limits are cumulative: 35% of draws are kanji, 20% hiragana, 10% from the next branch,
    // 5% half-width, 27% ASCII and 3% line feeds.
    if (kind < 35) {  // kanji of JIS level 1
      one += static_cast<char>(pick(0x89, 0x97));
      // The range includes 0x7F, which is no valid second byte; the check at the end of the loop
      // drops such pairs.
      one += static_cast<char>(pick(0x40, 0xFC));
    } else if (kind < 55) {  // hiragana
      one += '\x82';
      one += static_cast<char>(pick(0x9F, 0xF1));
    } else if (kind < 65) {  // katakana and punctuation
      one += static_cast<char>(pick(0x81, 0x83));
      one += static_cast<char>(pick(0x40, 0x96));
    } else if (kind < 70) {  // half-width katakana
      one += static_cast<char>(pick(0xA1, 0xDF));
    } else if (kind < 97) {
      one += static_cast<char>(pick(0, 3) == 0 ? ' '
                               : pick(0, 1)    ? pick('a', 'z')
                                               : pick('0', '9'));
    } else {
      one += '\n';
    }
    // Without this, a one-byte result would leave room for one byte, and the next kanji, which
    // needs three, would be refused.
    utf8.assign(8, '\0');
    if (check.Convert(one, &utf8)) text += one;
  }
  return text;
}

const std::string& SjisText() {
  static const std::string text = MakeSjisText(4 << 20);
  return text;
}

const std::string& Utf8Text() {
  static const std::string text = [] {
    std::string out;
    SjisToUtf8(SjisText().c_str(), &out);
    return out;
  }();
  return text;
}

// Field values of 8 to 40 bytes cut from the text on character boundaries.
std::vector<std::string> ShortValues(bool sjis) {
  std::vector<std::string> values;
  const std::string& text = SjisText();
  size_t at = 0;
  while (values.size() < 4096) {
    size_t end = at;
    // Stops at the first character boundary at or after 24 bytes, so a value has 24 Shift_JIS
    // bytes, or 25 when a two-byte character starts at offset 23.
    while (end < text.size() && end - at < 24) {
      unsigned char c = text[end];
      // Half-width katakana, 0xA1 to 0xDF, lie between the two lead-byte ranges and count as one
      // byte. The unsigned type matters: as a signed char, 0x82 would be negative and match
      // neither range.
      end += ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
    }
    std::string value = text.substr(at, end - at);
    if (!sjis) SjisToUtf8(value.c_str(), &value);
    values.push_back(value);
    at = end;
  }
  return values;
}

void BM_SjisToUtf8(benchmark::State& state) {
  const std::string& in = SjisText();
  std::string out;
  for (auto _ : state) {
    SjisToUtf8(in.c_str(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_SjisToUtf8);

void BM_IconvCp932ToUtf8(benchmark::State& state) {
  const std::string& in = SjisText();
  Iconv cd("UTF-8", "CP932");
  std::string out;
  for (auto _ : state) {
    // Three times is the worst case: a half-width katakana grows from one byte to three. The
    // refill is part of the measured time.
    out.assign(3 * in.size(), '\0');
    if (!cd.Convert(in, &out)) state.SkipWithError("iconv refused the text");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_IconvCp932ToUtf8);

void BM_Utf8ToSjis(benchmark::State& state) {
  const std::string& in = Utf8Text();
  std::string out;
  for (auto _ : state) {
    Utf8ToSjis(in.c_str(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_Utf8ToSjis);

void BM_IconvUtf8ToCp932(benchmark::State& state) {
  const std::string& in = Utf8Text();
  Iconv cd("CP932", "UTF-8");
  std::string out;
  for (auto _ : state) {
    // The input size is enough, since no character here grows: kanji go from three bytes to two,
    // half-width katakana from three to one.
    out.assign(in.size(), '\0');
    if (!cd.Convert(in, &out)) state.SkipWithError("iconv refused the text");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_IconvUtf8ToCp932);

void BM_SjisToUtf8ShortValues(benchmark::State& state) {
  const std::vector<std::string> values = ShortValues(true);
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& value : values) {
      SjisToUtf8(value.c_str(), &out);
      benchmark::DoNotOptimize(out.data());
      bytes += value.size();
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SjisToUtf8ShortValues);

void BM_IconvCp932ToUtf8ShortValues(benchmark::State& state) {
  const std::vector<std::string> values = ShortValues(true);
  // One descriptor serves all the values, so opening it is not timed, but the reset inside Convert
  // is paid once per value.
  Iconv cd("UTF-8", "CP932");
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& value : values) {
      out.assign(3 * value.size(), '\0');
      cd.Convert(value, &out);
      benchmark::DoNotOptimize(out.data());
      bytes += value.size();
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IconvCp932ToUtf8ShortValues);

void BM_Utf8ToSjisShortValues(benchmark::State& state) {
  const std::vector<std::string> values = ShortValues(false);
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& value : values) {
      Utf8ToSjis(value.c_str(), &out);
      benchmark::DoNotOptimize(out.data());
      bytes += value.size();
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Utf8ToSjisShortValues);

void BM_IconvUtf8ToCp932ShortValues(benchmark::State& state) {
  const std::vector<std::string> values = ShortValues(false);
  Iconv cd("CP932", "UTF-8");
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& value : values) {
      out.assign(value.size(), '\0');
      cd.Convert(value, &out);
      benchmark::DoNotOptimize(out.data());
      bytes += value.size();
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IconvUtf8ToCp932ShortValues);

}  // namespace
