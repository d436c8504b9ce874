#!/usr/bin/env python3
"""Writes data/TextFieldName.json: section "TextFieldName" maps every text
field type code (decimal) to its "ft_" name, from the field-type table of the
result model (src/results/field_type_names.inc). Run from anywhere."""
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent

names = {}
for line in (ROOT / "src/results/field_type_names.inc").read_text().splitlines():
    m = re.match(r'\s*\{(-?\d+),\s*"([^"]+)"\}', line)
    if m:
        names[m.group(1)] = m.group(2)
(ROOT / "data" / "TextFieldName.json").write_text(
    json.dumps({"TextFieldName": names}, indent=1, sort_keys=False) + "\n", encoding="utf-8")
