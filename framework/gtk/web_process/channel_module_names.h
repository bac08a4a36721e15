// What the command channel's web-process module and the host agree on: the
// name of the messages between them (their parameters are byte strings),
// the page function the module gives the bridge script, and the text the
// page gets when no answer comes back.
#pragma once

namespace tavrin::gtk {

inline constexpr char kChannelMessageName[] = "tavrin-channel";
inline constexpr char kChannelFunction[] = "__tavrinChannel";
inline constexpr char kChannelUnreadable[] = "Command channel: unreadable answer";

}  // namespace tavrin::gtk
