// Replaces window.Notification by one that asks the notification module
// for a toast. Permission is never asked of the user here: the property
// reads "default" while this script runs, "denied" from the first
// asynchronous step on, and what requestPermission() last answered after.
(() => {
  "use strict";
  const bridge = window.hostBridge;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const command = (name, args) => invoke(`plugin:notification|${name}`, args);

  let permission = "default";
  const fromAnswer = (answer) =>
      answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;

  // The toast is asked for whatever `permission` reads; the page's own
  // options object travels, with the title it was constructed with, and
  // is frozen so that what was sent is what the page keeps. A failed call
  // is left unhandled, for the page's own rejection reporting.
  class Notification {
    constructor(title, options = {}) {
      options.title = title;
      Object.freeze(options);
      command("notify", {options});
    }

    static async requestPermission() {
      const answer = await command("request_permission");
      permission = fromAnswer(answer);
      return answer;
    }
  }
  Object.defineProperty(Notification, "permission", {
    enumerable: true,
    get: () => permission,
    set: () => {
      throw new Error("Readonly property");
    },
  });
  Object.defineProperty(window, "Notification",
                        {value: Notification, writable: true, configurable: true});

  // Without asking the host: whatever `permission` reads at this point
  // ("default") is not "granted".
  Promise.resolve(permission === "granted").then((granted) => {
    permission = granted ? "granted" : "denied";
  });
})();
