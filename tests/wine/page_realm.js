// The script engine the fake WebView2 runtime lacks, for one question:
// what the scripts a host added with AddScriptToExecuteOnDocumentCreated
// leave in a document. The runtime runs them, in the order added, in the
// top-level document and in every child frame (WebView2.idl,
// ICoreWebView2::AddScriptToExecuteOnDocumentCreated); here each runs in a
// fresh realm shaped like a window of that kind: an event target whose
// `top` is itself (top-level document) or another window (child frame),
// a document that is an event target, a window.chrome.webview stand-in,
// and a Notification of the engine's own. A script that throws is
// reported and the next one still runs, as in a browser.
//
//   node page_realm.js <top|frame> <document URL> <file holding a JSON list of scripts>
// prints {"bridge": <typeof hostBridge>, "notificationNative": <bool>,
//         "errors": [...]}
"use strict";
const fs = require("node:fs");
const vm = require("node:vm");
const {pageGlobals} = require("../support/page_globals.js");

async function main() {
  const [kind, url, scriptsFile] = process.argv.slice(2);
  const scripts = JSON.parse(fs.readFileSync(scriptsFile, "utf8"));
  const window = new EventTarget();
  const webview = new EventTarget();
  webview.postMessage = () => {};
  function Notification() {}
  Object.assign(window, {
    top: kind === "top" ? window : new EventTarget(),
    document: new EventTarget(),
    chrome: {webview},
    location: new URL(url),
    Notification,
    EventTarget, Event, ...pageGlobals(),
    setTimeout, clearTimeout, queueMicrotask, console,
  });
  window.window = window;
  window.self = window;
  const context = vm.createContext(window);
  const errors = [];
  for (const source of scripts) {
    try {
      vm.runInContext(source, context);
    } catch (error) {
      errors.push(String(error && error.message || error));
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 0));
  process.stdout.write(JSON.stringify({
    bridge: typeof window.hostBridge,
    notificationNative: window.Notification === Notification,
    errors,
  }));
}

main();
