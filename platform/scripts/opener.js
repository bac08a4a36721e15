// Adds the "opener" namespace to the page API global, when there is one.
(function () {
  if (!window.hostApi) return;
  Object.defineProperty(window.hostApi, "opener", { value: Object.freeze({}), enumerable: true });
})();
