// Sends a click on a link meant for a new window (target "_blank", or Ctrl
// or Shift held) to the opener module, which opens what its scope allows
// in the user's own programs. The call is neither awaited nor caught: a
// refused address leaves an unhandled rejection and, the default action
// being prevented, no navigation either.
(() => {
  "use strict";
  const bridge = window.hostBridge;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const opened = new Set(["http:", "https:", "mailto:", "tel:"]);

  // An SVG link's href and target are animated strings.
  const text = (value) =>
      typeof value === "string" ? value : (value && typeof value.animVal === "string" ? value.animVal : "");

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find(
        (node) => typeof node.nodeName === "string" && node.nodeName.toUpperCase() === "A");
    if (!anchor) return;
    const href = text(anchor.href);
    if (!href) return;
    if (text(anchor.target) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;  // not an address: the page's own business
    }
    if (!opened.has(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", {url});
  });
})();
