// The script the host adds to a WebView2 web view (top_document_webview2.js
// holding the channel script and the page scripts) under a real JavaScript
// engine (Node), each case in a fresh process. The page's environment is
// the test's own, whatever the Node version offers as globals: Node's
// EventTarget and Event (the window and the document are event targets),
// and CustomEvent, MessageEvent, Web Crypto and reportError shaped as a
// browser has them (Node 18, Debian 12's, has no global CustomEvent). Only
// window.chrome.webview stands in for the runtime, shaped like it: a
// postMessage that hands a string to the host, and "message" events whose
// data is the string the host posted.
//
//   node channel_webview2_test.js <top_document_webview2.js> <channel_webview2.js>
//        <page script>...   (the page scripts in the host's order, bridge.js first)
"use strict";
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const vm = require("node:vm");
const {pageGlobals} = require("../../support/page_globals.js");

const KEY = "0123456789abcdef".repeat(4);
const PAGE = "https://app.test/app";

// --- the page side, in a child process

// What reportError (an uncaught error's report) was given.
const reported = [];

function installPageGlobals() {
  for (const [name, value] of [...Object.entries(pageGlobals()),
                               ["reportError", (error) => reported.push(error)]]) {
    Object.defineProperty(globalThis, name, {value, writable: true, configurable: true});
  }
}

