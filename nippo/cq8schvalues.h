// The value strings of a schedule's rank, reservation, repeat settings and times. Each overrides
// only Set with its content rule; storage, Get, SetN and Clear are the root's. A refused text
// clears the value (kValueInvalid) unless a class says it keeps it. What the repeat values mean
// together is in nippo/cq8repeatrule.h.
#pragma once

#include "core/cq8date.h"
#include "core/cq8string.h"

// The rank: "", 0..2, or the word "\x8F\x64\x97\x76" (important), stored as "2". Trailing
// blanks, CR and LF are dropped; a text that is no integer is refused keeping the held value.
class CQ8SchRankFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
};

// The reservation level: as the rank, with the word "\x89\xBC" (tentative) stored as "2".
class CQ8ReserveFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
};

// The repeat type: "" (a single schedule) or a text whose leading number is 1..6, kept as given.
class CQ8RepeatFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
};

// How a repeat ends: exactly "2" = on the end date; "1" or "" = no end date.
class CQ8RepeatLimitFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
  bool IsUntilDate() const;
};

// A time hhmm (also h:m and hmm), or one of the markers "+", "-" (start time) and "*" (end
// time). Every failure clears the value.
class CQ8SchTime : public CQ8TimeStr {
 public:
  CQ8SchTime() : CQ8TimeStr(5) {}
  int Set(const char* text) override;
  // A time of an hour and a minute text, or a marker given as the hour (the minute is then
  // ignored). Both texts empty store nothing.
  int SetHM(const char* hour, const char* minute);
  // -1 when empty, -2 for "+", -3 for "-" or "*", else the minute of the time.
  int GetMinute() const;
  bool IsPlusMarker() const;
  bool IsMinusMarker() const;
  bool IsStarMarker() const;
};

// The unit of a repeat interval: "d", "w", "m", "y" (lower case only) or "".
class CQ8IntervalKindFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
};

// The repeat interval count, 0..100. The integer rule's refusals keep the held value; a number
// out of range clears it.
class CQ8IntervalInt : public CQ8Int {
 public:
  int Set(const char* text) override;
};
