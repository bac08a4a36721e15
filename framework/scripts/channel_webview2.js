// Host end of the command channel inside the page (WebView2). The engine
// has no script world for the host: this script runs in the page's own
// world, the first of the host's scripts and before every script of the
// document, in the top-level document only (top_document_webview2.js
// runs it; it checks that itself too, before the key is stored anywhere). It also ends at once when the bridge global is
// there already: a second run in the same document makes no second channel
// and no second listener. What keeps the key from page scripts instead of
// a world of its own: it lives only in this closure; everything the
// channel calls later is taken now, before any page script can replace it
// to watch what it is given; and the host checks the key, the document's
// token and the sender URL the engine reports, never the page's own claim.
//
// It carries the calls the bridge hands it as document events to the host,
// and the host's answers back the same way, as the other engines' channel
// does. Every message line is the launch key, this document's token, one
// letter, a number and ":": "h" introduces the document (its URL follows),
// "c" carries a call (the bridge's JSON text follows). The calls the bridge
// hands over together travel as one message, one line each (at most
// maxLines). The host answers every line by a string message of its own:
// this document's token, the number, ":" and "1" with the JSON result, "0"
// with the text the call is refused with, or "2" when the introduction came
// too early and is to be repeated. A message without this document's token
// belongs to another document and is ignored.
(() => {
  "use strict";
  if (window !== window.top || window.hostBridge) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== "function") return;

  const key = "@CHANNEL_KEY@";
  const uncurry = (f) => Function.prototype.call.bind(f);
  const postMessage = webview.postMessage.bind(webview);
  const listenToHost = webview.addEventListener.bind(webview);
  const listenToDocument = EventTarget.prototype.addEventListener.bind(document);
  const listenToWindow = EventTarget.prototype.addEventListener.bind(window);
  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  const NewEvent = Event;
  const NewCustomEvent = CustomEvent;
  const later = setTimeout.bind(window);
  const slice = uncurry(String.prototype.slice);
  const indexOf = uncurry(String.prototype.indexOf);
  const toNumber = Number;
  const isSafeInteger = Number.isSafeInteger;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const dataGetter = Object.getOwnPropertyDescriptor(MessageEvent.prototype, "data");
  const dataOf = dataGetter && dataGetter.get ? uncurry(dataGetter.get) : (event) => event.data;

  const token = (() => {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  })();
  const prefix = key + token;

  // Messages sent and not answered yet, by number.
  const waiting = new Map();
  let lastNumber = 0;
  // The line of a message asking `onAnswer` to be called with the answer.
  const line = (letter, text, onAnswer) => {
    const number = ++lastNumber;
    mapSet(waiting, number, onAnswer);
    return prefix + letter + number + ":" + text;
  };
  const send = (letter, text, onAnswer) => postMessage(line(letter, text, onAnswer));
  // The host takes no more lines in one message.
  const maxLines = 256;

  listenToHost("message", (event) => {
    const text = dataOf(event);
    if (typeof text !== "string" || slice(text, 0, token.length) !== token) return;
    const colon = indexOf(text, ":", token.length);
    if (colon < 0) return;
    const number = toNumber(slice(text, token.length, colon));
    const onAnswer = mapGet(waiting, number);
    if (onAnswer === undefined) return;
    mapDelete(waiting, number);
    onAnswer(slice(text, colon + 1));
  });

  // Whether the host has answered this document's introduction. Until then
  // the bridge keeps its calls; after it, every call gets an answer.
  let answered = false;
  const announceReady = () => dispatch(new NewEvent("tavrin-bridge:ready"));

  // The document may speak before the host has heard of its commit; the
  // host then asks for the introduction again (for ten seconds at most).
  let retries = 0;
  const introduce = () => {
    send("h", location.href, (answer) => {
      if (answer[0] === "2" && ++retries < 200) {
        later(introduce, 50);
        return;
      }
      answered = true;
      announceReady();
    });
  };

  // The bridge hands over the calls of one task together: the number of
  // the first, then one JSON text per line. They travel together too, and
  // each answer goes back on its own as "<number> <answer>".
  const reply = (number, text) => {
    dispatch(new NewCustomEvent("tavrin-bridge:reply", {detail: number + " " + text}));
  };

  listenToDocument("tavrin-bridge:call", (event) => {
    const d = event.detail;
    if (typeof d !== "string") return;
    const newline = indexOf(d, "\n");
    const first = toNumber(slice(d, 0, newline));
    if (newline < 1 || !isSafeInteger(first)) return;
    let number = first;
    let start = newline + 1;
    let message = "";
    let lines = 0;
    for (;;) {
      const end = indexOf(d, "\n", start);
      const call = number++;
      const text = line("c", slice(d, start, end < 0 ? d.length : end), (answer) => reply(call, answer));
      message = lines ? message + "\n" + text : text;
      if (++lines === maxLines || end < 0) {
        postMessage(message);
        lines = 0;
      }
      if (end < 0) return;
      start = end + 1;
    }
  });

  listenToDocument("tavrin-bridge:probe", () => {
    if (answered) announceReady();
  });

  // A document restored from the back/forward cache introduces itself
  // again: the host forgets documents once another one is committed.
  listenToWindow("pageshow", (event) => {
    if (event.isTrusted && event.persisted) {
      retries = 0;
      introduce();
    }
  });

  introduce();
})();
