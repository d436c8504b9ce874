#!/usr/bin/python3
"""An NFC Forum Type 4 Tag on vsmartcard's virtual reader, made with Debian's
python3-virtualsmartcard: the NDEF application (D2760000850101), the
capability container E103 and the NDEF file E104 holding the message given
in hex. Every command APDU it receives goes, in hex, one per line, to the
log file, so that a test can check the order a reader used.

  nfc_tag_card.py PORT NDEF_MESSAGE_HEX_FILE APDU_LOG [MLE]
"""
import importlib
import sys

# Debian installs the package outside the interpreter's path, and its card
# code imports the cipher package under its old name, which Debian ships as
# "Cryptodome": both are made visible before the import.
sys.path.insert(0, "/usr/lib/python3/site-packages/virtualsmartcard")
import Cryptodome  # noqa: E402

sys.modules.setdefault("Crypto", Cryptodome)
for name in ("Cipher", "Cipher.DES3", "Cipher.DES", "Cipher.AES", "Cipher.ARC4", "Hash", "Hash.HMAC",
             "Hash.SHA1", "Hash.MD5", "PublicKey", "PublicKey.RSA", "Util", "Util.Padding"):
    sys.modules.setdefault("Crypto." + name, importlib.import_module("Cryptodome." + name))
from virtualsmartcard.VirtualSmartcard import SmartcardOS, VirtualICC  # noqa: E402

NDEF_AID = bytes.fromhex("D2760000850101")


class Type4TagOS(SmartcardOS):
    def __init__(self, message, log, mle):
        self.mle = mle
        self.serve(message)
        self.log = log
        self.application = False
        self.selected = None

    def serve(self, message):
        """The NDEF file holding the message, and the capability container
        naming it."""
        self.ndef = len(message).to_bytes(2, "big") + message
        size = len(self.ndef)
        self.cc = bytes([0x00, 0x0F, 0x20, self.mle >> 8, self.mle & 0xFF, 0x00, 0xFF,
                         0x04, 0x06, 0xE1, 0x04, size >> 8, size & 0xFF, 0x00, 0xFF])

    def getATR(self):
        return bytes([0x3B, 0x80, 0x80, 0x01, 0x01])

    def execute(self, msg):
        msg = bytes(msg)
        self.log.write(msg.hex() + "\n")
        self.log.flush()
        return self.answer(msg)

    def answer(self, msg):
        if len(msg) < 4:
            return b"\x67\x00"
        ins, p1, p2 = msg[1], msg[2], msg[3]
        if ins == 0xA4 and p1 == 0x04:
            lc = msg[4] if len(msg) > 4 else 0
            self.application = msg[5:5 + lc] == NDEF_AID
            self.selected = None
            return b"\x90\x00" if self.application else b"\x6A\x82"
        if ins == 0xA4 and p1 == 0x00 and self.application and len(msg) >= 7:
            fid = msg[5:7]
            self.selected = {b"\xE1\x03": self.cc, b"\xE1\x04": self.ndef}.get(fid)
            return b"\x90\x00" if self.selected is not None else b"\x6A\x82"
        if ins == 0xB0 and self.selected is not None and len(msg) == 5:
            offset = (p1 << 8) | p2
            le = msg[4] or 256
            if offset > len(self.selected):
                return b"\x6B\x00"
            return self.selected[offset:offset + le] + b"\x90\x00"
        return b"\x6D\x00"


def main():
    port = int(sys.argv[1])
    with open(sys.argv[2]) as f:
        message = bytes.fromhex(f.read().strip())
    mle = int(sys.argv[4]) if len(sys.argv) > 4 else 0xFF
    log = open(sys.argv[3], "w")
    icc = VirtualICC(None, "iso7816", "127.0.0.1", port)
    icc.os = Type4TagOS(message, log, mle)
    icc.run()


if __name__ == "__main__":
    main()
