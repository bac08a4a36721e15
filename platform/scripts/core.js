// Page API global: one namespace per area, each a thin wrapper over the
// bridge. Added to every page before the page's own scripts.
(function () {
  if (window.hostApi) return;
  const namespaces = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path",
                      "tray", "webview", "webviewWindow", "window"];
  const api = {};
  for (const name of namespaces) {
    Object.defineProperty(api, name, { value: Object.freeze({}), enumerable: true });
  }
  Object.defineProperty(window, "hostApi", { value: api, enumerable: false });
})();
