#include "page_services/notification/notification_options.h"

#include <array>
#include <string_view>
#include <utility>

namespace tavrin::app {
namespace {

namespace n = page_services::notification;

// A small unsigned calendar field (month, hour, ...).
std::expected<std::uint8_t, std::string> read_u8(const nlohmann::json& v) {
  // is_number_integer() holds for unsigned values too.
  if (!v.is_number_integer()) return std::unexpected(invalid_type(v, "u8"));
  const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 255
                                           : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
  if (!fits) return std::unexpected(invalid_value(v, "u8"));
  return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

// Reads the members of a record into `out`, field by field; the first
// field that does not fit ends the read with its reason.
class Fields {
 public:
  explicit Fields(const nlohmann::json& object) : object_(object) {}

  // Absent or null: not given.
  template <class T>
  Fields& nullable(std::string_view key, std::optional<T>& out) {
    if (!error_) return *this;
    const nlohmann::json* v = find_member(object_, key);
    if (!v) return *this;
    auto read = JsonRead<std::optional<T>>::read(*v);
    if (!read) return fail(std::move(read).error());
    out = std::move(*read);
    return *this;
  }

  Fields& nullable_u8(std::string_view key, std::optional<std::uint8_t>& out) {
    if (!error_) return *this;
    const nlohmann::json* v = find_member(object_, key);
    if (!v || v->is_null()) return *this;
    auto read = read_u8(*v);
    if (!read) return fail(std::move(read).error());
    out = *read;
    return *this;
  }

  // Absent: `out` keeps its default. Present: must fit T (null does not).
  template <class T>
  Fields& defaulted(std::string_view key, T& out) {
    if (!error_) return *this;
    const nlohmann::json* v = find_member(object_, key);
    if (!v) return *this;
    auto read = JsonRead<T>::read(*v);
    if (!read) return fail(std::move(read).error());
    out = std::move(*read);
    return *this;
  }

  // Absent: not given. Present: must fit T (null does not).
  template <class T>
  Fields& present(std::string_view key, std::optional<T>& out) {
    if (!error_) return *this;
    const nlohmann::json* v = find_member(object_, key);
    if (!v) return *this;
    auto read = JsonRead<T>::read(*v);
    if (!read) return fail(std::move(read).error());
    out = std::move(*read);
    return *this;
  }

  // Must be present and fit T.
  template <class T>
  Fields& required(std::string_view key, T& out) {
    if (!error_) return *this;
    const nlohmann::json* v = find_member(object_, key);
    if (!v) return fail(missing_field(key));
    return defaulted(key, out);
  }

  // Any JSON object, values unchecked.
  Fields& object(std::string_view key, nlohmann::json& out) {
    if (!error_) return *this;
    const nlohmann::json* v = find_member(object_, key);
    if (!v) return *this;
    if (!v->is_object()) return fail(invalid_type(*v, "a map"));
    out = *v;
    return *this;
  }

  template <class T>
  std::expected<T, std::string> result(T value) && {
    if (!error_) return std::unexpected(std::move(error_).error());
    return value;
  }

 private:
  Fields& fail(std::string reason) {
    error_ = std::unexpected(std::move(reason));
    return *this;
  }

  const nlohmann::json& object_;
  std::expected<void, std::string> error_;
};

constexpr std::array<std::pair<std::string_view, n::ScheduleUnit>, 8> kUnits{{
    {"year", n::ScheduleUnit::kYear},
    {"month", n::ScheduleUnit::kMonth},
    {"twoWeeks", n::ScheduleUnit::kTwoWeeks},
    {"week", n::ScheduleUnit::kWeek},
    {"day", n::ScheduleUnit::kDay},
    {"hour", n::ScheduleUnit::kHour},
    {"minute", n::ScheduleUnit::kMinute},
    {"second", n::ScheduleUnit::kSecond},
}};

}  // namespace

std::expected<n::ScheduleInterval, std::string> JsonRead<n::ScheduleInterval>::read(
    const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a schedule interval"));
  n::ScheduleInterval i;
  Fields f(v);
  f.nullable("year", i.year)
      .nullable_u8("month", i.month)
      .nullable_u8("day", i.day)
      .nullable_u8("weekday", i.weekday)
      .nullable_u8("hour", i.hour)
      .nullable_u8("minute", i.minute)
      .nullable_u8("second", i.second);
  return std::move(f).result(std::move(i));
}

std::expected<n::ScheduleUnit, std::string> JsonRead<n::ScheduleUnit>::read(
    const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a schedule unit"));
  const auto& name = v.get_ref<const std::string&>();
  std::array<std::string_view, kUnits.size()> names;
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    if (kUnits[i].first == name) return kUnits[i].second;
    names[i] = kUnits[i].first;
  }
  return std::unexpected(unknown_variant(name, names));
}

std::expected<n::Schedule, std::string> JsonRead<n::Schedule>::read(const nlohmann::json& v) {
  static constexpr std::array<std::string_view, 3> kForms{"at", "interval", "every"};
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    for (auto form : kForms) {
      if (name == form) return std::unexpected("schedule `" + name + "` needs its fields");
    }
    return std::unexpected(unknown_variant(name, kForms));
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a schedule"));
  if (v.size() != 1) return std::unexpected(invalid_value(v, "a map with a single key"));
  const auto member = v.begin();
  const std::string& form = member.key();
  const nlohmann::json& body = member.value();
  if (form != "at" && form != "interval" && form != "every") {
    return std::unexpected(unknown_variant(form, kForms));
  }
  if (!body.is_object()) return std::unexpected(invalid_type(body, "a map"));
  Fields f(body);
  if (form == "at") {
    n::schedule::At at;
    f.required("date", at.date)
        .defaulted("repeating", at.repeating)
        .defaulted("allowWhileIdle", at.allow_while_idle);
    return std::move(f).result(n::Schedule(std::move(at)));
  }
  if (form == "interval") {
    n::schedule::Interval interval;
    f.required("interval", interval.interval).defaulted("allowWhileIdle", interval.allow_while_idle);
    return std::move(f).result(n::Schedule(std::move(interval)));
  }
  n::schedule::Every every;
  f.required("interval", every.interval)
      .required("count", every.count)
      .defaulted("allowWhileIdle", every.allow_while_idle);
  return std::move(f).result(n::Schedule(std::move(every)));
}

std::expected<n::Attachment, std::string> JsonRead<n::Attachment>::read(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "an attachment"));
  n::Attachment a;
  Fields f(v);
  f.required("id", a.id).required("url", a.url);
  return std::move(f).result(std::move(a));
}

std::expected<n::NotificationOptions, std::string> JsonRead<n::NotificationOptions>::read(
    const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  n::NotificationOptions o;
  Fields f(v);
  f.present("id", o.id)
      .nullable("channelId", o.channel_id)
      .nullable("title", o.title)
      .nullable("body", o.body)
      .nullable("schedule", o.schedule)
      .nullable("largeBody", o.large_body)
      .nullable("summary", o.summary)
      .nullable("actionTypeId", o.action_type_id)
      .nullable("group", o.group)
      .defaulted("groupSummary", o.group_summary)
      .nullable("sound", o.sound)
      .defaulted("inboxLines", o.inbox_lines)
      .nullable("icon", o.icon)
      .nullable("largeIcon", o.large_icon)
      .nullable("iconColor", o.icon_color)
      .defaulted("attachments", o.attachments)
      .object("extra", o.extra)
      .defaulted("ongoing", o.ongoing)
      .defaulted("autoCancel", o.auto_cancel)
      .defaulted("silent", o.silent);
  return std::move(f).result(std::move(o));
}

}  // namespace tavrin::app
