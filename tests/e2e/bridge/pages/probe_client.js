// Page side of the test probe of the probe build (probe_main.cc, whose
// channel module in the web process can send raw channel messages for the
// page). Served beside the bridge test pages as /probe_client.js.
const outcome = (promise) => promise.then((value) => ({ok: true, value}), (value) => ({ok: false, value}));

// The first document may come before the probe, so pages wait for it.
function probePresent() {
  let present = false;
  const pong = () => { present = true; };
  document.addEventListener("probe:pong", pong);
  document.dispatchEvent(new Event("probe:ping"));
  document.removeEventListener("probe:pong", pong);
  return present;
}
const waitForProbe = () => new Promise((resolve) => {
  const check = () => (probePresent() ? resolve() : setTimeout(check, 100));
  check();
});

// Sends a notify call titled `title` the way `mode` says; resolves with
// what the probe saw.
let lastProbe = 0;
const probe = (mode, title) => new Promise((resolve) => {
  const id = ++lastProbe;
  const done = (event) => {
    if (event.detail.id !== id) return;
    document.removeEventListener("probe:result", done);
    resolve(event.detail.result);
  };
  document.addEventListener("probe:result", done);
  const body = JSON.stringify({cmd: "plugin:notification|notify", args: {options: {title}}});
  document.dispatchEvent(new CustomEvent("probe:send", {detail: {id, mode, body}}));
});
