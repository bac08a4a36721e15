// Adds the "updater" namespace to the page API global, when there is one.
(function () {
  if (!window.hostApi) return;
  Object.defineProperty(window.hostApi, "updater", { value: Object.freeze({}), enumerable: true });
})();
