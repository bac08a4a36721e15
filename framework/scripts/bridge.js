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
// Calls travel as document events to the channel's host end, which lives
// in a script world of its own; this script knows no secret.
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
    const text = JSON.stringify(call, (key, value) => convert(value));
    return text;
  }

  // --- delivery: calls wait here until the host end has answered the
  // document's introduction (checked every 50 ms).
  let ready = false;
  const waiting = [];
  let timer = 0;

  const dispatchCall = (detail) =>
    document.dispatchEvent(new CustomEvent("tavrin-bridge:call", {detail}));

  function flush() {
    if (timer) clearInterval(timer);
    timer = 0;
    while (waiting.length) dispatchCall(waiting.shift());
  }

  document.addEventListener("tavrin-bridge:ready", () => {
    if (ready) return;
    ready = true;
    flush();
  });

  document.addEventListener("tavrin-bridge:reply", (event) => {
    const d = event.detail;
    if (!d || typeof d.reply !== "string") return;
    if (d.reply[0] === "1") {
      let value;
      try {
        value = JSON.parse(d.reply.slice(1));
      } catch (e) {
        runCallback(d.error, "Command channel: unreadable answer");
        return;
      }
      runCallback(d.callback, value);
    } else {
      runCallback(d.error, d.reply.slice(1));
    }
  });

  function deliver(detail) {
    if (ready) {
      dispatchCall(detail);
      return;
    }
    waiting.push(detail);
    if (!timer) {
      timer = setInterval(() => {
        // The host end answers a probe synchronously once it is ready.
        document.dispatchEvent(new Event("tavrin-bridge:probe"));
      }, 50);
    }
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
      // One of the two runs, once; the other is dropped with it.
      const onResult = registerCallback((value) => {
        unregisterCallback(onError);
        resolve(value);
      }, true);
      const onError = registerCallback((error) => {
        unregisterCallback(onResult);
        reject(error);
      }, true);
      deliver({callback: onResult, error: onError, message});
    });
  }

  const bridge = Object.freeze({invoke, registerCallback, unregisterCallback, runCallback, toWire});
  Object.defineProperty(window, "hostBridge", {value: bridge, enumerable: false});
  // The host end may already be waiting for us.
  document.dispatchEvent(new Event("tavrin-bridge:probe"));
})();
