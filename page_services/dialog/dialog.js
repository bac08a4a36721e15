// Adds the "dialog" namespace to the page API global, when there is one:
// native message dialogs and file pickers, all through dialog commands.
(() => {
  "use strict";
  const api = window.hostApi;
  if (!api) return;
  const invoke = api.core.invoke;

  // Options may be the title alone.
  const normalise = (options) =>
      typeof options === "string" ? {title: options} : Object.assign({}, options);

  const show = (message, o, buttons) =>
      invoke("plugin:dialog|message", {message, title: o.title, kind: o.kind, buttons});

  // A yes/no style question: the stock pair, or a custom pair when either
  // label is given. Resolves whether the affirmative button was pressed.
  const question = (message, options, stock, yesDefault, noDefault) => {
    const o = normalise(options);
    const custom = o.okLabel !== undefined || o.cancelLabel !== undefined;
    const yes = o.okLabel !== undefined ? o.okLabel : yesDefault;
    const no = o.cancelLabel !== undefined ? o.cancelLabel : noDefault;
    return show(message, o, custom ? {OkCancelCustom: [yes, no]} : stock)
        .then((answer) => answer === yes);
  };

  const dialog = {
    message: (message, options = {}) => {
      const o = normalise(options);
      return show(message, o, o.okLabel !== undefined ? {OkCustom: o.okLabel} : undefined);
    },
    ask: (message, options = {}) => question(message, options, "YesNo", "Yes", "No"),
    confirm: (message, options = {}) => question(message, options, "OkCancel", "Ok", "Cancel"),
    open: (options = {}) => {
      Object.freeze(options);
      return invoke("plugin:dialog|open", {options});
    },
    save: (options = {}) => {
      Object.freeze(options);
      return invoke("plugin:dialog|save", {options});
    },
  };
  Object.defineProperty(api, "dialog", {value: Object.freeze(dialog), enumerable: true});
})();
