#!/usr/bin/env python3
"""An independent PC/SC client: selects the passport application on the
virtual reader and expects 9000."""
import sys

from smartcard.System import readers

virtual = [r for r in readers() if "Virtual PCD" in str(r)]
if not virtual:
    print("no virtual reader")
    sys.exit(1)
connection = virtual[0].createConnection()
connection.connect()
data, sw1, sw2 = connection.transmit([0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01])
print("SELECT answered %02X%02X" % (sw1, sw2))
sys.exit(0 if (sw1, sw2) == (0x90, 0x00) else 1)
