// The shell with one more page script, for the recovery tests: in every
// top-level document (the workspace page and the built-in notice alike) it
// makes one bridge call and reports the outcome, the document's address and
// whether it is the notice to the report endpoint of another origin, which
// stays up while the workspace is unreachable.
#include "framework/core/recovery_notice.h"
#include "src/start_sequence.h"

namespace {

constexpr char kReportScript[] = R"JS(
(() => {
  const report = (body) => fetch("https://other.tavrin.test/demo/report?document", {
    method: "POST", mode: "no-cors", body: JSON.stringify(body)}).catch(() => {});
  addEventListener("DOMContentLoaded", () => {
    const notice = document.getElementById("@NOTICE_ID@");
    const settle = (ok, value) => report({href: location.href, notice: notice !== null,
                                         text: notice ? notice.innerText : "", call: {ok, value}});
    if (!window.hostBridge) {
      settle(false, "no bridge");
      return;
    }
    window.hostBridge.invoke("plugin:notification|is_permission_granted")
        .then((v) => settle(true, v), (e) => settle(false, String(e)));
  });
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  return tavrin::shell::process_entry(
      std::vector<std::string>(argv, argv + argc), [](tavrin::app::AppBuilder& builder) {
        std::string source = kReportScript;
        source.replace(source.find("@NOTICE_ID@"), 11, tavrin::app::kRecoveryNoticeId);
        tavrin::app::ModuleRecord reporter;
        reporter.name = "recovery-test-reporter";
        reporter.init_script = std::move(source);
        builder.register_module(std::move(reporter));
      });
}