class WebviewStandIn extends EventTarget {
  constructor() {
    super();
    this.posted = [];
  }
  postMessage(message) {
    this.posted.push(message);
  }
  // What PostWebMessageAsString does.
  deliver(text) {
    this.dispatchEvent(new MessageEvent("message", {data: text}));
  }
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

const [topDocumentPath, channelPath, ...pageScriptPaths] = process.argv.slice(
    process.argv[2] === "--case" ? 4 : 2);
const read = (path) => fs.readFileSync(path, "utf8");

// The one script as the host makes it: the marker line gives way to each
// script in its own function, the channel script first.
function topDocumentScript(scripts) {
  const marker = "@PAGE_SCRIPTS@\n";
  const template = read(topDocumentPath);
  assert.equal(template.split(marker).length, 2, "one marker line in the template");
  return template.replace(marker, scripts.map((script) => `function () {\n${script}\n},\n`).join(""));
}

const hostScript = () => topDocumentScript(
    [read(channelPath).replace("@CHANNEL_KEY@", KEY), ...pageScriptPaths.map(read)]);

// A page (the top-level document or a child frame) before the host's
// script has run: what the browser gives it, with the page's own alert,
// confirm and Notification.
function makePage({topFrame = true} = {}) {
  installPageGlobals();
  const webview = new WebviewStandIn();
  const page = new EventTarget();
  page.top = topFrame ? page : new EventTarget();
  page.chrome = {webview};
  page.alert = function alert() {};
  page.confirm = function confirm() {
    return true;
  };
  page.Notification = class Notification {};
  globalThis.window = page;
  globalThis.document = new EventTarget();
  globalThis.location = {href: PAGE};
  return {page, webview, original: {alert: page.alert, confirm: page.confirm,
                                    Notification: page.Notification}};
}

function loadPage({topFrame = true} = {}) {
  const {webview} = makePage({topFrame});
  vm.runInThisContext(hostScript());
  return webview;
}

function parse(message) {
  const match = /^([0-9a-f]{64})([0-9a-f]{32})([hc])([1-9][0-9]*):(.*)$/s.exec(message);
  assert.ok(match, `not a channel message: ${message}`);
  return {key: match[1], token: match[2], letter: match[3], number: match[4], rest: match[5]};
}

// Everything a page script could watch once it replaces what the channel
// might call: every argument and receiver those replacements see.
function tamper(seen) {
  const apply = Reflect.apply;
  const push = Array.prototype.push;
  const wrap = (owner, name) => {
    const original = owner[name];
    owner[name] = function (...args) {
      apply(push, seen, [this, ...args]);
      return apply(original, this, args);
    };
  };
  wrap(EventTarget.prototype, "addEventListener");
  wrap(EventTarget.prototype, "dispatchEvent");
  for (const name of ["slice", "indexOf", "concat", "substring", "startsWith", "split"]) {
    wrap(String.prototype, name);
  }
  for (const name of ["get", "set", "delete"]) wrap(Map.prototype, name);
  wrap(Function.prototype, "call");
  wrap(Function.prototype, "apply");
  wrap(JSON, "stringify");
  wrap(globalThis, "setTimeout");
  wrap(window.chrome.webview, "postMessage");
  wrap(window.chrome.webview, "addEventListener");
}

// Every listener added from now on, as "<target>:<type>".
function watchListeners(targets) {
  const added = [];
  const original = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (type, ...rest) {
    const name = [...targets].find(([, target]) => target === this);
    added.push(`${name ? name[0] : "other"}:${type}`);
    return Reflect.apply(original, this, [type, ...rest]);
  };
  return added;
}

// The host's script in a child frame and in the top-level document: what
// the page can see of it afterwards.
const whereTheScriptRuns = [
  {name: "inAChildFrameDoesNothing", topFrame: false,
   expected: {bridge: "undefined", api: "undefined", alert: "page's", confirm: "page's",
              Notification: "page's", listeners: [], posted: [], reported: 0}},
  {name: "inTheTopDocumentDoesEverything", topFrame: true,
   expected: {bridge: "object", api: "object", alert: "replaced", confirm: "replaced",
              Notification: "replaced",
              // The channel's, the bridge's and the link interception's.
              listeners: ["document:tavrin-bridge:call", "document:tavrin-bridge:probe",
                          "document:tavrin-bridge:ready", "document:tavrin-bridge:reply",
                          "webview:message", "window:click", "window:pageshow"],
              posted: ["h"], reported: 0}},
];

const pageCases = {};
for (const {name, topFrame, expected} of whereTheScriptRuns) {
  pageCases[name] = async () => {
    const {page, webview, original} = makePage({topFrame});
    const added = watchListeners([["window", page], ["document", document], ["webview", webview]]);
    vm.runInThisContext(hostScript());
    await tick();
    const own = (name) => (page[name] === original[name] ? "page's" : "replaced");
    assert.deepEqual({
      bridge: typeof page.hostBridge,
      api: typeof page.hostApi,
      alert: own("alert"),
      confirm: own("confirm"),
      Notification: own("Notification"),
      listeners: [...new Set(added.filter((l) => !l.startsWith("other:")))].sort(),
      posted: webview.posted.map((m) => parse(m).letter),
      reported: reported.length,
    }, expected);
    if (!topFrame) assert.deepEqual(added, []);
  };
}

Object.assign(pageCases, {
  // Each script runs as its own would: its own strictness and scope, and a
  // failure of one reported while the next still runs, in order.
  async eachScriptKeepsItsOwnStrictnessScopeAndFailure() {
    const {page} = makePage();
    page.ran = [];
    const scripts = [
      `"use strict";
       window.ran.push(["strict", this === window, (function () { return this; })()]);`,
      `window.ran.push(["sloppy", this === window, (function () { return this; })() === globalThis]);`,
      `throw new Error("the third fails");`,
      `const shared = "fourth";
       window.ran.push(["fourth", typeof scripts, typeof report, typeof apply, shared]);`,
      `const shared = "fifth";
       window.ran.push(["fifth", shared]);`,
    ];
    vm.runInThisContext(topDocumentScript(scripts));
    assert.deepEqual(page.ran, [
      ["strict", true, undefined],
      ["sloppy", true, true],
      ["fourth", "undefined", "undefined", "undefined", "fourth"],
      ["fifth", "fifth"],
    ]);
    assert.deepEqual(reported.map((e) => e.message), ["the third fails"]);
    // The script itself leaves no global behind.
    assert.deepEqual(["scripts", "report", "apply"].filter((n) => n in globalThis), []);
  },
});

// A second run in the same document (the bridge global is there) adds
// nothing: no listener, no second introduction, and each call still
// travels once. The host's whole script, and the channel script alone.
const secondRuns = {
  theHostScriptRunsOnceADocument: hostScript,
  theChannelScriptRunsOnceADocument: () => read(channelPath).replace("@CHANNEL_KEY@", KEY),
};
for (const [name, again] of Object.entries(secondRuns)) {
  pageCases[name] = async () => {
    const {page, webview, original} = makePage();
    vm.runInThisContext(hostScript());
    const before = {bridge: page.hostBridge, api: page.hostApi, alert: page.alert,
                    Notification: page.Notification};
    const added = watchListeners([["window", page], ["document", document], ["webview", webview]]);
    vm.runInThisContext(again());
    await tick();
    assert.deepEqual(added, []);
    assert.deepEqual({bridge: page.hostBridge, api: page.hostApi, alert: page.alert,
                      Notification: page.Notification}, before);
    assert.notEqual(page.alert, original.alert);
    assert.deepEqual(reported, []);
    assert.equal(webview.posted.length, 1);
    const intro = parse(webview.posted[0]);
    webview.deliver(`${intro.token}${intro.number}:1null`);
    const answer = page.hostBridge.invoke("plugin:m|once");
    await tick();
    assert.equal(webview.posted.length, 2);
    const call = parse(webview.posted[1]);
    assert.equal(JSON.parse(call.rest).cmd, "plugin:m|once");
    webview.deliver(`${call.token}${call.number}:1"once"`);
    assert.equal(await answer, "once");
  };
}

Object.assign(pageCases, {
  async roundTripWithoutShowingTheKey() {
    const webview = loadPage();
    const seen = [];
    tamper(seen);

    const intro = parse(webview.posted[0]);
    assert.equal(intro.key, KEY);
    assert.equal(intro.letter, "h");
    assert.equal(intro.rest, PAGE);
    webview.deliver(`${intro.token}${intro.number}:1null`);

    const answer = window.hostBridge.invoke("plugin:notification|notify", {options: {title: "t"}});
    await tick();
    assert.equal(webview.posted.length, 2);
    const call = parse(webview.posted[1]);
    assert.equal(call.key, KEY);
    assert.equal(call.token, intro.token);
    assert.equal(call.letter, "c");
    assert.deepEqual(JSON.parse(call.rest),
                     {cmd: "plugin:notification|notify", headers: {}, args: {options: {title: "t"}}});
    webview.deliver(`${call.token}${call.number}:1{"shown":true}`);
    assert.deepEqual(await answer, {shown: true});

    const refused = window.hostBridge.invoke("plugin:dialog|message", {});
    await tick();
    const second = parse(webview.posted[2]);
    webview.deliver(`${second.token}${second.number}:0Command plugin:dialog|message not allowed by ACL`);
    await assert.rejects(refused, (e) => e === "Command plugin:dialog|message not allowed by ACL");

    const leaked = seen.filter((v) => typeof v === "string" && v.includes(KEY));
    assert.deepEqual(leaked, []);
    assert.ok(seen.length > 0, "the page's replacements were never called at all");
  },

  async answersOfOtherDocumentsAreIgnored() {
    const webview = loadPage();
    const intro = parse(webview.posted[0]);
    webview.deliver(`${intro.token}${intro.number}:1null`);
    let settled = "no";
    window.hostBridge.invoke("plugin:a|b").then(() => (settled = "resolved"),
                                                   () => (settled = "rejected"));
    await tick();
    const call = parse(webview.posted[1]);
    const otherToken = "f".repeat(32);
    webview.deliver(`${otherToken}${call.number}:1"for another document"`);
    webview.deliver(`${call.token}999:1"for no message"`);
    webview.deliver(`${call.token}${call.number}`);
    webview.deliver(42);
    await tick();
    assert.equal(settled, "no");
    webview.deliver(`${call.token}${call.number}:1"ours"`);
    await tick();
    assert.equal(settled, "resolved");
    // Answered once: a repeat is not taken again.
    webview.deliver(`${call.token}${call.number}:0late`);
    await tick();
    assert.equal(settled, "resolved");
  },

  // The calls of one task travel in one message, one complete line each
  // (key, token, letter, number), and each settles with its own answer,
  // whatever order the answers come in; the key shows to no page script.
  async callsOfOneTaskTravelInOneMessage() {
    const webview = loadPage();
    const intro = parse(webview.posted[0]);
    webview.deliver(`${intro.token}${intro.number}:1null`);
    await tick();
    const seen = [];
    tamper(seen);
    const outcomes = ["a", "b", "c"].map((name) => window.hostBridge.invoke(`plugin:m|${name}`, {n: name})
        .then((value) => ({ok: true, value}), (value) => ({ok: false, value})));
    await tick();
    assert.equal(webview.posted.length, 2);
    // (Not split with String.prototype.split, which the page replaced.)
    const calls = webview.posted[1].match(/^.*$/gm).map(parse);
    assert.deepEqual(calls.map((c) => [c.key, c.token, c.letter, JSON.parse(c.rest).cmd,
                                       JSON.parse(c.rest).args]),
                     [[KEY, intro.token, "c", "plugin:m|a", {n: "a"}],
                      [KEY, intro.token, "c", "plugin:m|b", {n: "b"}],
                      [KEY, intro.token, "c", "plugin:m|c", {n: "c"}]]);
    assert.equal(new Set(calls.map((c) => c.number).concat([intro.number])).size, 4);
    webview.deliver(`${calls[2].token}${calls[2].number}:1"third"`);
    webview.deliver(`${calls[0].token}${calls[0].number}:0first refused`);
    await tick();
    let second = "unsettled";
    outcomes[1].then(() => (second = "settled"));
    await tick();
    assert.equal(second, "unsettled");
    webview.deliver(`${calls[1].token}${calls[1].number}:1{"second":[2]}`);
    assert.deepEqual(await Promise.all(outcomes), [
      {ok: false, value: "first refused"}, {ok: true, value: {second: [2]}}, {ok: true, value: "third"},
    ]);
    assert.deepEqual(seen.filter((v) => typeof v === "string" && v.includes(KEY)), []);

    // A later task's call alone is a message of one line, as ever.
    const alone = window.hostBridge.invoke("plugin:m|d");
    await tick();
    assert.equal(webview.posted.length, 3);
    const call = parse(webview.posted[2]);
    assert.ok(!webview.posted[2].includes("\n"));
    webview.deliver(`${call.token}${call.number}:1"alone"`);
    assert.equal(await alone, "alone");
  },

  // The host takes at most 256 lines in one message.
  async manyCallsOfOneTaskTravelIn256LineMessages() {
    const webview = loadPage();
    const intro = parse(webview.posted[0]);
    webview.deliver(`${intro.token}${intro.number}:1null`);
    await tick();
    const outcomes = [];
    for (let i = 0; i < 600; i++) outcomes.push(window.hostBridge.invoke("plugin:m|n", {i}));
    await tick();
    const messages = webview.posted.slice(1).map((m) => m.split("\n").map(parse));
    assert.deepEqual(messages.map((m) => m.length), [256, 256, 88]);
    const calls = messages.flat();
    assert.deepEqual(calls.map((c) => JSON.parse(c.rest).args.i), [...Array(600).keys()]);
    for (const c of calls) webview.deliver(`${c.token}${c.number}:1${JSON.parse(c.rest).args.i}`);
    assert.deepEqual(await Promise.all(outcomes), [...Array(600).keys()]);
  },

  async introductionIsRepeatedWhenTheHostAsks() {
    const webview = loadPage();
    let settled = false;
    window.hostBridge.invoke("plugin:a|b").then(() => (settled = true));
    const first = parse(webview.posted[0]);
    webview.deliver(`${first.token}${first.number}:2Command channel: the window is navigating`);
    await new Promise((resolve) => setTimeout(resolve, 120));
    // Calls wait until the introduction is answered.
    assert.equal(webview.posted.length, 2);
    const again = parse(webview.posted[1]);
    assert.equal(again.letter, "h");
    assert.equal(again.token, first.token);
    assert.notEqual(again.number, first.number);
    webview.deliver(`${again.token}${again.number}:1null`);
    await new Promise((resolve) => setTimeout(resolve, 120));
    const call = parse(webview.posted[2]);
    assert.equal(call.letter, "c");
    webview.deliver(`${call.token}${call.number}:1null`);
    await tick();
    assert.ok(settled);
  },
});

// --- the runner

async function main() {
  if (process.argv[2] === "--case") {
    await pageCases[process.argv[3]]();
    return;
  }
  let failed = 0;
  for (const name of Object.keys(pageCases)) {
    const run = childProcess.spawnSync(process.execPath,
                                       [__filename, "--case", name, ...process.argv.slice(2)],
                                       {encoding: "utf8", timeout: 60000});
    const ok = run.status === 0;
    if (!ok) failed++;
    console.log(`${ok ? "ok  " : "FAIL"} ${name}`);
    if (!ok) process.stdout.write(run.stdout + run.stderr);
  }
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
