// The one script the host adds to a WebView2 web view. The runtime runs
// such a script in every new document, the top-level one and every child
// frame's (WebView2.idl, ICoreWebView2::AddScriptToExecuteOnDocumentCreated;
// "Using frames in WebView2 apps" on learn.microsoft.com: the script must
// check whether it is in a frame). This one runs the channel script and
// then the page scripts, in that order, in the top-level document only: a
// frame, another origin's embed as much as one of the page's own, gets
// nothing of the host's, as on WebKitGTK. They run once a document: when the bridge global is there already, none runs again (a
// second link listener would open every link twice).
//
// The host puts each script in place of the marker line in the list at
// the end, as  "function () {\n" + script + "\n},\n"
// the channel script first. Each keeps what it would have as a script of
// its own:
//   - its scope: its function is made here at the top level, where it sees
//     the globals and nothing of the runner; its top-level declarations
//     stay its own;
//   - its strictness: a script beginning with "use strict" makes its own
//     function strict, and nothing here makes the others strict (the
//     runner's "use strict" covers the runner alone);
//   - its failure: what one throws is reported as an uncaught error
//     (reportError), and the next one runs.
// A script that does not parse stops them all: they are the program's
// own, and its tests run every one.
((scripts) => {
  "use strict";
  if (window !== window.top || window.hostBridge) return;
  const apply = Reflect.apply;
  const report = typeof reportError === "function" ? reportError : (error) => {
    setTimeout(() => {
      throw error;
    });
  };
  for (let i = 0; i < scripts.length; i++) {
    try {
      apply(scripts[i], window, []);
    } catch (error) {
      report(error);
    }
  }
})([
@PAGE_SCRIPTS@
]);
