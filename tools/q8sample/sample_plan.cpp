/*
 * Draws a whole sample from one seeded generator. MakePlan makes the users without a draw, then
 * draws the cases' first days, the cases with drafts of their reports, and the reports without a
 * case; it sorts the drafts by time, numbers them and draws the remaining details in that order.
 * All draws advance the same state, so a draw added, removed or moved changes what follows it for
 * every seed.
 */
#include "tools/q8sample/sample_plan.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "core/cq8date.h"

namespace {

// splitmix64: the same numbers from a seed on every platform and library, unlike the standard
// distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Only this addition changes the state; the mixing below works on a copy. The arithmetic is
    // unsigned, so overflow wraps as intended.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1
  int Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // lo .. hi
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // Below(100) gives 0 to 99, so 0 percent is never true and 100 always is. A draw is used up
  // either way.
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Shift_JIS bytes, written as escapes. Entry k belongs with entry k of kKana, so both lists must
// grow together.
const char* const kSurnames[] = {
    "\x8d\xb2\x93\xa1", "\x97\xe9\x96\xd8", "\x8d\x82\x8b\xb4", "\x93\x63\x92\x86",
    "\x88\xc9\x93\xa1", "\x93\x6e\x95\xd3", "\x8e\x52\x96\x7b", "\x92\x86\x91\xba",
    "\x8f\xac\x97\xd1", "\x89\xc1\x93\xa1", "\x8b\x67\x93\x63", "\x8e\x52\x93\x63",
};
const char* const kKana[] = {"SATO",     "SUZUKI",   "TAKAHASHI", "TANAKA", "ITO",     "WATANABE",
                             "YAMAMOTO", "NAKAMURA", "KOBAYASHI", "KATO",   "YOSHIDA", "YAMADA"};
constexpr int kNames = sizeof kSurnames / sizeof kSurnames[0];

// Takes minutes since midnight: 510 gives "0830". Hours wrap at 24.
std::string Hhmm(int minutes) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d", minutes / 60 % 24, minutes % 60);
  return text;
}

// `count` distinct users of 1 .. last, none of them in `not_in`.
std::vector<int> PickUsers(Random* random, int count, int last, const std::vector<int>& not_in) {
  std::vector<int> picked;
  const int free = last - static_cast<int>(not_in.size());
  // The cap lets the loop below end: it redraws on every clash and would never finish if asked for
  // more users than are free. With last 2, not_in {1} and count 3, one is free and the result is
  // {2}. This counts on not_in holding distinct ids within 1 to last.
  count = std::min(count, std::max(free, 0));
  while (static_cast<int>(picked.size()) < count) {
    const int uid = random->Between(1, last);
    if (std::find(not_in.begin(), not_in.end(), uid) != not_in.end()) continue;
    if (std::find(picked.begin(), picked.end(), uid) != picked.end()) continue;
    picked.push_back(uid);
  }
  return picked;
}

}  // namespace

std::vector<int> BoxRecipients(const SampleReport& report) {
  // To-users {3, 5} and copy users {5, 7} give {3, 5, 7}. The writer takes positions from
  // to_users.size() on as copy users, so the to-users must stay in front.
  std::vector<int> recipients = report.to_users;
  for (int uid : report.copy_users)
    if (std::find(recipients.begin(), recipients.end(), uid) == recipients.end())
      recipients.push_back(uid);
  return recipients;
}

