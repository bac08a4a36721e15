#include <gtest/gtest.h>

#include <string>

#include "page_services/notification/notification_options.h"

namespace tavrin::page_services::notification {
namespace {

using nlohmann::json;

std::expected<NotificationOptions, std::string> read(const json& v) {
  return app::JsonRead<NotificationOptions>::read(v);
}

TEST(NotificationOptions, ReadsEveryField) {
  const json page = json::parse(R"({
    "id": -7, "channelId": "mail", "title": "T", "body": "B",
    "schedule": {"at": {"date": "2026-12-16T08:00:00.000Z", "repeating": true, "allowWhileIdle": false}},
    "largeBody": "LB", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
    "sound": "Mail", "inboxLines": ["1", "2"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
    "attachments": [{"id": "a", "url": "https://x.test/a.png"}], "extra": {"k": [1, null]},
    "ongoing": true, "autoCancel": true, "silent": true, "unknownKey": {"ignored": 1}
  })");
  auto o = read(page);
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->id, -7);
  EXPECT_EQ(o->channel_id, "mail");
  EXPECT_EQ(o->title, "T");
  EXPECT_EQ(o->body, "B");
  ASSERT_TRUE(o->schedule.has_value());
  const auto* at = std::get_if<schedule::At>(&*o->schedule);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->date, "2026-12-16T08:00:00.000Z");
  EXPECT_TRUE(at->repeating);
  EXPECT_EQ(o->large_body, "LB");
  EXPECT_EQ(o->summary, "S");
  EXPECT_EQ(o->action_type_id, "A");
  EXPECT_EQ(o->group, "G");
  EXPECT_TRUE(o->group_summary);
  EXPECT_EQ(o->sound, "Mail");
  EXPECT_EQ(o->inbox_lines, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(o->icon, "i");
  EXPECT_EQ(o->large_icon, "li");
  EXPECT_EQ(o->icon_color, "#fff");
  ASSERT_EQ(o->attachments.size(), 1u);
  EXPECT_EQ(o->attachments[0].url, "https://x.test/a.png");
  EXPECT_EQ(o->extra, json::parse(R"({"k": [1, null]})"));
  EXPECT_TRUE(o->ongoing);
  EXPECT_TRUE(o->auto_cancel);
  EXPECT_TRUE(o->silent);
}

TEST(NotificationOptions, DefaultsAndNulls) {
  auto o = read(json::parse(R"({"title": null, "body": null, "sound": null, "schedule": null,
                                "icon": null, "channelId": null})"));
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_FALSE(o->id || o->title || o->body || o->sound || o->schedule || o->icon || o->channel_id);
  EXPECT_FALSE(o->group_summary || o->ongoing || o->auto_cancel || o->silent);
  EXPECT_TRUE(o->inbox_lines.empty());
  EXPECT_TRUE(o->attachments.empty());
  EXPECT_EQ(o->extra, json::object());
}

TEST(NotificationOptions, AcceptsTheShapesPagesBuild) {
  const char* const accepted[] = {
      R"({"id": 2147483647})",
      R"({"id": -2147483648})",
      R"({"schedule": {"at": {"date": "2026-01-01T00:00:00Z"}}})",
      R"({"schedule": {"interval": {"interval": {}, "allowWhileIdle": true}}})",
      R"({"schedule": {"interval": {"interval": {"year": 2027, "month": 1, "day": 31, "weekday": 7,
                                                  "hour": 23, "minute": 59, "second": 0}}}})",
      R"({"schedule": {"interval": {"interval": {"hour": null}}}})",
      R"({"schedule": {"every": {"interval": "twoWeeks", "count": 2, "allowWhileIdle": false}}})",
      R"({"schedule": {"every": {"interval": "second", "count": 4294967295}}})",
      R"({"attachments": []})",
      R"({"extra": {}})",
  };
  for (const char* text : accepted) {
    auto o = read(json::parse(text));
    EXPECT_TRUE(o.has_value()) << text << ": " << o.error();
  }
}

TEST(NotificationOptions, RejectsWrongShapesWithTheReason) {
  const std::pair<const char*, std::string> cases[] = {
      {R"(7)", "invalid type: integer `7`, expected a map"},
      {R"(null)", "invalid type: null, expected a map"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"({"id": 1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"id": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"id": null})", "invalid type: null, expected i32"},
      {R"({"id": "1"})", "invalid type: string \"1\", expected i32"},
      {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"body": ["x"]})", "invalid type: sequence, expected a string"},
      {R"({"sound": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"silent": null})", "invalid type: null, expected a boolean"},
      {R"({"ongoing": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"autoCancel": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"groupSummary": null})", "invalid type: null, expected a boolean"},
      {R"({"inboxLines": null})", "invalid type: null, expected a sequence"},
      {R"({"inboxLines": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"attachments": [{"id": "a"}]})", "missing field `url`"},
      {R"({"attachments": [{"url": "u"}]})", "missing field `id`"},
      {R"({"attachments": ["a"]})", "invalid type: string \"a\", expected an attachment"},
      {R"({"extra": []})", "invalid type: sequence, expected a map"},
      {R"({"extra": null})", "invalid type: null, expected a map"},
      {R"({"schedule": 5})", "invalid type: integer `5`, expected a schedule"},
      {R"({"schedule": {}})", "invalid value: map, expected a map with a single key"},
      {R"({"schedule": {"at": {"date": "x"}, "every": {}}})",
       "invalid value: map, expected a map with a single key"},
      {R"({"schedule": {"on": {}}})", "unknown variant `on`, expected one of `at`, `interval`, `every`"},
      {R"({"schedule": "at"})", "schedule `at` needs its fields"},
      {R"({"schedule": {"at": {}}})", "missing field `date`"},
      {R"({"schedule": {"at": {"date": 1}}})", "invalid type: integer `1`, expected a string"},
      {R"({"schedule": {"at": {"date": "x", "repeating": null}}})",
       "invalid type: null, expected a boolean"},
      {R"({"schedule": {"at": []}})", "invalid type: sequence, expected a map"},
      {R"({"schedule": {"interval": {}}})", "missing field `interval`"},
      {R"({"schedule": {"interval": {"interval": {"hour": 24.5}}}})",
       "invalid type: floating point `24.5`, expected u8"},
      {R"({"schedule": {"interval": {"interval": {"minute": 256}}}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"schedule": {"interval": {"interval": {"second": -1}}}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"schedule": {"interval": {"interval": {"year": 2147483648}}}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"schedule": {"interval": {"interval": "daily"}}})",
       "invalid type: string \"daily\", expected a schedule interval"},
      {R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})",
       "unknown variant `fortnight`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, "
       "`hour`, `minute`, `second`"},
      {R"({"schedule": {"every": {"interval": "Day", "count": 1}}})",
       "unknown variant `Day`, expected one of `year`, `month`, `twoWeeks`, `week`, `day`, "
       "`hour`, `minute`, `second`"},
      {R"({"schedule": {"every": {"interval": "day"}}})", "missing field `count`"},
      {R"({"schedule": {"every": {"interval": "day", "count": -1}}})",
       "invalid value: integer `-1`, expected u32"},
      // The first field that does not fit, in the record's order.
      {R"({"silent": null, "id": 1.5})", "invalid type: floating point `1.5`, expected i32"},
  };
  for (const auto& [text, reason] : cases) {
    auto o = read(json::parse(text));
    ASSERT_FALSE(o.has_value()) << text;
    EXPECT_EQ(o.error(), reason) << text;
  }
}

}  // namespace
}  // namespace tavrin::page_services::notification
