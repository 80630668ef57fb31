// Result codes of the schedule record and of its add, modify and delete. Value-string codes
// (-200 to -203) and store codes (core/object/result_codes.h, -640 for a visit purpose the master
// cannot give) pass through the schedule operations unchanged.
#pragma once

constexpr int kSchNoListedDates = -2003;       // a list repeat without listed dates
constexpr int kSchNoWeekOrWeekday = -2004;     // a monthly-weekday repeat without week or weekday
constexpr int kSchNoDay = -2005;               // a monthly-day repeat without its day
constexpr int kSchNoEndDate = -2006;           // a repeat until a date without the end date
constexpr int kSchEndBeforeStart = -2007;      // the end date lies before the start date
constexpr int kSchEndTimeBeforeStart = -2008;  // the end time lies before the start time
constexpr int kSchNoOccurrence = -2010;        // the repeat yields no occurrence
constexpr int kSchBeyondRetention = -2011;     // the record would be dropped at the next rewrite
constexpr int kSchMinuteNot10 = -2012;         // a minute off the 10-minute step
constexpr int kSchMinuteNot15 = -2013;         // a minute off the 15-minute step
constexpr int kSchMinuteOffStep = -2014;       // a minute off another minute step
constexpr int kSchChangeNoDate = -2090;        // a repeat change without a valid date
constexpr int kSchChangeBadType = -2091;       // a repeat change of a type other than 1, 2 or 3
constexpr int kSchCutTestFailed = -99;         // the occurrence test of a one-day cut failed
