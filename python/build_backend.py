"""A build backend (PEP 517, PEP 660) for the kymlor package that needs
nothing beyond the standard library: pip builds the wheel offline."""

import base64
import hashlib
import io
import os
import tarfile
import zipfile
from pathlib import Path

NAME = "kymlor"
VERSION = "2.15.5.33"
HERE = Path(__file__).resolve().parent
TAG = "py3-none-any"
DIST_INFO = f"{NAME}-{VERSION}.dist-info"

METADATA = f"""Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: Python interface of the Kymlor camera SDK (ctypes over libKymlorSdk_7700QZ_USB3)
Requires-Python: >=3.8
Provides-Extra: numpy
Requires-Dist: numpy; extra == "numpy"
"""

WHEEL = f"""Wheel-Version: 1.0
Generator: kymlor build_backend
Root-Is-Purelib: true
Tag: {TAG}
"""


def _package_files():
    for path in sorted((HERE / NAME).rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix in (".py", ".typed"):
            yield path.relative_to(HERE).as_posix(), path.read_bytes()


def _write_wheel(wheel_directory, entries):
    name = f"{NAME}-{VERSION}-{TAG}.whl"
    entries = list(entries) + [(f"{DIST_INFO}/METADATA", METADATA.encode()), (f"{DIST_INFO}/WHEEL", WHEEL.encode())]
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in entries:
            wheel.writestr(path, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append(f"{path},sha256={digest},{len(data)}")
        record.append(f"{DIST_INFO}/RECORD,,")
        wheel.writestr(f"{DIST_INFO}/RECORD", "\n".join(record) + "\n")
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = Path(metadata_directory) / DIST_INFO
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(METADATA)
    (target / "WHEEL").write_text(WHEEL)
    return DIST_INFO


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, _package_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The source folder goes onto the path: edits take effect at once.
    return _write_wheel(wheel_directory, [(f"{NAME}.pth", (str(HERE) + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        files = [("pyproject.toml", (HERE / "pyproject.toml").read_bytes()),
                 ("build_backend.py", (HERE / "build_backend.py").read_bytes()),
                 ("PKG-INFO", METADATA.encode())]
        files += list(_package_files())
        for path, data in files:
            info = tarfile.TarInfo(f"{base}/{path}")
            info.size = len(data)
            sdist.addfile(info, io.BytesIO(data))
    return name
