"""tools/check-layers.py against small trees: what it refuses, and how it
names the place."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "check-layers.py")


def run(files):
    """Runs the check on a tree of {path: text}; returns (status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


BASE = {
    "standards/url/url.h": "#pragma once\n",
    "framework/core/module.h": '#pragma once\n#include "standards/url/url.h"\n',
    "config/embedded_config.h": '#include "framework/core/module.h"\n',
    "updater/updater.h": '#include "config/embedded_config.h"\n',
    "page_services/dialog/dialog.h": '#include "framework/core/module.h"\n',
    "page_services/opener/opener.h": '#include "config/embedded_config.h"\n',
    "src/main.cc": '#include "page_services/dialog/dialog.h"\n#include "updater/updater.h"\n'
                   '#include "page_services/dialog/tavrin_dialog_core_embedded.h"\n',
    "tests/unit/x_test.cc": '#include "src/main.cc"\n',
}


class CheckLayers(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        self.assertEqual(run(BASE), (0, ""))

    def test_each_crossing_is_named_with_file_line_and_include(self):
        cases = [
            ("standards/url/host.cc", '#include <string>\n#include "framework/core/module.h"\n',
             'standards/url/host.cc:2: includes "framework/core/module.h": '
             'standards/ includes only standards/'),
            ("framework/core/app.cc", '#include "config/embedded_config.h"\n',
             'framework/core/app.cc:1: includes "config/embedded_config.h": '
             'framework/ includes only standards/ and framework/'),
            ("page_services/opener/open.cc", '#include "page_services/dialog/dialog.h"\n',
             'page_services/opener/open.cc:1: includes "page_services/dialog/dialog.h": '
             'page_services/opener/ includes only standards/, framework/, config/ and '
             'page_services/opener/'),
            ("page_services/dialog/x.cc", '#include "updater/updater.h"\n',
             'page_services/dialog/x.cc:1: includes "updater/updater.h": page_services/dialog/ '
             'includes only standards/, framework/, config/ and page_services/dialog/'),
            ("updater/check.cc", '#include "page_services/dialog/dialog.h"\n',
             'updater/check.cc:1: includes "page_services/dialog/dialog.h": updater/ includes '
             'only standards/, framework/, config/ and updater/'),
            ("src/x.cc", '#include "tests/unit/x_test.cc"\n',
             'src/x.cc:1: includes "tests/unit/x_test.cc": src/ does not include tests/'),
            ("framework/core/y.cc", '#include "module.h"\n',
             'framework/core/y.cc:1: includes "module.h", which is not spelled from the '
             'repository root'),
            ("framework/core/z.cc", '#include <framework/core/module.h>\n',
             'framework/core/z.cc:1: includes <framework/core/module.h>: headers of the tree '
             'are included with quotes'),
            ("framework/gtk/w.cc", '#include <module.h>\n',
             'framework/gtk/w.cc:1: includes <module.h>: headers of the tree are included '
             'with quotes'),
        ]
        for path, text, message in cases:
            with self.subTest(path=path):
                status, output = run({**BASE, path: text})
                self.assertEqual(status, 1)
                self.assertEqual(output.strip(), message)


if __name__ == "__main__":
    unittest.main()
