// The browser globals a page script finds and Node does not offer alike on
// every version (Node 18 has no global CustomEvent): CustomEvent and
// MessageEvent shaped as in the DOM, `detail` and `data` being read-only
// accessors on the prototype, and Web Crypto. Node's own EventTarget and
// Event are the base, so the classes work in any realm that has those.
//
//   const {pageGlobals} = require(".../page_globals.js");
//   Object.assign(realm, pageGlobals());
"use strict";
const crypto = require("node:crypto");

class PageCustomEvent extends Event {
  #detail;
  constructor(type, init = {}) {
    super(type, init);
    this.#detail = init.detail === undefined ? null : init.detail;
  }
  get detail() {
    return this.#detail;
  }
  initCustomEvent(type, bubbles, cancelable, detail) {
    this.#detail = detail;
  }
}

class PageMessageEvent extends Event {
  #data;
  constructor(type, init = {}) {
    super(type, init);
    this.#data = init.data === undefined ? null : init.data;
  }
  get data() {
    return this.#data;
  }
}

// A fresh object per call: the caller installs it as it needs (as
// properties of a realm's global object, or defined on Node's own).
function pageGlobals() {
  return {CustomEvent: PageCustomEvent, MessageEvent: PageMessageEvent, crypto: crypto.webcrypto};
}

module.exports = {pageGlobals};
