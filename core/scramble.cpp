#include "core/scramble.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// The scrambled form. A plain byte is rotated left by 0, 1 or 2 bits, and the rotated byte r is
// written as:
//   first character  = kTagBase + (rotation << kTagShift) + (r & 0x0F)   '@'..'o'
//   second character = kHighOffset + (r >> 4)                             '0'..'?'
//   a filler from kFillerFirst..kFillerLast when r is odd                 'p'..'z'
// The first character is odd exactly when r is, which is how a reader knows a filler follows.
//
// These values fix the form of every stored password ("_word") and every session key handed
// out. Every program that shares the data root must use the same ones: changing any of them makes
// the stored passwords and the live sessions unreadable.
constexpr unsigned kTagBase = 0x40;
constexpr unsigned kTagShift = 4;
constexpr unsigned kTagMask = 0x03;
constexpr unsigned kHighOffset = 0x30;
constexpr char kFillerFirst = 'p';
constexpr char kFillerLast = 'z';

unsigned RotateLeft(unsigned byte, unsigned bits) {
  return ((byte << bits) | (byte >> (8 - bits))) & 0xFF;
}

unsigned RotateRight(unsigned byte, unsigned bits) {
  return ((byte >> bits) | (byte << (8 - bits))) & 0xFF;
}

// The rotations and fillers only need to differ from one call to the next, also for two calls
// within one second, so the engine is seeded once per thread from the system's entropy rather
// than from the clock, and the runtime's shared rand() state is left alone.
std::mt19937& Engine() {
  thread_local std::mt19937 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  return engine;
}

// The length of a C text held in a string, at most limit.
size_t TextLength(const std::string& s, size_t limit) {
  return std::min({s.find('\0'), s.size(), limit});
}

}  // namespace

ScrambleBuffer* ScrambleString(ScrambleBuffer* buffer, const char* text) {
  if (buffer == nullptr) return nullptr;
  buffer->plain.clear();
  buffer->scrambled.clear();
  if (text != nullptr) buffer->plain.assign(text, strnlen(text, kScramblePlainMax));
  Scramble(buffer);
  return buffer;
}

void Scramble(ScrambleBuffer* buffer) {
  if (buffer == nullptr) return;
  std::string& plain = buffer->plain;
  plain.resize(TextLength(plain, kScramblePlainMax));

  std::mt19937& engine = Engine();
  std::uniform_int_distribution<unsigned> rotation(0, 2);
  std::uniform_int_distribution<int> filler(kFillerFirst, kFillerLast);
  std::string out;
  out.reserve(3 * plain.size());
  for (char c : plain) {
    unsigned bits = rotation(engine);
    unsigned r = RotateLeft(static_cast<unsigned char>(c), bits);
    out += static_cast<char>(kTagBase + (bits << kTagShift) + (r & 0x0F));
    out += static_cast<char>(kHighOffset + (r >> 4));
    if (r & 1) out += static_cast<char>(filler(engine));
  }
  buffer->scrambled = std::move(out);
}

void Unscramble(ScrambleBuffer* buffer) {
  if (buffer == nullptr) return;
  // The text comes from files and cookies, so nothing in it is trusted: a group is read only when
  // both its characters are there, and the output stops at the plain area's size.
  const std::string& in = buffer->scrambled;
  const size_t end = TextLength(in, in.size());
  std::string plain;
  plain.reserve(std::min(end / 2, kScramblePlainMax));
  for (size_t i = 0; i + 1 < end && plain.size() < kScramblePlainMax;) {
    unsigned first = static_cast<unsigned char>(in[i]);
    unsigned second = static_cast<unsigned char>(in[i + 1]);
    unsigned r = (((second - kHighOffset) & 0x0F) << 4) | (first & 0x0F);
    unsigned bits = ((first - kTagBase) >> kTagShift) & kTagMask;
    unsigned byte = RotateRight(r, bits);
    if (byte == 0) break;  // a plain text ends at its NUL
    plain += static_cast<char>(byte);
    i += (first & 1) ? 3 : 2;
  }
  buffer->plain = std::move(plain);
}
