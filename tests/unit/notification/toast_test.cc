#include <gtest/gtest.h>

#include <string>

#include "page_services/notification/notification_options.h"
#include "page_services/notification/toast.h"
#include "page_services/notification/toast_xml.h"

namespace tavrin::page_services::notification {
namespace {

using nlohmann::json;

std::string xml(std::string_view title, std::string_view body, std::string_view audio) {
  return "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text>" +
         std::string(title) + "</text><text></text><text>" + std::string(body) +
         "</text></binding></visual>" + std::string(audio) + "</toast>";
}

const std::string kSilent = "<audio silent=\"true\"/>";

std::string event(std::string_view name) {
  return "<audio src=\"ms-winsoundevent:Notification." + std::string(name) + "\"/>";
}

TEST(ToastXml, FollowsTheOptions) {
  const std::pair<json, std::string> cases[] = {
      {{{"title", "Hi"}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"body", "x"}, {"sound", "Default"}}, xml("Hi", "x", "")},
      {{{"title", "Hi"}, {"sound", "Mail"}}, xml("Hi", "", event("Mail"))},
      {{{"title", "Hi"}, {"sound", "Alarm3"}}, xml("Hi", "", event("Looping.Alarm3"))},
      {{{"title", "Hi"}, {"sound", "Call10"}}, xml("Hi", "", event("Looping.Call10"))},
      // Names are compared exactly.
      {{{"title", "Hi"}, {"sound", "mail"}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", "default"}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", "Alarm1"}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", "Alarm11"}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", "Alarm02"}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", "Call "}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", ""}}, xml("Hi", "", kSilent)},
      {{{"title", "Hi"}, {"sound", nullptr}}, xml("Hi", "", kSilent)},
      // The product name stands in for a missing title.
      {json::object(), xml("Tavrin", "", kSilent)},
      {{{"title", nullptr}, {"body", nullptr}}, xml("Tavrin", "", kSilent)},
      {{{"title", ""}}, xml("", "", kSilent)},
      // Markup and quotes are text.
      {{{"title", "<b>\"Q\" & 'A'</b>"}, {"body", "a < b && c > d"}},
       xml("&lt;b&gt;&quot;Q&quot; &amp; &apos;A&apos;&lt;/b&gt;", "a &lt; b &amp;&amp; c &gt; d",
           kSilent)},
      {{{"title", "</text></binding><text>x"}}, xml("&lt;/text&gt;&lt;/binding&gt;&lt;text&gt;x", "", kSilent)},
      // Characters XML cannot carry are dropped; tab, line breaks and
      // non-ASCII text stay.
      {{{"title", std::string("a\x01\x1f" "b\0c", 6)}, {"body", "l1\n\tl2\r\xc3\xa9 \xe2\x9c\x89"}},
       xml("abc", "l1\n\tl2\r\xc3\xa9 \xe2\x9c\x89", kSilent)},
      // An icon is accepted and shows nothing.
      {{{"title", "Icon"}, {"icon", "https://workspace.tavrin.test/icon.png"}},
       xml("Icon", "", kSilent)},
      {{{"title", "Icon"}, {"icon", "/usr/share/icons/x.png"}, {"largeIcon", "x"}}, xml("Icon", "", kSilent)},
  };
  for (const auto& [options, expected] : cases) {
    SCOPED_TRACE(options.dump());
    auto read = app::JsonRead<NotificationOptions>::read(options);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(toast_xml(make_toast(*read)), expected);
  }
}

TEST(ToastSound, KnowsExactlyTheTwentyFiveNames) {
  const char* const notification[] = {"IM", "Mail", "Reminder", "SMS"};
  int recognised = 1;
  EXPECT_EQ(toast_sound("Default"), (Sound{SoundKind::kDefault, ""}));
  for (const char* name : notification) {
    EXPECT_EQ(toast_sound(name), (Sound{SoundKind::kNotification, name}));
    ++recognised;
  }
  for (std::string family : {"Alarm", "Call"}) {
    EXPECT_EQ(toast_sound(family), (Sound{SoundKind::kLooping, family}));
    ++recognised;
    for (int i = 2; i <= 10; ++i) {
      const std::string name = family + std::to_string(i);
      EXPECT_EQ(toast_sound(name), (Sound{SoundKind::kLooping, name})) << name;
      ++recognised;
    }
  }
  EXPECT_EQ(recognised, 25);
  for (const char* other : {"Alarm0", "Alarm1", "Call1", "AlarmX", "Looping.Alarm", "Im", "SMS ",
                            " Mail", "Notification.Mail", "ALARM"}) {
    EXPECT_EQ(toast_sound(std::string(other)).kind, SoundKind::kSilent) << other;
  }
  EXPECT_EQ(toast_sound(std::nullopt).kind, SoundKind::kSilent);
}

TEST(ToastAppId, PowerShellOnlyFromABuildTreesOutputFolder) {
  const std::string_view id = "com.tavrinco.desktop";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:\\work\\tavrin\\build-win\\src", kPowerShellAppId},
      {"Z:\\home\\dev\\main\\out\\src\\Debug", kPowerShellAppId},
      {"C:\\dev\\tavrin\\build\\src\\Release", kPowerShellAppId},
      // Installed, or merely similar.
      {"C:\\Users\\a\\AppData\\Local\\Tavrin", id},
      {"C:\\Program Files\\Tavrin", id},
      {"C:\\work\\tavrin\\build-win\\src\\", id},
      {"C:\\work\\tavrin\\build-win\\SRC", id},
      {"C:\\work\\tavrin\\src\\release", id},
      {"C:\\work\\tavrin\\my-build-win\\src", id},
      {"C:\\work\\tavrin\\src\\Debug\\bin", id},
      {"", id},
  };
  for (const auto& [folder, expected] : cases) {
    EXPECT_EQ(toast_app_id(folder, id), expected) << folder;
  }
}

}  // namespace
}  // namespace tavrin::page_services::notification
