// Adds the "updater" namespace to the page API global, when there is one:
// asking the host for a newer release, downloading and installing it.
(() => {
  "use strict";
  const api = window.hostApi;
  if (!api) return;
  const {invoke, HostChannel, HostResource} = api.core;

  // A release the host found; its methods act on the host's copy.
  class Update extends HostResource {
    constructor(metadata) {
      super(metadata.rid);
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
    }
    download(onEvent = () => {}, options = {}) {
      const channel = new HostChannel(onEvent);
      return invoke("plugin:updater|download", Object.assign({}, options, {onEvent: channel, rid: this.rid}));
    }
    install() {
      return invoke("plugin:updater|install", {rid: this.rid});
    }
    downloadAndInstall(onEvent = () => {}, options = {}) {
      const channel = new HostChannel(onEvent);
      return invoke("plugin:updater|download_and_install",
                    Object.assign({}, options, {onEvent: channel, rid: this.rid}));
    }
  }

  const updater = {
    Update,
    check: (options = {}) => invoke("plugin:updater|check", Object.assign({}, options))
        .then((metadata) => (metadata ? new Update(metadata) : null)),
  };
  Object.defineProperty(api, "updater", {value: Object.freeze(updater), enumerable: true});
})();
