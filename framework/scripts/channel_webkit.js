// Host end of the command channel inside the page (WebKitGTK). Runs in the
// host's own script world of the top-level document only, so page scripts
// and frames can neither read the key nor reach the message handler. It
// carries calls that the page-world bridge hands it as document events to
// the host, and the host's answers back the same way.
//
// Every message line starts with the launch key and this document's token,
// then one letter: "h" introduces the document (its URL follows), "c"
// carries a call (the bridge's JSON text follows), "w" asks for the answer
// of a call of a batch that was still running (its number follows). A
// message of one line is answered with "1" and the JSON result, or "0" and
// the text the call is refused with. The calls the bridge hands over
// together travel as one message, one line each; the host answers such a
// batch as framework/core/channel_batch.h describes.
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

  const handler = window.webkit.messageHandlers[handlerName];
  const post = (text) => handler.postMessage(text);
  const errorText = (e) => "0" + String((e && e.message) || e);
  const unreadable = "0Command channel: unreadable answer";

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

  // One event object carries every answer (see the bridge); its detail is
  // a string, which reaches the page's world as it is.
  const replyEvent = new CustomEvent("tavrin-bridge:reply");
  let replying = false;
  const relay = (detail) => {
    if (replying) {
      document.dispatchEvent(new CustomEvent("tavrin-bridge:reply", {detail}));
      return;
    }
    replying = true;
    try {
      replyEvent.initCustomEvent("tavrin-bridge:reply", false, false, detail);
      document.dispatchEvent(replyEvent);
    } finally {
      replying = false;
    }
  };
  const relayOne = (number, text) =>
    relay(number + " " + (typeof text === "string" ? text : unreadable));

  // Answers of a batch's calls that were still running: each asked for on
  // its own, so that none waits for another.
  const fetchDeferred = (first, list) => {
    for (const entry of list.split(",")) {
      const colon = entry.indexOf(":");
      const number = first + Number(entry.slice(0, colon));
      post(prefix + "w" + entry.slice(colon + 1)).then(
        (text) => relayOne(number, text), (e) => relayOne(number, errorText(e)));
    }
  };

  const sendBatch = (first, lines) => {
    const refuseAll = (text) => {
      for (let i = 0; i < lines.length; i++) relayOne(first + i, text);
    };
    post(lines.map((line) => prefix + "c" + line).join("\n")).then((text) => {
      if (typeof text !== "string") {
        refuseAll(unreadable);
        return;
      }
      const semicolon = text[0] === "[" ? -1 : text.indexOf(";");
      if (text[0] !== "[" && semicolon < 0) {
        // The message as a whole was refused.
        refuseAll(text[0] === "0" ? text : unreadable);
        return;
      }
      relay(first + "," + lines.length + text.slice(semicolon + 1));
      if (semicolon > 0) fetchDeferred(first, text.slice(0, semicolon));
    }, (e) => refuseAll(errorText(e)));
  };

  document.addEventListener("tavrin-bridge:call", (event) => {
    const d = event.detail;
    if (typeof d !== "string") return;
    const newline = d.indexOf("\n");
    const first = Number(d.slice(0, newline));
    if (newline < 1 || !Number.isSafeInteger(first)) return;
    const calls = d.slice(newline + 1);
    if (calls.indexOf("\n") >= 0) {
      sendBatch(first, calls.split("\n"));
      return;
    }
    post(prefix + "c" + calls).then((text) => relayOne(first, text),
                                    (e) => relayOne(first, errorText(e)));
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
