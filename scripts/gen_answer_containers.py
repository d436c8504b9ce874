#!/usr/bin/python3
"""The typed containers that module commands answer to real pages, as the
custom module request hands them back: the samples of the hostile request
table (tests/api/ApiHostModuleCommandsTest.cpp) beside the fuzz corpus.

The build is installed into a scratch installation (scripts/install.sh, with
a settings hive and data folders of the scratch folder's own, so that the
user's installation is left alone), its main library is loaded, a reader is
connected (the virtual one), and each request below is sent with its page.
The output keeps, for each request, the containers of the listed result
types from the answer, as the answer wrote them.

Usage: gen_answer_containers.py [--build DIR] OUT_FILE
"""
import base64
import ctypes
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

CUSTOM_PROCESS = 0x2000001A
DEVICE_REFRESH_LIST = 3
DEVICE_CONNECT = 5

# (command, page, the result types kept from its answer). The pages are the
# smallest of tests/data on which the command answers the type.
REQUESTS = [
    (2407, "tests/data/mrz-photos/pass-gbr.jpg", [3]),
    (2281, "tests/data/pdf417-public/pdf417-1/01.png", [5, 62]),
    (13401, "tests/data/mainproc/specimens/td1-card.jpg", [6]),
    (2654, "tests/data/mrz-photos/pass-gbr.jpg", [20]),
    (108, "tests/data/chip/biometrics/portrait.jpg", [30]),
    (12104, "tests/data/pdf417-public/pdf417-1/01.png", [33, 37]),
    (511, "tests/data/mrz-photos/pass-gbr.jpg", [85]),
    (116, "tests/data/docliveness/live_00.jpg", [115]),
]


def request_text(command, page):
    with open(os.path.join(ROOT, page), "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    return json.dumps({"command": command, "images": [{"light": 6, "pageIdx": 0, "data": data}]})


def main():
    args = sys.argv[1:]
    build = os.path.join(ROOT, "build")
    if len(args) == 3 and args[0] == "--build":
        build, args = args[1], args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    out = os.path.abspath(args[0])
    with tempfile.TemporaryDirectory(prefix="tavrin-answers-") as scratch:
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            os.environ[name] = os.path.join(scratch, name.lower())
            os.makedirs(os.environ[name])
        os.environ["TAVRIN_REGISTRY_DIR"] = os.path.join(scratch, "registry")
        prefix = os.path.join(scratch, "installation")
        subprocess.run(["bash", os.path.join(HERE, "install.sh"), "--build", build, prefix], check=True,
                       stdout=subprocess.DEVNULL)
        lib = ctypes.CDLL(os.path.join(prefix, "libLumtar40.so"))
        lib._Initialize.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
        lib._ExecuteCommand.argtypes = [ctypes.c_int32, ctypes.c_ssize_t, ctypes.c_ssize_t]
        lib._ExecuteCommand.restype = ctypes.c_int32
        if lib._Initialize(None, 0) != 0:
            sys.exit("the library does not start")
        for command in (DEVICE_REFRESH_LIST, DEVICE_CONNECT):
            if lib._ExecuteCommand(command, 0, 0) != 0:
                sys.exit("no reader connects")
        samples = []
        for command, page, types in REQUESTS:
            text = ctypes.create_string_buffer(request_text(command, page).encode("ascii"))
            answer = ctypes.c_char_p()
            result = lib._ExecuteCommand(CUSTOM_PROCESS, ctypes.addressof(text), ctypes.addressof(answer))
            if result != 0 or not answer.value:
                sys.exit(f"{command} on {page} answers {result}")
            kept = [c for c in json.loads(answer.value)["List"] if c.get("result_type") in types]
            if sorted({c["result_type"] for c in kept}) != sorted(types):
                sys.exit(f"{command} on {page} answers no container of each type of {types}")
            samples.append({"command": command, "page": page, "containers": kept})
        lib._Free()
    with open(out, "w") as f:
        json.dump(samples, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
