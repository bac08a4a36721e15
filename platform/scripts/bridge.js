// Bridge global. Until the command channel exists every call is refused, so
// pages can already feature-test it.
(function () {
  if (window.hostBridge) return;
  const bridge = {
    invoke(cmd) {
      return Promise.reject("Command " + cmd + " not available: the command bridge is not enabled");
    },
  };
  Object.defineProperty(window, "hostBridge", { value: Object.freeze(bridge), enumerable: false });
})();
