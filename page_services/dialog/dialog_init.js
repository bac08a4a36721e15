// Replaces window.alert and window.confirm by calls of the dialog module.
// Neither waits for the host: a page never blocks on them.
(() => {
  "use strict";
  const bridge = window.hostBridge;
  if (!bridge) return;
  const invoke = bridge.invoke;
  // The argument's own toString: none (no argument, null) is a TypeError.
  const text = (value) => value.toString();

  // A refusal or failure of the call is left unhandled, for the page's
  // own rejection reporting.
  window.alert = function alert(message) {
    invoke("plugin:dialog|message", {message: text(message)});
  };

  // Answers false at once, whatever the host would say: page code reads
  // the result as a boolean, and nothing may count as confirmed without
  // the user. The call still goes out, its failure (conversion included)
  // left unhandled like alert's.
  window.confirm = function confirm(message) {
    (async () => invoke("plugin:dialog|confirm", {message: text(message)}))();
    return false;
  };
})();
