// Adds the "opener" namespace to the page API global, when there is one:
// opening addresses and files with the system's programs.
(() => {
  "use strict";
  const api = window.hostApi;
  if (!api) return;
  const invoke = api.core.invoke;
  const opener = {
    openUrl: (url, openWith = undefined) =>
        invoke("plugin:opener|open_url", {url, with: openWith}),
    openPath: (path, openWith = undefined) =>
        invoke("plugin:opener|open_path", {path, with: openWith}),
    revealItemInDir: (paths) =>
        invoke("plugin:opener|reveal_item_in_dir", {paths: typeof paths === "string" ? [paths] : paths}),
  };
  Object.defineProperty(api, "opener", {value: Object.freeze(opener), enumerable: true});
})();
