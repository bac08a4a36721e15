// Host end of the command channel inside the page (WebKitGTK). Runs in the
// host's own script world of the top-level document only, so page scripts
// and frames can neither read the key nor reach the message handler. It
// carries calls that the page-world bridge hands it as document events to
// the host, and the host's answers back the same way.
//
// Every message starts with the launch key and this document's token, then
// one letter: "h" introduces the document (its URL follows), "c" carries a
// call (the bridge's JSON text follows). The host answers with "1" and the
// JSON result, or "0" and the text the call is refused with.
(() => {
  "use strict";
  const key = "@CHANNEL_KEY@";
  const handlerName = "@CHANNEL_HANDLER@";
  const token = (() => {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  })();
  const prefix = key + token;

  const post = (text) => window.webkit.messageHandlers[handlerName].postMessage(text);
  const errorText = (e) => "0" + String((e && e.message) || e);

  // Whether the host has answered this document's introduction. Until then
  // the bridge keeps its calls; after it, every call gets an answer.
  let answered = false;

  const announceReady = () => document.dispatchEvent(new Event("tavrin-bridge:ready"));

  const introduce = () => {
    const done = () => {
      answered = true;
      announceReady();
    };
    post(prefix + "h" + location.href).then(done, done);
  };

  const reply = (call, text) => {
    document.dispatchEvent(new CustomEvent("tavrin-bridge:reply", {
      detail: {callback: call.callback, error: call.error, reply: text},
    }));
  };

  document.addEventListener("tavrin-bridge:call", (event) => {
    const d = event.detail;
    if (!d || typeof d.message !== "string") return;
    const call = {callback: d.callback, error: d.error};
    post(prefix + "c" + d.message).then(
      (text) => reply(call, typeof text === "string" ? text : "0Command channel: unreadable answer"),
      (e) => reply(call, errorText(e)));
  });

  document.addEventListener("tavrin-bridge:probe", () => {
    if (answered) announceReady();
  });

  // A document restored from the back/forward cache introduces itself
  // again: the host forgets documents once another one is committed.
  window.addEventListener("pageshow", (event) => {
    if (event.isTrusted && event.persisted) introduce();
  });

  introduce();
})();
