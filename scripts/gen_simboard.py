#!/usr/bin/env python3
"""Simulated reader boards of the reader hardware tests.

Writes tests/data/korvane/simboard/:

  simreader.json  two readers on simulated boards, one FX2 (product 0xE015,
                  below an EHCI controller) and one FX3 (product 0xE315, below
                  an xHCI controller), in the settings form both simulated
                  libraries read: each entry carries its device path, its
                  memory image (reader-53.bin and reader-30.bin beside it, made by
                  gen_korvane_sim_readers.py) and a "board" object (chip,
                  release number, speed, firmware word, driver version, host
                  driver, chips on the I2C bus, frame file).
  sys/            their sysfs tree, as the board writes it when it attaches:
                  devices/pci0000:00/<controller>/usb<bus>/<port>/ with the
                  identifiers, the controller's driver link and the
                  bus/usb/devices links.
  frame-fx2.bin,  generated 8-bit frame patterns (320 x 240): a diagonal
  frame-fx3.bin   ramp with a checker of 16-pixel cells, and a Bayer-like
                  2 x 2 mosaic over a horizontal ramp.

  types.json,     one FX2 board for each device type the reader object
  memory-NN.bin   chooses its objects by (1, 2, 5, 11, 12, 20, 21, 30, 36,
                  53, 58): the settings name each board's memory image, the
                  first 8 KiB of its I2C EEPROM in the reader's record map
                  (big-endian device type at 0x1FF2, GUID and UTC time stamp
                  at 0x1FD0, big-endian abilities at 0x1BEC, big-endian
                  installed lights at 0x1FF0 or, on type 11, 0x1FF6, the
                  little-endian display type at 0x1B3A; everything else
                  erased to 0xFF).

Writes tests/data/korvane/firmware/:

  fx3-bootloader.img  a synthetic FX3 boot-loader image in the documented
                  layout (20,592 bytes: "CY", 0x1C, 0xB0, one section of
                  5,142 data words at 0x40000000, the end section with its
                  entry address, and the 32-bit sum of the data words), with
                  the two product-ID placeholders, each after the reader
                  vendor ID: 0xE200 whose vendor ID begins a data word, 0xE300
                  whose vendor ID is the third byte of its word. Its code is
                  filler, not reader firmware.
  ap1302.img      a synthetic built-in image of the image co-processor:
                  64,156 bytes of filler whose first 884 (the boot part)
                  begin with a marker; not co-processor firmware.
  manifest.txt    the firmware store's manifest: SHA-256, size and name.

Writes src/korvane/sensors/StripeTemplates.cpp:

  the two stored stripe templates of the camera document sensors, as the
                  camera sees the reader's stripe target: 256 x 64 in XGA
                  (three upright bars 24 pixels wide, grey 200-235, at
                  columns 66-89, 113-136 and 160-183, on a dark ground of
                  grey 6-15) and 256 x 128 in the 1536 x 500 mode (three
                  slightly leaning bars of grey 60-127 at about columns
                  75-109, 137-165 and 188-213 in the middle rows, on a
                  ground of grey 3-15).

Writes tests/data/korvane/optics/:

  grey-card.png   the scenes the simulated camera optics look at (PNG, one
  text-page.png   byte a pixel): a flat grey card (648 x 486, grey 128); a
  document.png    text page (1296 x 972, paper 235) filled with DejaVu Sans
                  lines in five sizes, black, as focus target; a bright document
                  (grey 225, 584 x 438 at 32, 24) on a dark ground (grey 12)
                  of 648 x 486 for the illuminated-area mask.

Writes tests/data/korvane/lsc/:

  lsc-*.bin       the lens-shading records of an FX3 camera reader as its
                  SPI flash holds them: 0x204 bytes from flash address
                  0x2FD88, the register list (0x200 bytes, unused bytes
                  erased to 0xFF) and then the 4-byte header at 0x2FF88
                  (valid flag 1, entry count, 0, word form: 3 = 16-bit
                  registers and values, 0 = 8-bit registers and values, 1 =
                  8-bit registers with 16-bit values; every word little-
                  endian). lsc-wide.bin: 0x3600 = 0x1234, 0x3ED0 = 0x5678,
                  0x3782 = 0xABCD; lsc-narrow.bin: 0x20 = 0x11, 0x22 = 0x33,
                  0x24 = 0x55; lsc-mixed.bin: 0x40 = 0x0201, 0x42 = 0x0403;
                  lsc-single.bin: 0x3600 = 0x1122; lsc-erased.bin: all 0xFF.

Run from the top of the tree; the output is deterministic. With --check
nothing is written: the exit status tells whether the tree holds what this
script makes.
"""
import hashlib
import json
import os
import struct
import sys
import tempfile

