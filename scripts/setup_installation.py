#!/usr/bin/env python3
"""The settings step of an installation (scripts/install.sh runs it after
cmake --install): the installation's archive key, its enciphered archives and
its registry values.

    setup_installation.py FOLDER [--system]     set up
    setup_installation.py FOLDER --remove [--system]

Set-up: the archive key and initialisation vector of the installation are
taken from the settings registry ("ArchiveKey" and "ArchiveIv" under
Software\\Tavrin\\Orvessa (x64)) when they are there, else made afresh; every
archive of data/archives.txt is packed with them into FOLDER unless it
already holds exactly its entries; "ArchiveKey", "ArchiveIv" and "Path"
(FOLDER) are written to the user hive, or with --system to the machine hive.
The hive file is written only when a value changed, and is readable by its
owner only. The key is never printed.

Removal: the archives are deleted from FOLDER and the three values from the
hive (the rest of the hive stays).

The hive files are the library's: $TAVRIN_REGISTRY_DIR/{user,machine}.json
when that is set, else $XDG_CONFIG_HOME/Tavrin/registry/user.json (default
~/.config) and <first of $XDG_CONFIG_DIRS>/Tavrin/registry/machine.json
(default /etc/xdg).
"""
import argparse
import json
import os
import pathlib
import re
import secrets
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import pack_archives  # noqa: E402

PRODUCT_KEY = ["Software", "Tavrin", "Orvessa (x64)"]
VALUES = ("ArchiveKey", "ArchiveIv", "Path")
HEX32 = re.compile(r"[0-9A-F]{32}")


def xdg(name, fallback):
    value = os.environ.get(name, "")
    return value if value.startswith("/") else fallback


def hive_file(system):
    folder = os.environ.get("TAVRIN_REGISTRY_DIR", "")
    name = "machine.json" if system else "user.json"
    if folder:
        return pathlib.Path(folder) / name
    if not system:
        home = os.environ.get("HOME") or "/"
        return pathlib.Path(xdg("XDG_CONFIG_HOME", home + "/.config")) / "Tavrin" / "registry" / name
    first = next((d for d in os.environ.get("XDG_CONFIG_DIRS", "").split(":") if d.startswith("/")), "/etc/xdg")
    return pathlib.Path(first) / "Tavrin" / "registry" / name


def load_hive(path):
    if not path.exists():
        return {}
    try:
        hive = json.loads(path.read_text())
    except (OSError, ValueError) as e:
        # The library never overwrites a hive it cannot read; neither do we.
        sys.exit(f"{path}: cannot be read as a settings hive ({e}); nothing was changed")
    if not isinstance(hive, dict):
        sys.exit(f"{path}: not a settings hive; nothing was changed")
    return hive


def product_node(hive, create):
    """The product key's node; names compare without regard to letter case."""
    node = hive
    for name in PRODUCT_KEY:
        keys = node.get("keys")
        if keys is None:
            if not create:
                return None
            keys = node["keys"] = {}
        found = next((k for k in keys if k.lower() == name.lower()), None)
        if found is None:
            if not create:
                return None
            found = name
            keys[found] = {}
        node = keys[found]
    return node


def find_value(node, name):
    for value in node.get("values", []):
        if value.get("name", "").lower() == name.lower():
            return value
    return None


def text_of(node, name):
    value = find_value(node, name) if node else None
    if value and value.get("type") in ("REG_SZ", 1) and isinstance(value.get("data"), str):
        return value["data"]
    return None


def set_text(node, name, text):
    value = find_value(node, name)
    if value is None:
        node.setdefault("values", []).append({"name": name, "type": "REG_SZ", "data": text})
    else:
        value.clear()
        value.update({"name": name, "type": "REG_SZ", "data": text})


def save_hive(path, hive):
    path.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=path.parent, prefix="." + path.name + ".")
    try:
        with os.fdopen(fd, "w") as f:
            json.dump(hive, f, indent=2)
            f.write("\n")
        os.chmod(temp, 0o600)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def set_up(folder, system):
    path = hive_file(system)
    hive = load_hive(path)
    before = json.dumps(hive, sort_keys=True)
    node = product_node(hive, create=True)
    key, iv = text_of(node, "ArchiveKey"), text_of(node, "ArchiveIv")
    if not (key and iv and HEX32.fullmatch(key) and HEX32.fullmatch(iv)):
        key, iv = secrets.token_hex(16).upper(), secrets.token_hex(16).upper()
        print("archive key: made for this installation")
    else:
        print("archive key: the installation's own, kept")
    folder.mkdir(parents=True, exist_ok=True)
    for archive, state in pack_archives.pack_folder(folder, bytes.fromhex(key), bytes.fromhex(iv)).items():
        print(f"{folder / archive}: {state}")
    set_text(node, "ArchiveKey", key)
    set_text(node, "ArchiveIv", iv)
    set_text(node, "Path", str(folder))
    if json.dumps(hive, sort_keys=True) != before or not path.exists():
        save_hive(path, hive)
        print(f"{path}: ArchiveKey, ArchiveIv and Path written under {chr(92).join(PRODUCT_KEY)}")
    else:
        print(f"{path}: unchanged")
    if path.stat().st_mode & 0o077:
        os.chmod(path, 0o600)


def remove(folder, system):
    for archive in pack_archives.archives():
        target = folder / archive
        if target.exists():
            target.unlink()
            print(f"{target}: removed")
    path = hive_file(system)
    if not path.exists():
        return
    hive = load_hive(path)
    node = product_node(hive, create=False)
    if node is None:
        return
    kept = [v for v in node.get("values", []) if v.get("name", "").lower() not in {n.lower() for n in VALUES}]
    if len(kept) != len(node.get("values", [])):
        node["values"] = kept
        if not kept:
            del node["values"]
        save_hive(path, hive)
        print(f"{path}: ArchiveKey, ArchiveIv and Path removed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", help="the installation folder")
    parser.add_argument("--system", action="store_true", help="the machine hive instead of the user hive")
    parser.add_argument("--remove", action="store_true", help="remove the archives and the values")
    args = parser.parse_args()
    folder = pathlib.Path(args.folder).expanduser().resolve()
    (remove if args.remove else set_up)(folder, args.system)


if __name__ == "__main__":
    main()
