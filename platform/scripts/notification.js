// Adds the "notification" namespace to the page API global, when there is one.
(function () {
  if (!window.hostApi) return;
  Object.defineProperty(window.hostApi, "notification", { value: Object.freeze({}), enumerable: true });
})();