OUT = os.path.join("tests", "data", "korvane", "simboard")
FIRMWARE_OUT = os.path.join("tests", "data", "korvane", "firmware")
OPTICS_OUT = os.path.join("tests", "data", "korvane", "optics")
AR1820_OUT = os.path.join("tests", "data", "ar1820hs")
LSC_OUT = os.path.join("tests", "data", "korvane", "lsc")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
READER_VID = 0x04B4
FX3_IMAGE_BYTES = 20592
CLASS = "6a986b4e-3afb-4c5c-8bad-b89c7d64cad4"
WIDTH, HEIGHT = 320, 240

BOARDS = [
    {"chip": "FX2", "vid": 0x04B4, "pid": 0xE015, "release": 0x0105, "port": "2-1", "bus": 2, "device": 2,
     "serial": "", "speed": 2, "firmware": 0x3301, "driver": [10, 5, 10], "hostDriver": "ehci-pci",
     "chips": [{"address": 0x51, "size": 65536}], "frame": "frame-fx2.bin",
     "description": "Simulated FX2 reader", "memoryImage": "reader-53.bin", "chipId": 0x0265, "type": 0xD681110},
    {"chip": "FX3", "vid": 0x04B4, "pid": 0xE315, "release": 0x0210, "port": "3-1", "bus": 3, "device": 2,
     "serial": "FX3SIM0001", "speed": 4, "firmware": 0x3302, "driver": [10, 5, 10], "hostDriver": "xhci_hcd",
     "chips": [{"address": 0x51, "size": 65536}, {"address": 0x49, "size": 256}], "frame": "frame-fx3.bin",
     "description": "Simulated FX3 reader", "memoryImage": "reader-30.bin", "chipId": 0x5640, "type": 0xD578115},
]


# The device types and what their memories store: abilities (diodes
# 0x100000/0x200000, filter 0x1000000, display 0x2000000, sensor on a GPIO
# line 0x4000000) and installed lights.
MEMORY_TYPES = [
    (1, 0x00200000, 0x0000001F), (2, 0x00200000, 0x0000001F), (5, 0x00000000, 0x00000007),
    (11, 0x00100000, 0x0000000F), (12, 0x00000000, 0x00000007), (20, 0x00200000, 0x0000001F),
    (21, 0x00200000, 0x0000003F), (30, 0x01000000, 0x0000003F), (36, 0x00200000, 0x0000001F),
    (53, 0x02200000, 0x0000003F), (58, 0x00200000, 0x0000001F),
]
MEMORY_BYTES = 0x2000
# 2026-01-15 (a Thursday) 09:30:05.250 UTC, in the SYSTEMTIME field order.
MEMORY_TIME = (2026, 1, 4, 15, 9, 30, 5, 250)


def memory_name(device_type):
    return "memory-%02d.bin" % device_type


def memory_guid(device_type):
    return hashlib.sha256(b"simulated reader of type %d" % device_type).digest()[:16]


def memory_image(device_type, abilities, lights):
    image = bytearray(b"\xff" * MEMORY_BYTES)

    def put(at, data):
        image[at:at + len(data)] = data
    put(0x1FF2, struct.pack(">H", device_type))
    put(0x1FD0, memory_guid(device_type) + struct.pack("<8H", *MEMORY_TIME))
    put(0x1BEC, struct.pack(">I", abilities))
    put(0x1FF6 if device_type == 11 else 0x1FF0, struct.pack(">H", lights))
    if abilities & 0x02000000:
        put(0x1B3A, struct.pack("<H", 1))
    return bytes(image)


def memory_files():
    return {memory_name(t): memory_image(t, a, l) for t, a, l in MEMORY_TYPES}


def type_settings():
    readers = []
    for n, (device_type, _, _) in enumerate(MEMORY_TYPES):
        port = "4-%d" % (n + 1)
        b = {"vid": READER_VID, "pid": 0xE015, "serial": "", "port": port}
        readers.append({"path": path_of(b), "vid": READER_VID, "pid": 0xE015, "type": device_type,
                        "description": "Simulated reader of type %d" % device_type,
                        "board": {"chip": "FX2", "pid": 0xE015, "port": port, "bus": 4, "serial": "",
                                  "firmware": 0x3301, "eeprom": 2, "eepromImage": memory_name(device_type)}})
    return json.dumps({"readers": readers}, indent=1, sort_keys=True) + "\n"


