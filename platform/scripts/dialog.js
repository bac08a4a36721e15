// Adds the "dialog" namespace to the page API global, when there is one.
(function () {
  if (!window.hostApi) return;
  Object.defineProperty(window.hostApi, "dialog", { value: Object.freeze({}), enumerable: true });
})();
