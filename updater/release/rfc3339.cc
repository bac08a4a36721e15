#include "updater/release/rfc3339.h"

#include <optional>

#include "updater/text.h"

namespace tavrin::updater {
namespace {

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Reads left to right; the first thing that does not fit is remembered
// and every later read yields nothing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  const std::optional<std::string>& error() const { return error_; }
  std::size_t at() const { return at_; }
  bool done() const { return at_ == text_.size(); }

  // Exactly `count` decimal digits.
  int digits(int count, std::string_view what) {
    int value = 0;
    for (int i = 0; i < count && !error_; ++i) {
      if (!digit_next()) {
        fail(cat("expected ", count, " digits for the ", what, " at offset ", at_));
        break;
      }
      value = value * 10 + (text_[at_++] - '0');
    }
    return value;
  }

  // One of `a` and `b`.
  void expect(char a, char b, std::string_view what) {
    if (error_) return;
    if (at_ < text_.size() && (text_[at_] == a || text_[at_] == b)) {
      ++at_;
    } else {
      fail(cat("expected ", what, " at offset ", at_));
    }
  }

  bool accept(char c) {
    if (error_ || at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool digit_next() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::optional<std::string> error_;
};

std::expected<void, TimestampError> check_ranges(const Timestamp& t) {
  auto fail = [](std::string message) {
    return std::unexpected(TimestampError{std::move(message)});
  };
  if (t.month < 1 || t.month > 12) return fail(cat("month ", t.month, " is out of range"));
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) {
    return fail(cat("day ", t.day, " does not exist in ", kMonthNames[t.month - 1], " ", t.year));
  }
  if (t.hour > 23) return fail(cat("hour ", t.hour, " is out of range"));
  if (t.minute > 59) return fail(cat("minute ", t.minute, " is out of range"));
  if (t.second == 60) {
    // Leap seconds are inserted at the end of a UTC day only.
    const int utc_minute = ((t.hour * 60 + t.minute - t.offset_minutes) % 1440 + 1440) % 1440;
    if (utc_minute != 23 * 60 + 59) return fail("second 60 outside a leap second (23:59:60 UTC)");
  } else if (t.second > 60) {
    return fail(cat("second ", t.second, " is out of range"));
  }
  return {};
}

}  // namespace

std::chrono::sys_time<std::chrono::nanoseconds> Timestamp::instant() const {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  return date + hours{hour} + minutes{minute} + seconds{second} + nanoseconds{nanosecond} -
         minutes{offset_minutes};
}

std::expected<Timestamp, TimestampError> parse_rfc3339(std::string_view text) {
  Reader in(text);
  Timestamp t;
  t.year = in.digits(4, "year");
  in.expect('-', '-', "'-' after the year");
  t.month = in.digits(2, "month");
  in.expect('-', '-', "'-' after the month");
  t.day = in.digits(2, "day");
  in.expect('T', 't', "'T' between date and time");
  t.hour = in.digits(2, "hour");
  in.expect(':', ':', "':' after the hour");
  t.minute = in.digits(2, "minute");
  in.expect(':', ':', "':' after the minute");
  t.second = in.digits(2, "second");
  if (in.accept('.')) {
    int count = 0;
    while (in.digit_next() && !in.error()) {
      const int digit = in.digits(1, "fraction");
      if (++count > 9) in.fail("more than 9 digits in the fraction of a second");
      t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(digit);
    }
    if (count == 0) in.fail(cat("expected digits after '.' at offset ", in.at()));
    for (int i = count; i < 9; ++i) t.nanosecond *= 10;
  }
  if (in.accept('Z') || in.accept('z')) {
    t.offset_minutes = 0;
  } else if (const bool plus = in.accept('+'); plus || in.accept('-')) {
    const int hours = in.digits(2, "offset hour");
    in.expect(':', ':', "':' in the offset");
    const int minutes = in.digits(2, "offset minute");
    if (hours > 23) in.fail(cat("offset hour ", hours, " is out of range"));
    if (minutes > 59) in.fail(cat("offset minute ", minutes, " is out of range"));
    t.offset_minutes = (plus ? 1 : -1) * (hours * 60 + minutes);
  } else {
    in.fail(cat("expected 'Z' or a UTC offset at offset ", in.at()));
  }
  if (!in.error() && !in.done())
    in.fail(cat("unexpected text after the offset at offset ", in.at()));
  if (in.error()) return std::unexpected(TimestampError{*in.error()});
  if (auto ranges = check_ranges(t); !ranges) return std::unexpected(ranges.error());
  return t;
}

}  // namespace tavrin::updater