def path_of(b):
    instance = (b["serial"] or b["port"]).lower()
    return "\\\\?\\usb#vid_%04x&pid_%04x#%s#{%s}" % (b["vid"], b["pid"], instance, CLASS)


def frame(kind):
    out = bytearray(WIDTH * HEIGHT)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if kind == 0:
                v = (x + y) * 255 // (WIDTH + HEIGHT - 2)
                if ((x // 16) + (y // 16)) % 2:
                    v = 255 - v
            else:
                v = x * 255 // (WIDTH - 1)
                v = (v * (3 + (x & 1) + 2 * (y & 1))) // 6
            out[y * WIDTH + x] = v
    return bytes(out)


def settings():
    readers = []
    for b in BOARDS:
        board = {k: b[k] for k in ("chip", "pid", "release", "port", "bus", "serial", "speed", "firmware",
                                    "driver", "hostDriver", "chips", "frame")}
        readers.append({"path": path_of(b), "vid": b["vid"], "pid": b["pid"], "description": b["description"],
                        "memoryImage": b["memoryImage"], "chip": b["chipId"], "type": b["type"], "board": board})
    return json.dumps({"readers": readers}, indent=1, sort_keys=True) + "\n"


def tree():
    """The files and links of the sysfs tree: {relative path: ("file", text) or ("link", target)}."""
    entries = {}
    for b in BOARDS:
        controller = "0000:00:%02x.0" % b["bus"]
        base = "devices/pci0000:00/" + controller
        hub = base + "/usb%d" % b["bus"]
        dev = hub + "/" + b["port"]
        entries[base + "/driver"] = ("link", "../../../bus/pci/drivers/" + b["hostDriver"])
        for name, value in (("idVendor", "1d6b"), ("idProduct", "0002"), ("busnum", str(b["bus"])), ("devnum", "1")):
            entries[hub + "/" + name] = ("file", value + "\n")
        values = [("idVendor", "%04x" % b["vid"]), ("idProduct", "%04x" % b["pid"]), ("bcdDevice", "%04x" % b["release"]),
                  ("product", b["description"]), ("busnum", str(b["bus"])), ("devnum", str(b["device"]))]
        if b["serial"]:
            values.append(("serial", b["serial"]))
        for name, value in values:
            entries[dev + "/" + name] = ("file", value + "\n")
        entries["bus/usb/devices/" + b["port"]] = ("link", "../../../" + dev)
        entries["bus/usb/devices/usb%d" % b["bus"]] = ("link", "../../../" + hub)
    return entries


def fx3_bootloader():
    words = (FX3_IMAGE_BYTES - 24) // 4
    data = bytearray((i * 2654435761 >> 7) & 0xFF for i in range(words * 4))
    # Filler must not hold a placeholder by chance.
    for i in range(0, len(data) - 1):
        if data[i] == READER_VID & 0xFF and data[i + 1] == READER_VID >> 8:
            data[i + 1] ^= 0x40
    vid = struct.pack("<H", READER_VID)
    data[0x400:0x404] = vid + struct.pack("<H", 0xE200)   # the vendor ID begins a word
    data[0x802:0x806] = vid + struct.pack("<H", 0xE300)   # the vendor ID is a word's third byte
    checksum = sum(struct.unpack("<%dI" % words, bytes(data))) & 0xFFFFFFFF
    image = b"CY\x1c\xb0" + struct.pack("<II", words, 0x40000000) + bytes(data)
    image += struct.pack("<II", 0, 0x40000100) + struct.pack("<I", checksum)
    assert len(image) == FX3_IMAGE_BYTES
    return image


def ap1302_image():
    data = bytearray((i * 40503 + (i >> 9)) & 0xFF for i in range(64156))
    data[0:8] = b"BOOT\x03\x74\x00\x00"
    return bytes(data)


def firmware_files():
    images = {"fx3-bootloader.img": fx3_bootloader(), "ap1302.img": ap1302_image()}
    manifest = "# SHA-256, size and name of each installed image\n"
    for name in sorted(images):
        manifest += "%s %d %s\n" % (hashlib.sha256(images[name]).hexdigest(), len(images[name]), name)
    images["manifest.txt"] = manifest.encode()
    return images


# The lens-shading records in the FX3 readers' flash: the list at 0x2FD88
# (0x200 bytes), its header right after it at 0x2FF88.
LSC_LIST_ADDRESS = 0x2FD88
LSC_LIST_BYTES = 0x200
# Word forms of the header's last byte: (register bytes, value bytes).
LSC_FORMS = {3: (2, 2), 0: (1, 1), 1: (1, 2)}


def lsc_image(form, entries):
    """The flash bytes from the list's address to the header's end."""
    reg_bytes, value_bytes = LSC_FORMS[form]
    packing = {1: "<B", 2: "<H"}
    data = b"".join(struct.pack(packing[reg_bytes], r) + struct.pack(packing[value_bytes], v)
                    for r, v in entries)
    assert len(data) <= LSC_LIST_BYTES
    header = bytes([1, len(entries), 0, form])
    return data + b"\xff" * (LSC_LIST_BYTES - len(data)) + header


def lsc_files():
    return {
        "lsc-wide.bin": lsc_image(3, [(0x3600, 0x1234), (0x3ED0, 0x5678), (0x3782, 0xABCD)]),
        "lsc-narrow.bin": lsc_image(0, [(0x20, 0x11), (0x22, 0x33), (0x24, 0x55)]),
        "lsc-mixed.bin": lsc_image(1, [(0x40, 0x0201), (0x42, 0x0403)]),
        "lsc-single.bin": lsc_image(3, [(0x3600, 0x1122)]),
        "lsc-erased.bin": b"\xff" * (LSC_LIST_BYTES + 4),
    }


TEMPLATES_OUT = os.path.join("src", "korvane", "sensors", "StripeTemplates.cpp")


def stripe_template_qk():
    out = bytearray(256 * 64)
    for y in range(64):
        for x in range(256):
            bar = any(a <= x <= b for a, b in ((66, 89), (113, 136), (160, 183)))
            out[y * 256 + x] = 200 + (x * 7 + y * 3) % 36 if bar else 6 + (x * 5 + y * 11) % 10
    return bytes(out)


def stripe_template_vd():
    out = bytearray(256 * 128)
    for y in range(128):
        # The bars lean: about one column to the right every 16 rows down.
        lean = (y - 64) // 16
        for x in range(256):
            u = x - lean
            bar = any(a <= u <= b for a, b in ((75, 109), (137, 165), (188, 213)))
            out[y * 256 + x] = 60 + (x * 13 + y * 7) % 68 if bar else 3 + (x * 3 + y * 5) % 13
    return bytes(out)


def templates_source():
    def array(name, data):
        lines = ["const uint8_t %s[%d] = {" % (name, len(data))]
        for i in range(0, len(data), 32):
            lines.append("    " + ", ".join(str(b) for b in data[i:i + 32]) + ",")
        lines.append("};")
        return "\n".join(lines)
    return "\n".join([
        "// The stored stripe templates of the camera document sensors.",
        "// Made by scripts/gen_simboard.py; do not edit.",
        "#include \"korvane/sensors/StripeProfile.h\"",
        "",
        "namespace ci {",
        "",
        "namespace {",
        array("kWindowTemplate", stripe_template_qk()),
        array("kWideTemplate", stripe_template_vd()),
        "}  // namespace",
        "",
        "const uint8_t* WindowStripeTemplate() { return kWindowTemplate; }",
        "const uint8_t* WideStripeTemplate() { return kWideTemplate; }",
        "",
        "}  // namespace ci",
        ""])


def optics_scenes():
    """The rendered scenes of the camera optics: name -> PNG bytes."""
    import io
    from PIL import Image, ImageDraw, ImageFont

    def png(image):
        out = io.BytesIO()
        image.save(out, format="PNG", optimize=False, compress_level=9)
        return out.getvalue()

    card = Image.new("L", (648, 486), 128)
    page = Image.new("L", (1296, 972), 235)
    draw = ImageDraw.Draw(page)
    words = ("PASSPORT SURNAME GIVEN NAMES NATIONALITY DATE OF BIRTH SEX PLACE OF BIRTH "
             "AUTHORITY DATE OF ISSUE DATE OF EXPIRY 0123456789 <<<<<<<< ").split()
    sizes = (16, 22, 30, 40, 56)
    y, line = 24, 0
    while True:
        size = sizes[(line // 2) % len(sizes)]
        if y + size * 1.35 > 960:
            break
        font = ImageFont.truetype(DEJAVU, size)
        text = " ".join(words[(line * 3 + k) % len(words)] for k in range(14))
        draw.text((24, y), text, fill=0, font=font)
        y += int(size * 1.35)
        line += 1
    document = Image.new("L", (648, 486), 12)
    ImageDraw.Draw(document).rectangle((32, 24, 32 + 584 - 1, 24 + 438 - 1), fill=225)
    return {"grey-card.png": png(card), "text-page.png": png(page), "document.png": png(document)}


def shading_code(value):
    """The AR sensors' 16-bit shading coefficient: sign, 10-bit fraction, exponent + 16 in 0..31."""
    import math
    if value == 0:
        return 0
    a = abs(value)
    e = math.floor(math.log2(a))
    fraction = int((a / 2.0 ** e - 1) * 1024) & 0x3FF
    return (0x8000 if value < 0 else 0) | fraction << 5 | min(max(e + 16, 0), 31)


def ar1820_memory_images():
    """The AR1820HS reader's memory records: name -> bytes.

    settings-table.bin: rows of the settings table (16 bytes, big-endian:
    video mode, light, exposure, gain, blue, red, green-blue, green-red,
    selector), ended by 0xFF; specific-version.bin and specific-block.bin:
    a manufacturer's calibration (version big-endian, 14 records of 204
    bytes little-endian: white with the shading 1 + 0.4 r^2 that undoes the
    model lens, ultraviolet with its colour matrix); lsc-status.bin and
    lsc-data.bin: a shading list of three entries, 16-bit addresses and
    8-bit values."""
    rows = [(38, 1, 900, 0x10, 0x51, 0x58, 64, 64, 1), (38, 3, 32, 50, 0x51, 0x58, 64, 64, 1),
            (38, 18, 120, 0x10, 0x60, 0x50, 64, 64, 1)]
    table = b"".join(struct.pack(">BBHHHHHHH", *r) for r in rows) + b"\xff" * 16
    block = bytearray(3040)
    coefficients = [0.0] * 25
    coefficients[0] = 1.0          # 1
    # r over the half-diagonal of 4896 x 3680, x and y in half-widths and half-heights.
    wide, high = 2448.0 ** 2, 1840.0 ** 2
    coefficients[2] = 0.4 * wide / (wide + high)   # x^2
    coefficients[10] = 0.4 * high / (wide + high)  # y^2
    white = bytes([38, 1, 1, 1, 0, 0]) + struct.pack("<25H", *[shading_code(c) for c in coefficients])
    block[0:len(white)] = white
    uv = bytearray(204)
    uv[0:6] = bytes([38, 3, 1, 0, 0, 1])
    uv[156:204] = struct.pack("<12f", 1.5123, -0.3969, -0.1154, 0, -0.2915, 1.59, -0.2986, 0,
                              -0.0984, -0.1622, 1.2606, 0)
    block[204:408] = uv
    return {"settings-table.bin": table, "specific-version.bin": struct.pack(">I", 0x81000001),
            "specific-block.bin": bytes(block), "lsc-status.bin": bytes([0x01, 0x03, 0x00, 0x02]),
            "lsc-data.bin": bytes([0x00, 0x36, 0x11, 0x02, 0x36, 0x22, 0x40, 0x36, 0x33])}


AR1820_FLASH_BYTES = 0x40000


def ar1820_flash_image():
    """The SPI flash of an FX3 reader of type 21 with an AR1820HS camera.

    The type, identity and time, abilities and installed lights (white and
    infrared, ultraviolet) at their flash addresses; the settings table at the block
    table (0x30100); the manufacturer's calibration version (0x2F8B4) and
    block (0x2ECB4), those of ar1820_memory_images; the rest erased."""
    image = bytearray(b"\xff" * AR1820_FLASH_BYTES)
    records = ar1820_memory_images()

    def put(at, data):
        image[at:at + len(data)] = data
    put(0x2FFFC, struct.pack(">H", 21))
    put(0x2FFDC, hashlib.sha256(b"simulated AR1820HS reader").digest()[:16] + struct.pack("<8H", *MEMORY_TIME))
    put(0x2FFD8, struct.pack(">I", 0x00200000))
    put(0x2FFFE, struct.pack(">H", 0x0007))
    put(0x30100, records["settings-table.bin"])
    put(0x2F8B4, records["specific-version.bin"])
    put(0x2ECB4, records["specific-block.bin"])
    return bytes(image)


def ar1820_files():
    files = dict(ar1820_memory_images())
    files["flash-ar1820.bin"] = ar1820_flash_image()
    return files


def write(root):
    os.makedirs(AR1820_OUT, exist_ok=True)
    for name, content in ar1820_files().items():
        with open(os.path.join(AR1820_OUT, name), "wb") as f:
            f.write(content)
    os.makedirs(LSC_OUT, exist_ok=True)
    for name, content in lsc_files().items():
        with open(os.path.join(LSC_OUT, name), "wb") as f:
            f.write(content)
    os.makedirs(OPTICS_OUT, exist_ok=True)
    for name, content in optics_scenes().items():
        with open(os.path.join(OPTICS_OUT, name), "wb") as f:
            f.write(content)
    with open(TEMPLATES_OUT, "w") as f:
        f.write(templates_source())
    os.makedirs(FIRMWARE_OUT, exist_ok=True)
    for name, content in firmware_files().items():
        with open(os.path.join(FIRMWARE_OUT, name), "wb") as f:
            f.write(content)
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "simreader.json"), "w") as f:
        f.write(settings())
    for i, b in enumerate(BOARDS):
        with open(os.path.join(root, b["frame"]), "wb") as f:
            f.write(frame(i))
    with open(os.path.join(root, "types.json"), "w") as f:
        f.write(type_settings())
    for name, content in memory_files().items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(content)
    for rel, (kind, value) in sorted(tree().items()):
        full = os.path.join(root, "sys", rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if kind == "link":
            if os.path.lexists(full):
                os.remove(full)
            os.symlink(value, full)
        else:
            with open(full, "w") as f:
                f.write(value)


def check(root):
    def read(path):
        with open(path, "rb") as f:
            return f.read()
    if not os.path.isfile(TEMPLATES_OUT) or read(TEMPLATES_OUT).decode() != templates_source():
        return TEMPLATES_OUT + " differs"
    for name, content in optics_scenes().items():
        full = os.path.join(OPTICS_OUT, name)
        if not os.path.isfile(full) or read(full) != content:
            return "optics/" + name + " differs"
    for name, content in firmware_files().items():
        full = os.path.join(FIRMWARE_OUT, name)
        if not os.path.isfile(full) or read(full) != content:
            return "firmware/" + name + " differs"
    for name, content in ar1820_files().items():
        full = os.path.join(AR1820_OUT, name)
        if not os.path.isfile(full) or read(full) != content:
            return "ar1820hs/" + name + " differs"
    for name, content in lsc_files().items():
        full = os.path.join(LSC_OUT, name)
        if not os.path.isfile(full) or read(full) != content:
            return "lsc/" + name + " differs"
    extra = set(os.listdir(root)) - {"README.md", "simreader.json", "sys", "types.json"} - \
        {b["frame"] for b in BOARDS} - set(memory_files())
    if extra:
        return "files the script does not make: %s" % sorted(extra)
    if not os.path.isfile(os.path.join(root, "types.json")) or \
            read(os.path.join(root, "types.json")).decode() != type_settings():
        return "types.json differs"
    for name, content in memory_files().items():
        full = os.path.join(root, name)
        if not os.path.isfile(full) or read(full) != content:
            return name + " differs"
    if read(os.path.join(root, "simreader.json")).decode() != settings():
        return "simreader.json differs"
    for i, b in enumerate(BOARDS):
        if read(os.path.join(root, b["frame"])) != frame(i):
            return b["frame"] + " differs"
    expected = tree()
    found = {}
    sysroot = os.path.join(root, "sys")
    for folder, dirs, files in os.walk(sysroot):
        for name in dirs + files:
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, sysroot)
            if os.path.islink(full):
                found[rel] = ("link", os.readlink(full))
            elif os.path.isfile(full):
                found[rel] = ("file", read(full).decode())
    if found != expected:
        return "the sysfs tree differs: %s" % sorted(set(found.items()) ^ set(expected.items()))[:4]
    return None


def main():
    if "--check" in sys.argv[1:]:
        problem = check(OUT)
        if problem:
            print(problem + "; run scripts/gen_simboard.py", file=sys.stderr)
            return 1
        return 0
    write(OUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
