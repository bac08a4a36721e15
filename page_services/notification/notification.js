// Adds the "notification" namespace to the page API global, when there is
// one: the page's web notifications, plus the host's notification commands.
(() => {
  "use strict";
  const api = window.hostApi;
  if (!api) return;
  const {invoke, HostChannel} = api.core;
  const command = (name, args = {}) => invoke(`plugin:notification|${name}`, args);

  const ScheduleEvery = Object.freeze({
    Year: "year", Month: "month", TwoWeeks: "twoWeeks", Week: "week", Day: "day", Hour: "hour",
    Minute: "minute", Second: "second",
  });
  const Importance = Object.freeze({None: 0, Min: 1, Low: 2, Default: 3, High: 4});
  const Visibility = Object.freeze({Secret: -1, Private: 0, Public: 1});
  const Schedule = Object.freeze({
    at: (date, repeating = false, allowWhileIdle = false) => ({at: {date, repeating, allowWhileIdle}}),
    interval: (interval, allowWhileIdle = false) => ({interval: {interval, allowWhileIdle}}),
    every: (unit, count, allowWhileIdle = false) => ({every: {interval: unit, count, allowWhileIdle}}),
  });

  // The host's listeners, asked for under the command's name and, failing
  // that, under its older spelling.
  const listen = (event, callback) => {
    const handler = new HostChannel(callback);
    const args = {event, handler};
    return command("register_listener", args)
        .catch(() => command("registerListener", args))
        .then(() => Object.freeze({unregister: () => handler.close()}),
              (error) => {
                handler.close();
                throw error;
              });
  };

  const notification = {
    ScheduleEvery,
    Importance,
    Visibility,
    Schedule,
    isPermissionGranted: () => {
      const permission = window.Notification.permission;
      if (permission !== "default") return Promise.resolve(permission === "granted");
      return command("is_permission_granted");
    },
    requestPermission: () => window.Notification.requestPermission(),
    sendNotification: (options) => {
      if (typeof options === "string") new window.Notification(options);
      else new window.Notification(options.title, options);
    },
    active: () => command("get_active"),
    pending: () => command("get_pending"),
    cancel: (notifications) => command("cancel", {notifications}),
    cancelAll: () => command("cancel"),
    removeActive: (notifications) => command("remove_active", {notifications}),
    removeAllActive: () => command("remove_active"),
    registerActionTypes: (types) => command("register_action_types", {types}),
    createChannel: (channel) => command("create_channel", Object.assign({}, channel)),
    removeChannel: (id) => command("delete_channel", {id}),
    channels: () => command("listChannels"),
    onNotificationReceived: (callback) => listen("notification", callback),
    onAction: (callback) => listen("actionPerformed", callback),
  };
  Object.defineProperty(api, "notification", {value: Object.freeze(notification), enumerable: true});
})();