SamplePlan MakePlan(const SampleOptions& options) {
  Random random(options.seed);
  SamplePlan plan;

  // Two is the least that works: the person in charge is left out of the to-users, and each report
  // needs at least one.
  const int active = std::max(options.users, 2);
  for (int k = 0; k <= active; ++k) {
    SampleUser user;
    user.id = k + 1;
    user.name = kSurnames[k % kNames];
    user.kana = kKana[k % kNames];
    // User 13 has k = 12, takes the first surname again and gets the number 12 / 12 + 1 = 2.
    if (k >= kNames) {  // the surnames come round again: a number tells the users apart
      user.name += std::to_string(k / kNames + 1);
      user.kana += std::to_string(k / kNames + 1);
    }
    char login[32];
    std::snprintf(login, sizeof login, "user%03d", user.id);
    user.login = login;
    user.has_info = k < active;  // the last one has left: notices, no record
    plan.users.push_back(user);
  }
  const int departed = active + 1;

  char first[16];
  std::snprintf(first, sizeof first, "%06d01", options.first_month);
  // For 202401 and 6 months the span runs from 20240101 to 20240630. Both ends count, hence the 1
  // added below: 182 days.
  const std::string span_end = AddDays(AddMonths(first, options.months).c_str(), -1);
  const int span_days = DaysBetween(first, span_end.c_str()) + 1;

  // Cases by the day of their first report; ids follow that order, as the web side numbers them.
  std::vector<std::pair<int, int>> starts;  // (day, draw order)
  for (int k = 0; k < options.cases; ++k) starts.emplace_back(random.Below(span_days), k);
  std::sort(starts.begin(), starts.end());

  struct Draft {
    std::string date;
    int minutes;
    int case_id;
    bool null_case;
    int order;
  };
  std::vector<Draft> drafts;
  // A mean of 3 gives 1 to 5 reports, a mean of 1 always one.
  const int most = std::max(2 * options.reports_per_case - 1, 1);
  for (size_t k = 0; k < starts.size(); ++k) {
    SampleCase item;
    item.id = static_cast<int>(k) + 1;
    item.dealer = random.Chance(80) ? random.Between(101, 150) : 0;
    // A case without a dealer always gets an end user, so no case lacks both.
    item.end_user = item.dealer == 0 || random.Chance(60) ? random.Between(201, 300) : 0;
    item.manager = random.Between(1, active);
    const int products = random.Below(3);
    for (int p = 0; p < products; ++p) item.products.push_back(random.Between(1, 40));
    plan.cases.push_back(item);

    int day = starts[k].first;
    const int reports = random.Between(1, most);
    for (int r = 0; r < reports; ++r) {
      drafts.push_back({AddDays(first, day), random.Between(16, 34) * 30, item.id, false,
                        static_cast<int>(drafts.size())});
      // The last day of the span is the limit, so a case that starts late may have several reports
      // on that day.
      day = std::min(day + random.Between(1, 21), span_days - 1);
    }
  }
  // Reports without a case: a case column of NULL or 0, spread over the whole span.
  const int orphans = options.cases == 0 ? 0 : std::max(1, options.cases / 20);
  for (int k = 0; k < orphans; ++k)
    drafts.push_back({AddDays(first, random.Below(span_days)), random.Between(16, 34) * 30, 0,
                      k % 2 == 0, static_cast<int>(drafts.size())});
  // YYYYMMDD strings sort as dates. The draft order settles equal times, since std::sort may
  // otherwise leave ties in a different order with another library, and the ids below follow this
  // order.
  std::sort(drafts.begin(), drafts.end(), [](const Draft& a, const Draft& b) {
    return std::tie(a.date, a.minutes, a.order) < std::tie(b.date, b.minutes, b.order);
  });

  for (size_t k = 0; k < drafts.size(); ++k) {
    SampleReport report;
    report.id = static_cast<int>(k) + 1;
    report.case_id = drafts[k].case_id;
    report.null_case = drafts[k].null_case;
    report.date = drafts[k].date;
    report.start_time = Hhmm(drafts[k].minutes);
    report.end_time = Hhmm(drafts[k].minutes + 60);
    report.purpose = random.Between(1, 3);
    report.tanto = random.Between(1, active);
    report.to_users = PickUsers(&random, random.Between(1, 3), active, {report.tanto});
    // Copy users may repeat a to-user, and now and then name the user who has left.
    report.copy_users = PickUsers(&random, random.Below(3), departed, {report.tanto});
    // One flag for each recipient, so it must come after both user lists are filled; the writer
    // reads the flags by the same position.
    for (size_t n = BoxRecipients(report).size(); n > 0; --n)
      report.read.push_back(random.Chance(50));
    report.tanto_box2 = random.Chance(25);
    report.attachments = random.Chance(40) ? 0 : random.Between(1, 2);
    report.parts = random.Between(2, 5);
    report.attach_part = random.Chance(20);
    report.hidden_parts = random.Chance(15);
    const int notices = random.Below(3);
    for (int n = 0; n < notices; ++n) {
      // Writers come from the to-users, so the departed user never wrote a notice.
      const int writer = report.to_users[random.Below(static_cast<int>(report.to_users.size()))];
      report.notices.push_back(
          {writer, AddDays(report.date.c_str(), random.Below(4)), random.Between(1, 3)});
    }
    plan.reports.push_back(report);
  }
  return plan;
}
