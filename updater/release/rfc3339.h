// RFC 3339 timestamps ("2026-02-27T10:15:00Z", "2026-02-27T10:15:00.5+01:00"),
// checked down to the calendar: 30 February or 31 April do not parse.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::updater {

struct Timestamp {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;  // second 60: a leap second
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC

  // The instant; a leap second counts as the first second of the next minute.
  std::chrono::sys_time<std::chrono::nanoseconds> instant() const;
};

struct TimestampError {
  std::string message;
};

// "date-time" of RFC 3339: full-date "T" partial-time time-offset. "t" and
// "z" are accepted for "T" and "Z"; fractions of up to 9 digits; second 60
// only as a leap second at 23:59:60 UTC.
std::expected<Timestamp, TimestampError> parse_rfc3339(std::string_view text);

}  // namespace tavrin::updater
