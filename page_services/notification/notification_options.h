// The argument record of the notification module's `notify` command, read
// from the page's JSON with exact shapes: booleans strictly true or false,
// strings or null where a field is nullable, `id` a signed 32-bit integer,
// unknown keys ignored. A mismatch reads as the reason the page is given,
// e.g. "invalid type: null, expected a boolean".
//
// Most fields are accepted and never used on this platform; they are kept
// so that the record says what a page may send. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/json_read.h"

namespace tavrin::page_services::notification {

// Calendar fields of a repeating schedule; an absent field matches any value.
struct ScheduleInterval {
  std::optional<std::int32_t> year;
  std::optional<std::uint8_t> month;
  std::optional<std::uint8_t> day;
  std::optional<std::uint8_t> weekday;
  std::optional<std::uint8_t> hour;
  std::optional<std::uint8_t> minute;
  std::optional<std::uint8_t> second;
};

enum class ScheduleUnit { kYear, kMonth, kTwoWeeks, kWeek, kDay, kHour, kMinute, kSecond };

namespace schedule {
struct At {
  std::string date;  // as the page serialised it (a Date becomes ISO text)
  bool repeating = false;
  bool allow_while_idle = false;  // "allowWhileIdle"
};
struct Interval {
  ScheduleInterval interval;
  bool allow_while_idle = false;
};
struct Every {
  ScheduleUnit interval = ScheduleUnit::kDay;
  std::uint32_t count = 0;
  bool allow_while_idle = false;
};
}  // namespace schedule

using Schedule = std::variant<schedule::At, schedule::Interval, schedule::Every>;

struct Attachment {
  std::string id;
  std::string url;
};

struct NotificationOptions {
  std::optional<std::int32_t> id;  // absent: none (no use for one here)
  std::optional<std::string> channel_id;  // "channelId"
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;  // "largeBody"
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;  // "actionTypeId"
  std::optional<std::string> group;
  bool group_summary = false;  // "groupSummary"
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;  // "inboxLines"
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;  // "largeIcon"
  std::optional<std::string> icon_color;  // "iconColor"
  std::vector<Attachment> attachments;
  nlohmann::json extra = nlohmann::json::object();  // any JSON object
  bool ongoing = false;
  bool auto_cancel = false;  // "autoCancel"
  bool silent = false;
};

}  // namespace tavrin::page_services::notification

namespace tavrin::app {

template <>
struct JsonRead<page_services::notification::ScheduleInterval> {
  static std::expected<page_services::notification::ScheduleInterval, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::notification::ScheduleUnit> {
  static std::expected<page_services::notification::ScheduleUnit, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::notification::Schedule> {
  static std::expected<page_services::notification::Schedule, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::notification::Attachment> {
  static std::expected<page_services::notification::Attachment, std::string> read(
      const nlohmann::json& v);
};

template <>
struct JsonRead<page_services::notification::NotificationOptions> {
  static std::expected<page_services::notification::NotificationOptions, std::string> read(
      const nlohmann::json& v);
};

}  // namespace tavrin::app
