// The page API global, window.hostApi: thin wrappers around
// hostBridge.invoke, one read-only namespace per area of the host. The
// host decides what each page may call; a refused call rejects with the
// refusal text. Added to the top-level document before the page's own
// scripts; the dialog, notification, opener and updater scripts add their
// namespaces to it afterwards.
(() => {
  "use strict";
  if (window.hostApi || !window.hostBridge) return;
  const bridge = window.hostBridge;
  const toWire = bridge.toWire;

  // --- core: calls, callbacks and the values that travel with them
  let mockHandler = null;
  const invoke = (cmd, args = {}, options = undefined) =>
    mockHandler ? Promise.resolve().then(() => mockHandler(cmd, args, options))
                : bridge.invoke(cmd, args, options);
  const call = (module, command, args = {}) => invoke(`plugin:${module}|${command}`, args);

  // A page function the host may call back: travels as its callback number.
  class HostChannel {
    #number;
    constructor(onMessage = () => {}) {
      this.onMessage = onMessage;
      this.#number = bridge.registerCallback((message) => this.onMessage(message));
    }
    get id() { return this.#number; }
    close() { bridge.unregisterCallback(this.#number); }
    [toWire]() { return {callback: this.#number}; }
  }

  // Something the host keeps for the page, named by a resource id.
  class HostResource {
    #rid;
    constructor(rid) { this.#rid = rid; }
    get rid() { return this.#rid; }
    close() { return call("resources", "close", {rid: this.#rid}); }
    [toWire]() { return this.#rid; }
  }

  const core = {
    invoke,
    toWire,
    HostChannel,
    HostResource,
    callback: (fn, once = false) => bridge.registerCallback(fn, once),
    forgetCallback: (number) => bridge.unregisterCallback(number),
    convertFileSrc: (path, scheme = "asset") =>
        `http://${scheme}.localhost/${encodeURIComponent(path)}`,
  };

  // --- app: the application itself
  const app = {
    name: () => call("app", "name"),
    version: () => call("app", "version"),
    identifier: () => call("app", "identifier"),
    engineVersion: () => call("app", "engine_version"),
    show: () => call("app", "show"),
    hide: () => call("app", "hide"),
    defaultWindowIcon: () => call("app", "default_window_icon").then((rid) => new HostResource(rid)),
  };

  // --- dpi: sizes and positions in logical or physical pixels
  class Size {
    constructor(kind, width, height) {
      this.kind = kind;
      this.width = width;
      this.height = height;
    }
    [toWire]() { return {[this.kind]: {width: this.width, height: this.height}}; }
  }
  class Position {
    constructor(kind, x, y) {
      this.kind = kind;
      this.x = x;
      this.y = y;
    }
    [toWire]() { return {[this.kind]: {x: this.x, y: this.y}}; }
  }
  class LogicalSize extends Size {
    constructor(width, height) { super("Logical", width, height); }
    toPhysical(scale) { return new PhysicalSize(this.width * scale, this.height * scale); }
  }
  class PhysicalSize extends Size {
    constructor(width, height) { super("Physical", width, height); }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition extends Position {
    constructor(x, y) { super("Logical", x, y); }
    toPhysical(scale) { return new PhysicalPosition(this.x * scale, this.y * scale); }
  }
  class PhysicalPosition extends Position {
    constructor(x, y) { super("Physical", x, y); }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }
  const dpi = {LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition};

  // --- event: host events, to and from the page
  async function listen(event, handler, target = undefined) {
    const channel = new HostChannel((message) => handler(message));
    try {
      const id = await call("event", "listen", {event, target, handler: channel});
      return () => {
        channel.close();
        return call("event", "unlisten", {event, eventId: id});
      };
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  const event = {
    listen,
    once: (name, handler, target = undefined) => {
      let stop = null;
      const done = listen(name, (message) => {
        if (stop) stop();
        handler(message);
      }, target).then((unlisten) => (stop = unlisten));
      return done;
    },
    emit: (name, payload = undefined) => call("event", "emit", {event: name, payload}),
    emitTo: (target, name, payload = undefined) =>
        call("event", "emit_to", {target, event: name, payload}),
  };

  // --- image: images the host decodes and keeps
  class HostImage extends HostResource {
    static fromBytes(bytes) {
      return call("image", "from_bytes", {bytes}).then((rid) => new HostImage(rid));
    }
    static fromPath(path) {
      return call("image", "from_path", {path}).then((rid) => new HostImage(rid));
    }
    size() { return call("image", "size", {rid: this.rid}); }
    rgba() { return call("image", "rgba", {rid: this.rid}); }
  }
  const image = {HostImage};

  // --- menu: native menus
  class HostMenu extends HostResource {
    static create(options = {}) {
      return call("menu", "new", {kind: "Menu", options}).then(([rid]) => new HostMenu(rid));
    }
    append(items) { return call("menu", "append", {rid: this.rid, kind: "Menu", items}); }
    popup(at = undefined) { return call("menu", "popup", {rid: this.rid, kind: "Menu", at}); }
    setAsAppMenu() { return call("menu", "set_as_app_menu", {rid: this.rid}); }
  }
  const menu = {HostMenu};

  // --- mocks: let page tests answer calls themselves instead of the host
  const mocks = {
    answerCalls: (handler) => {
      if (typeof handler !== "function") throw new TypeError("answerCalls needs a function");
      mockHandler = handler;
    },
    clear: () => {
      mockHandler = null;
    },
  };

  // --- path: the host's folders and path arithmetic
  const folder = (name) => () => call("path", "resolve_directory", {directory: name});
  const path = {
    appDataDir: folder("AppData"),
    appCacheDir: folder("AppCache"),
    appConfigDir: folder("AppConfig"),
    appLogDir: folder("AppLog"),
    homeDir: folder("Home"),
    downloadDir: folder("Download"),
    tempDir: folder("Temp"),
    join: (...paths) => call("path", "join", {paths}),
    normalize: (p) => call("path", "normalize", {path: p}),
    dirname: (p) => call("path", "dirname", {path: p}),
    basename: (p, ext = undefined) => call("path", "basename", {path: p, ext}),
    extname: (p) => call("path", "extname", {path: p}),
    isAbsolute: (p) => call("path", "is_absolute", {path: p}),
  };

  // --- tray: the notification-area icon
  class HostTrayIcon extends HostResource {
    static create(options = {}) {
      const handler = new HostChannel(options.action || (() => {}));
      return call("tray", "new", {options: Object.assign({}, options, {action: undefined}), handler})
          .then(([rid]) => new HostTrayIcon(rid));
    }
    setTooltip(text) { return call("tray", "set_tooltip", {rid: this.rid, tooltip: text}); }
    setVisible(visible) { return call("tray", "set_visible", {rid: this.rid, visible}); }
  }
  const tray = {HostTrayIcon};

  // --- window, webview, webviewWindow: the page's own window and view.
  // Without a label a call is about the caller's own window or view.
  const windowHandle = (label = undefined) => Object.freeze({
    label,
    title: () => call("window", "title", {label}),
    setTitle: (value) => call("window", "set_title", {label, value}),
    setSize: (value) => call("window", "set_size", {label, value}),
    innerSize: () => call("window", "inner_size", {label}),
    scaleFactor: () => call("window", "scale_factor", {label}),
    center: () => call("window", "center", {label}),
    minimize: () => call("window", "minimize", {label}),
    maximize: () => call("window", "maximize", {label}),
    setFocus: () => call("window", "set_focus", {label}),
    close: () => call("window", "close", {label}),
  });
  const webviewHandle = (label = undefined) => Object.freeze({
    label,
    setZoom: (value) => call("webview", "set_webview_zoom", {label, value}),
    print: () => call("webview", "print", {label}),
    reload: () => call("webview", "reload", {label}),
    close: () => call("webview", "close", {label}),
  });
  const windowNs = {
    currentWindow: () => windowHandle(),
    windowByLabel: (label) => windowHandle(label),
    allWindows: () => call("window", "get_all_windows").then((labels) => labels.map(windowHandle)),
  };
  const webview = {
    currentWebview: () => webviewHandle(),
    allWebviews: () => call("webview", "get_all_webviews").then((labels) => labels.map(webviewHandle)),
  };
  const webviewWindow = {
    currentWebviewWindow: () => Object.freeze({window: windowHandle(), webview: webviewHandle()}),
    create: (label, options = {}) =>
        call("webview", "create_webview_window", {options: Object.assign({label}, options)}),
  };

  const api = {};
  const namespaces = {app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow,
                      window: windowNs};
  for (const [name, value] of Object.entries(namespaces)) {
    Object.defineProperty(api, name, {value: Object.freeze(value), enumerable: true});
  }
  Object.defineProperty(window, "hostApi", {value: api, enumerable: false});
})();
