#!/usr/bin/env python3
"""Writes data/TextFieldName.json: section "TextFieldName" maps every text
field type code (decimal) to its "ft_" name, from the field-type table of the
result model (src/results/field_type_names.inc), and section
"GraphicFieldName" every graphic field type code to its "gf_" name, from the
chip vocabulary (src/RFIDSDKLib/results/rfid_chip_vocabulary.inc). Run from
anywhere."""
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent

names = {}
for line in (ROOT / "src/results/field_type_names.inc").read_text().splitlines():
    m = re.match(r'\s*\{(-?\d+),\s*"([^"]+)"\}', line)
    if m:
        names[m.group(1)] = m.group(2)
graphic = {}
for line in (ROOT / "src/RFIDSDKLib/results/rfid_chip_vocabulary.inc").read_text().splitlines():
    m = re.match(r'\s*\{(\d+),\s*u"(gf_[^"]+)"', line)
    if m:
        graphic[m.group(1)] = m.group(2)
(ROOT / "data" / "TextFieldName.json").write_text(
    json.dumps({"TextFieldName": names, "GraphicFieldName": graphic}, indent=1, sort_keys=False) + "\n",
    encoding="utf-8")
