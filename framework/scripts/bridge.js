// The bridge global, window.hostBridge: how page script calls host
// commands. Added to the top-level document before the page's own scripts.
//
//   hostBridge.invoke(cmd, args = {}, options) -> Promise
//   hostBridge.registerCallback(fn, once = false) -> number
//   hostBridge.unregisterCallback(number)
//   hostBridge.runCallback(number, value)
//   hostBridge.toWire: the symbol of the method an object may carry to say
//     how it travels (the method's result is sent instead of the object)
//
// On WebKitGTK calls travel through the function that the channel's module
// in the web process gives this script (and no page script); on WebView2
// they travel as document events to the channel's host end, which lives in
// a closure of its own. This script knows no secret.
(() => {
  "use strict";
  if (window.hostBridge) return;

  const toWire = Symbol.for("hostBridge.toWire");
  const tag = (value) => Object.prototype.toString.call(value);
  const isBytes = (value) => {
    const t = tag(value);
    return t === "[object Uint8Array]" || t === "[object ArrayBuffer]";
  };
  const byteValues = (value) =>
    Array.from(tag(value) === "[object ArrayBuffer]" ? new Uint8Array(value) : value);

  // --- callback registry
  const callbacks = new Map();
  let lastNumber = 0;

  function registerCallback(fn, once = false) {
    if (typeof fn !== "function") throw new TypeError("registerCallback needs a function");
    const number = ++lastNumber;
    callbacks.set(number, once ? (value) => {
      callbacks.delete(number);
      return fn(value);
    } : fn);
    return number;
  }

  function unregisterCallback(number) {
    callbacks.delete(number);
  }

  function runCallback(number, value) {
    const fn = callbacks.get(number);
    return fn ? fn(value) : undefined;
  }

  // --- serialisation
  function convert(value) {
    if (value === null || typeof value !== "object") return value;
    if (typeof value[toWire] === "function") value = value[toWire]();
    if (value === null || typeof value !== "object") return value;
    if (tag(value) === "[object Map]") return Object.fromEntries(value);
    if (isBytes(value)) return byteValues(value);
    return value;
  }
  const replacer = (key, value) => convert(value);

  // Whether `value` travels as JSON.stringify writes it, with nothing to
  // convert: a primitive, or a plain object or array of primitives (most
  // calls). Anything else goes through the replacer.
  function plain(value) {
    if (value === null || typeof value !== "object") return true;
    const t = tag(value);
    if (t !== "[object Object]" && t !== "[object Array]") return false;
    if (typeof value[toWire] === "function" || typeof value.toJSON === "function") return false;
    for (const key in value) {
      const v = value[key];
      if (v !== null && typeof v === "object") return false;
    }
    return true;
  }

  function headersOf(options) {
    const headers = options && options.headers;
    if (headers === undefined || headers === null) return {};
    if (tag(headers) === "[object Headers]" || Array.isArray(headers)) {
      return Object.fromEntries(new Headers(headers).entries());
    }
    return headers;
  }

  function encode(cmd, args, options) {
    if (typeof cmd !== "string") throw new TypeError("invoke needs a command string");
    const call = {cmd, headers: headersOf(options)};
    // A byte array as the whole argument travels as bytes, not as an object.
    if (isBytes(args)) call.bytes = byteValues(args);
    else call.args = args;
    return plain(call.headers) && plain(args) ? JSON.stringify(call)
                                               : JSON.stringify(call, replacer);
  }

  // --- delivery. Calls made in one task travel to the host together.
  //
  // With the module's function (WebKitGTK): one text, a line per call ("c"
  // and the call's JSON text, which holds no raw line break); the answer
  // of a single call is "1" + JSON result or "0" + the refusal text, that
  // of several is framework/core/channel_batch.h's (a JSON array with one
  // element per call, [1, result], [0, text] or [2], after the list of the
  // calls still running, whose answers are asked for with "w" lines). The
  // module holds calls until the host knows the document.
  //
  // Otherwise (WebView2): as one document event whose detail is a string:
  // the number of the first call, then the calls' JSON texts, one per line.
  // Answers come back as "tavrin-bridge:reply" events: "<number> <answer>"
  // for one call, or "<first>,<count>" + the JSON array above. Calls wait
  // until the host end has answered the document's introduction (checked
  // every 50 ms).
  const channel = typeof window.__tavrinChannel === "function" ? window.__tavrinChannel : null;
  delete window.__tavrinChannel;
  // The module calls back outside the engine's bookkeeping of script runs:
  // answers are settled inside a listener of a private event target, after
  // which the engine runs its microtask checkpoint as after any event, so
  // that promise jobs and unhandled rejections behave as for any answer.
  const answers = new EventTarget();
  const answerEvent = new Event("answer");
  let answerJob = null;
  answers.addEventListener("answer", () => answerJob());
  function settleFromModule(job) {
    if (answerJob) {
      // Already inside such a listener (the module answered at once).
      job();
      return;
    }
    answerJob = job;
    try {
      answers.dispatchEvent(answerEvent);
    } finally {
      answerJob = null;
    }
  }
  const pending = new Map();  // call number -> {resolve, reject}
  let lastCall = 0;
  let ready = channel !== null;
  let queued = [];
  let firstQueued = 0;
  let flushing = false;
  let timer = 0;
  // At most this many calls share a message; more make several. The host
  // refuses a message of more lines as a whole.
  const batchLimit = 256;
  const soon = queueMicrotask.bind(window);

  // One event object serves every call: the engine then makes no new one
  // per call. Where initCustomEvent is missing a new event is made each time.
  const callEvent = new CustomEvent("tavrin-bridge:call");
  const reuse = typeof callEvent.initCustomEvent === "function";
  let dispatching = false;
  function send(detail) {
    if (!reuse || dispatching) {
      document.dispatchEvent(new CustomEvent("tavrin-bridge:call", {detail}));
      return;
    }
    dispatching = true;
    try {
      callEvent.initCustomEvent("tavrin-bridge:call", false, false, detail);
      document.dispatchEvent(callEvent);
    } finally {
      dispatching = false;
    }
  }

  function flush() {
    flushing = false;
    if (!ready) return;
    if (queued.length === 1) {
      // Most tasks make one call.
      const line = queued[0];
      queued.length = 0;
      const number = firstQueued++;
      if (channel) channel("c" + line, (text) => settleFromModule(() => settleText(number, text)));
      else send(number + "\n" + line);
      return;
    }
    while (queued.length) {
      const lines = queued.length > batchLimit ? queued.slice(0, batchLimit) : queued;
      queued = queued.length > batchLimit ? queued.slice(batchLimit) : [];
      const first = firstQueued;
      firstQueued += lines.length;
      if (channel) {
        channel(lines.map((line) => "c" + line).join("\n"),
                (text) => settleFromModule(() => batchAnswered(first, lines.length, text)));
      } else {
        send(first + "\n" + lines.join("\n"));
      }
    }
  }

  function queue(number, message) {
    if (!queued.length) firstQueued = number;
    queued.push(message);
    if (ready) {
      if (!flushing) {
        flushing = true;
        soon(flush);
      }
      return;
    }
    if (!timer) {
      timer = setInterval(() => {
        // The host end answers a probe synchronously once it is ready.
        document.dispatchEvent(new Event("tavrin-bridge:probe"));
      }, 50);
    }
  }

  document.addEventListener("tavrin-bridge:ready", () => {
    if (ready) return;
    ready = true;
    if (timer) clearInterval(timer);
    timer = 0;
    flush();
  });

  const unreadable = "0Command channel: unreadable answer";

  function settle(number, ok, value) {
    const call = pending.get(number);
    if (!call) return;
    pending.delete(number);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function settleText(number, text) {
    if (typeof text !== "string") text = unreadable;
    if (text[0] !== "1") {
      settle(number, false, text.slice(1));
      return;
    }
    let value;
    try {
      value = JSON.parse(text.slice(1));
    } catch (e) {
      settle(number, false, "Command channel: unreadable answer");
      return;
    }
    settle(number, true, value);
  }

  // The answers of a batch's calls, [1, result], [0, text] or [2] (left
  // for later) each.
  function settleBatch(first, count, json) {
    let answers;
    try {
      answers = JSON.parse(json);
    } catch (e) {
      answers = null;
    }
    for (let i = 0; i < count; i++) {
      const a = answers && answers[i];
      if (!Array.isArray(a)) settle(first + i, false, "Command channel: unreadable answer");
      else if (a[0] === 1) settle(first + i, true, a[1]);
      else if (a[0] === 0) settle(first + i, false, String(a[1]));
    }
  }

  // The module's answer to a batch: the answers, after "<index>:<id>,...;"
  // when some calls were still running (each then asked for on its own),
  // or "0" + the refusal of the whole message.
  function batchAnswered(first, count, text) {
    if (typeof text !== "string") text = unreadable;
    const semicolon = text[0] === "[" ? -1 : text.indexOf(";");
    if (text[0] !== "[" && semicolon < 0) {
      for (let i = 0; i < count; i++) settleText(first + i, text[0] === "0" ? text : unreadable);
      return;
    }
    settleBatch(first, count, text.slice(semicolon + 1));
    if (semicolon < 0) return;
    for (const entry of text.slice(0, semicolon).split(",")) {
      const colon = entry.indexOf(":");
      const number = first + Number(entry.slice(0, colon));
      channel("w" + entry.slice(colon + 1),
              (answer) => settleFromModule(() => settleText(number, answer)));
    }
  }

  document.addEventListener("tavrin-bridge:reply", (event) => {
    const d = event.detail;
    if (typeof d !== "string") return;
    const space = d.indexOf(" ");
    const bracket = d.indexOf("[");
    if (space > 0 && (bracket < 0 || space < bracket)) {
      settleText(Number(d.slice(0, space)), d.slice(space + 1));
      return;
    }
    if (bracket < 0) return;
    const [first, count] = d.slice(0, bracket).split(",").map(Number);
    settleBatch(first, count, d.slice(bracket));
  });

  // A document restored from the back/forward cache introduces itself
  // again: the host forgets documents once another one is committed.
  if (channel) {
    window.addEventListener("pageshow", (event) => {
      if (event.isTrusted && event.persisted) channel("h", () => {});
    });
  }

  function invoke(cmd, args = {}, options = undefined) {
    return new Promise((resolve, reject) => {
      let message;
      try {
        message = encode(cmd, args, options);
      } catch (e) {
        reject(String((e && e.message) || e));
        return;
      }
      const number = ++lastCall;
      pending.set(number, {resolve, reject});
      queue(number, message);
    });
  }

  const bridge = Object.freeze({invoke, registerCallback, unregisterCallback, runCallback, toWire});
  Object.defineProperty(window, "hostBridge", {value: bridge, enumerable: false});
  // The host end may already be waiting for us.
  document.dispatchEvent(new Event("tavrin-bridge:probe"));
})();
