#!/usr/bin/env python3
"""Writes data/LcidName.json: every Windows language identifier (LCID) that
ICU knows, in decimal, mapped to ICU's English display name of the locale ICU
gives for it (uloc_getLocaleForLCID). Needs the Debian packages libicu72 and
python3-icu; run with the system interpreter (/usr/bin/python3)."""
import ctypes
import ctypes.util
import json
import pathlib

from icu import ICU_VERSION, Locale

ROOT = pathlib.Path(__file__).resolve().parent.parent
MAJOR = ICU_VERSION.split(".")[0]

icuuc = ctypes.CDLL(ctypes.util.find_library("icuuc") or f"libicuuc.so.{MAJOR}")
locale_for_lcid = getattr(icuuc, f"uloc_getLocaleForLCID_{MAJOR}")
locale_for_lcid.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int)]
locale_for_lcid.restype = ctypes.c_int32


def icu_locale(lcid):
    buffer = ctypes.create_string_buffer(157)
    status = ctypes.c_int(0)
    length = locale_for_lcid(lcid, buffer, len(buffer), ctypes.byref(status))
    if status.value > 0 or length <= 0:
        return None
    return buffer.value.decode("ascii")


english = Locale("en")
lcids = {loc.getLCID() for loc in Locale.getAvailableLocales().values()} - {0}
names = {}
for lcid in sorted(lcids):
    name = icu_locale(lcid)
    if name:
        names[str(lcid)] = Locale(name).getDisplayName(english)
(ROOT / "data" / "LcidName.json").write_text(json.dumps(names, indent=1, ensure_ascii=False) + "\n",
                                             encoding="utf-8")
