// Commands from the test, read from the file named by
// TAVRIN_FAKE_WEBVIEW2_COMMANDS (a Windows path) on the UI thread. Each
// line the test appends is one JSON array of commands (or one command
// object), run in order within one turn of the message loop:
//   {"do": "message", "text": "..."}        the top document posts a string
//   {"do": "message", "json": <value>}      ... or any JSON value
//       optional "source": the URL the runtime reports (default: the
//       document's), "frame": true for a frame's message, or the number
//       of a child frame (never delivered to the web view)
//   {"do": "child_frame", "uri": "..."}     a child frame of the top-level
//       document gets a document (recorded as "frame_document", numbered)
//   {"do": "navigate", "uri": "...", "user": true, "now": false}
//       optional "held_fails_with": a COREWEBVIEW2_WEB_ERROR_STATUS the held
//       navigation ends with, arriving after this one has started
//   {"do": "hold"}                          hold navigations after starting
//   {"do": "release", "now": false}         let the held navigation commit
//   {"do": "new_window", "uri": "...", "user": true}
//   {"do": "process_failed", "kind": 1}     a COREWEBVIEW2_PROCESS_FAILED_KIND
//       kind 0 (the browser process): the web view and its controller
//       close, and every environment raises BrowserProcessExited after
//       ProcessFailed, or before it with "exit_first": true
//   {"do": "hang", "on": true}              the page hangs (or responds again)
//   {"do": "permission", "kind": 1, "user": true}   the page asks for a
//       COREWEBVIEW2_PERMISSION_KIND
//   {"do": "frame_navigate", "uri": "..."}  a child frame navigates
//   {"do": "drop_file", "uri": "file:///..."}  a file dropped onto the view
//   {"do": "fail_creation", "step": "environment" | "controller",
//    "times": 1, "hresult": -2147024726}    the next creations are refused
//       (times < 0: every one; needs no web view, like "unreachable")
//   {"do": "unreachable", "uri": "...", "on": true}   navigations to uri fail
//       (needs no web view: written before the program starts, it applies
//       to the first navigation; "on": false makes the address answer again)
//   {"do": "answer", "path": ...}           how an address answers (addresses.h)
//   {"do": "script_result", "id": n, "json": "..."}   an ExecuteScript's
//       result (page_scripts.h)
//   {"do": "mark", "name": "..."}           only recorded, to split the log
// "now": true runs every step of the navigation within the command itself.
#pragma once

namespace fake_webview2 {

// Reads and runs the commands appended since the last call.
void poll_test_commands();

}  // namespace fake_webview2
