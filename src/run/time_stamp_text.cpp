/*
 * Turns a day count into report text. TimeStampText joins the results of the other two functions,
 * and an empty date from PlausibleDateText makes it give the number alone.
 */
#include "time_stamp_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days{year{1899} / December / 30};
constexpr sys_days kFirstPlausibleDay = sys_days{year{1980} / January / 1};
constexpr sys_days kPastPlausibleDays = sys_days{year{2100} / January / 1};

}  // namespace

std::string TimeStampNumberText(double when) {
  char number[32];
  // to_chars writes no terminating null, so written.ptr marks the end; the shortest form of a
  // double takes at most 24 characters, so 32 are enough.
  const std::to_chars_result written = std::to_chars(number, number + sizeof number, when);
  return std::string(number, written.ptr);
}

std::string PlausibleDateText(double when) {
  const auto first = static_cast<double>((kFirstPlausibleDay - kDayZero).count());
  const auto past = static_cast<double>((kPastPlausibleDays - kDayZero).count());
  // Negated so that a NaN, which fails both comparisons, also returns empty; the bounds also keep
  // the rounding below in range.
  if (!(when >= first && when < past)) return "";
  // Rounded to the second as a whole, so that 23:59:59.6 becomes the next day's midnight.
  const sys_seconds moment = kDayZero + seconds(std::llround(when * 86400.0));
  // For 38353.5 the moment is 3313742400 seconds after day zero; the floor leaves 43200 of them,
  // 12:00:00.
  const sys_days day = floor<days>(moment);
  const year_month_day date(day);
  const hh_mm_ss time(moment - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string TimeStampText(double when) {
  const std::string date = PlausibleDateText(when);
  return TimeStampNumberText(when) + (date.empty() ? "" : " (" + date + " UTC)");
}
