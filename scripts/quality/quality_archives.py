"""Packing of the image-quality networks into their archives.

Every archive but "auth/DNN_docLiveness.dat" uses the group layout: a
top-level "info.json" with one array of network entries per group ("netName",
"netPath", "inputNames", "inputDims", "outputNames", "outputDims",
"inputImageSizeIndexes") and the model files. "auth/DNN_docLiveness.dat"
keeps its folder layout ("DocLiveness/info.json" describing each network
under its name). Packing rewrites only the entries it is given and keeps
every other entry, row and file of an existing archive.
"""
import io
import json
import os
import zipfile

STAMP = (2026, 1, 1, 0, 0, 0)

# archive -> group of each network name.
ARCHIVES = {
    "focusMobile": ("DNNIQ_base.dat", "ImageQuality"),
    "glaresDetector": ("DNNIQ_base.dat", "ImageQuality"),
    "handwritten_classifier": ("DNNIQ_advanced.dat", "ImageQuality"),
    "colorness": ("DNNIQ_advanced.dat", "ImageQuality"),
    "focusDevice": ("DNNIQ_device.dat", "ImageQuality"),
    "russian_stamps_classifier": ("DNNIQ_db.dat", "ImageQuality"),
    "docOcclusion": ("auth/DNNRPH.dat", "docOcclusion"),
    "Moire": ("auth/DNN_docLiveness.dat", "DocLiveness"),
    "MoireClassifierDocument": ("auth/DNN_docLiveness.dat", "DocLiveness"),
    "ElectronicDevice": ("auth/DNN_docLiveness.dat", "DocLiveness"),
}


def _read(path):
    files, info = {}, None
    if os.path.exists(path):
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                files[name] = z.read(name)
    return files


def _write(path, files):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(files):
            z.writestr(zipfile.ZipInfo(name, STAMP), files[name], zipfile.ZIP_DEFLATED)
    with open(path, "wb") as f:
        f.write(buffer.getvalue())


def pack(folder, networks, record=None):
    """networks: name -> dict(model=bytes, inputs=[...], outputs=[...],
    inputDims=[[...]], outputDims=[[...]], sizeIndexes={"w":..,"h":..,"c":..},
    netPath=optional). `record`, when given, is stored beside each model as
    "<model>.training.json"."""
    by_archive = {}
    for name, net in networks.items():
        archive, group = ARCHIVES[name]
        by_archive.setdefault(archive, []).append((name, group, net))
    for archive, nets in by_archive.items():
        path = os.path.join(folder, archive)
        files = _read(path)
        if archive == "auth/DNN_docLiveness.dat":
            info = json.loads(files.get("DocLiveness/info.json", b"{}") or b"{}")
            for name, group, net in nets:
                model = f"DocLiveness/{name}.onnx"
                entry = {"model": model, "inputs": net["inputs"], "outputs": net["outputs"],
                         "inputDims": net["inputDims"], "netPath": net.get("netPath", model)}
                if "sizeIndexes" in net:
                    s = net["sizeIndexes"]
                    entry["inputImageSizeIndexes"] = [s["w"], s["h"], s["c"]]
                info[name] = entry
                files[model] = net["model"]
                if record is not None:
                    files[model + ".training.json"] = json.dumps(record.get(name, record), indent=1).encode()
            files["DocLiveness/info.json"] = json.dumps(info, indent=1).encode()
        else:
            info = json.loads(files.get("info.json", b"{}") or b"{}")
            for name, group, net in nets:
                model = net.get("netPath", f"{group}/{name}.onnx")
                entry = {"netName": name, "netPath": model, "inputNames": net["inputs"],
                         "inputDims": net["inputDims"], "outputNames": net["outputs"],
                         "outputDims": net["outputDims"]}
                if "sizeIndexes" in net:
                    entry["inputImageSizeIndexes"] = net["sizeIndexes"]
                rows = [e for e in info.get(group, []) if e.get("netName") != name]
                rows.append(entry)
                info[group] = rows
                files[model] = net["model"]
                if record is not None:
                    files[model + ".training.json"] = json.dumps(record.get(name, record), indent=1).encode()
            files["info.json"] = json.dumps(info, indent=1).encode()
        _write(path, files)
