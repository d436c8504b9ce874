#!/usr/bin/python3
"""Runs the BluezMock cases of the data-transfer tests against python-dbusmock's
BlueZ template on a private system bus: one powered adapter and one device
advertising the service, with the State, Client2Server and Server2Client
characteristics; a write of a last chunk to Client2Server is answered by a
Server2Client notification of the whole message (flag 00).

Usage: bluez_mock_test.py TEST_PROGRAM
"""
import os
import shutil
import subprocess
import sys

try:
    import dbus
    import dbusmock
except ImportError as e:
    print(f"python3-dbusmock missing: {e}")
    sys.exit(77)

SERVICE = "0000abcd-0000-1000-8000-00805f9b34fb"
STATE = "00000005-a123-48ce-896b-4c76973373e6"
C2S = "00000006-a123-48ce-896b-4c76973373e6"
S2C = "00000007-a123-48ce-896b-4c76973373e6"
CHAR = "org.bluez.GattCharacteristic1"


def main():
    program = sys.argv[1]
    dbusmock.DBusTestCase.start_system_bus()
    try:
        server, root = dbusmock.DBusTestCase.spawn_server_template("bluez5", {}, stdout=subprocess.DEVNULL)
        try:
            return run(program, root)
        finally:
            server.terminate()
            server.wait(10)
    finally:
        dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)
        # The bus's service folder: dbusmock's own class teardown forgets
        # it, so it is removed here.
        datadir = getattr(dbusmock.DBusTestCase, "_DBusTestCase__datadir", None)
        if datadir:
            shutil.rmtree(datadir, ignore_errors=True)


def run(program, root):
    bus = dbus.SystemBus()
    bluez = dbus.Interface(root, "org.bluez.Mock")
    bluez.AddAdapter("hci0", "reader")
    device = bluez.AddDevice("hci0", "AA:BB:CC:DD:EE:FF", "holder")
    mock = dbus.Interface(bus.get_object("org.bluez", device), dbusmock.MOCK_IFACE)
    mock.UpdateProperties("org.bluez.Device1", {"UUIDs": dbus.Array([SERVICE], signature="s")})
    manager = dbus.Interface(root, dbusmock.MOCK_IFACE)
    service = device + "/service0001"
    manager.AddObject(service, "org.bluez.GattService1",
                      {"UUID": SERVICE, "Device": dbus.ObjectPath(device), "Primary": True}, [])
    s2c = service + "/char0003"
    answer = (
        "acc = getattr(self, 'acc', []) + list(args[0][1:])\n"
        "self.acc = acc\n"
        "if args[0][0] == 0:\n"
        "    self.acc = []\n"
        f"    objects['{s2c}'].UpdateProperties('{CHAR}', "
        "{'Value': dbus.Array([dbus.Byte(0)] + [dbus.Byte(b) for b in acc], signature='y')})\n")
    for index, (uuid, code) in enumerate([(STATE, ""), (C2S, answer), (S2C, "")], start=1):
        manager.AddObject(f"{service}/char000{index}", CHAR,
                          {"UUID": uuid, "Service": dbus.ObjectPath(service),
                           "Value": dbus.Array([], signature="y"), "Notifying": False,
                           "MTU": dbus.UInt16(23)},
                          [("StartNotify", "", "", ""), ("StopNotify", "", "", ""),
                           ("WriteValue", "aya{sv}", "", code)])
    env = dict(os.environ, TAVRIN_BLUEZ_MOCK="1", TAVRIN_BLE_SERVICE=SERVICE, TAVRIN_BLE_STATE=STATE,
               TAVRIN_BLE_C2S=C2S, TAVRIN_BLE_S2C=S2C)
    return subprocess.run([program, "--gtest_filter=BluezMock.*"], env=env, timeout=90).returncode


if __name__ == "__main__":
    sys.exit(main())
