#!/usr/bin/env python3
"""Stands in for the desktop's browser, mail client and phone handler in
end-to-end tests: writes the arguments it was started with (a JSON list,
without the folder) to a new file in the folder named first."""

import json
import pathlib
import sys
import uuid

folder = pathlib.Path(sys.argv[1])
name = uuid.uuid4().hex
tmp = folder / f".{name}.tmp"
tmp.write_text(json.dumps(sys.argv[2:]))
tmp.rename(folder / f"{name}.json")
