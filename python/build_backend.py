"""A build backend (PEP 517, PEP 660) for the kymlor package that needs
nothing beyond the standard library: pip builds the wheel offline.

The wheel carries the camera library itself, so that an installed package
needs no variable and no checkout. The library is taken from KYMLOR_LIBRARY
(the file), else from KYMLOR_BUILD_DIR (a build folder), else from build/ of
the repository this folder is in. A Linux build gives the .so, a Windows
build (MinGW, build-windows/sdk) the .dll; the wheel is tagged for the
system and processor the library was built for, read from the file itself.
"""

import ast
import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, Iterable, List, Optional, Tuple

HERE = Path(__file__).resolve().parent
PACKAGE = "kymlor"
LIBRARY = "KymlorSdk_7700QZ_USB3"
# The file name of the library inside the package, per file format.
LIBRARY_FILES = {"elf": f"lib{LIBRARY}.so", "pe": f"{LIBRARY}.dll"}
# The libraries of other camera models: KymlorSdk_<model>_USB3.
LIBRARY_PATTERNS = {"elf": "libKymlorSdk_*_USB3.so", "pe": "KymlorSdk_*_USB3.dll"}
_MODEL_LIBRARY = re.compile(r"KymlorSdk_[A-Za-z0-9_]+?_USB3")
PURE_TAG = "py3-none-any"


def _project() -> Dict[str, object]:
    """The [project] table of pyproject.toml (tomllib where Python has it;
    the table only holds strings and lists of strings, which read the same
    as Python literals)."""
    text = (HERE / "pyproject.toml").read_text(encoding="utf-8")
    try:
        import tomllib  # type: ignore[import-not-found]
        return dict(tomllib.loads(text)["project"])
    except ImportError:
        pass
    table: Dict[str, object] = {}
    section = ""
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        heading = re.fullmatch(r"\[([^\]]+)\]", line)
        if heading:
            section = heading.group(1).strip()
        elif section == "project" and "=" in line:
            key, value = line.split("=", 1)
            table[key.strip()] = ast.literal_eval(value.strip())
    return table


PROJECT = _project()
NAME = str(PROJECT["name"])
VERSION = str(PROJECT["version"])
DIST_INFO = f"{NAME}-{VERSION}.dist-info"


def _metadata() -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {VERSION}",
             f"Summary: {PROJECT.get('description', '')}"]
    if "requires-python" in PROJECT:
        lines.append(f"Requires-Python: {PROJECT['requires-python']}")
    for requirement in PROJECT.get("dependencies", []):  # type: ignore[union-attr]
        lines.append(f"Requires-Dist: {requirement}")
    return "\n".join(lines) + "\n"


def _wheel_file(tag: str) -> str:
    pure = "true" if tag == PURE_TAG else "false"
    return f"Wheel-Version: 1.0\nGenerator: kymlor build_backend\nRoot-Is-Purelib: {pure}\nTag: {tag}\n"


# -- the library --

class LibraryError(RuntimeError):
    """No built library to put into the wheel, or one of an unknown kind."""


def library_source(environ: Optional[Dict[str, str]] = None) -> Path:
    """The built library the wheel is to carry (see the module's text)."""
    environ = dict(os.environ if environ is None else environ)
    explicit = environ.get("KYMLOR_LIBRARY")
    if explicit:
        path = Path(explicit)
        if not path.is_file():
            raise LibraryError(f"KYMLOR_LIBRARY names {path}, which is not a file")
        return path
    folder = environ.get("KYMLOR_BUILD_DIR")
    folders = [Path(folder)] if folder else [HERE.parent / "build"]
    # The file of this system first, should a folder hold both.
    names = sorted(LIBRARY_FILES.values(), key=lambda name: name.endswith(".dll") != (os.name == "nt"))
    patterns = sorted(LIBRARY_PATTERNS.values(), key=lambda name: name.endswith(".dll") != (os.name == "nt"))
    for candidate in folders:
        for name in names:
            if (candidate / name).is_file():
                return candidate / name
        for pattern in patterns:
            for path in sorted(candidate.glob(pattern)):
                if path.is_file():
                    return path
    raise LibraryError(
        f"no built library {' or '.join(names)} in {', '.join(str(f) for f in folders)}: build it first "
        "(cmake -S . -B build -G Ninja && ninja -C build KymlorSdk_7700QZ_USB3), or name it with "
        "KYMLOR_LIBRARY (the file) or KYMLOR_BUILD_DIR (its folder)")


_ELF_MACHINES = {62: "x86_64", 183: "aarch64", 3: "i686", 40: "armv7l", 243: "riscv64", 21: "ppc64le"}
_PE_MACHINES = {0x8664: "win_amd64", 0xAA64: "win_arm64", 0x14C: "win32"}


def library_kind(data: bytes) -> Tuple[str, str]:
    """(format, platform tag) of a library's bytes: ("elf", "linux_x86_64"),
    ("pe", "win_amd64") ..."""
    if data[:4] == b"\x7fELF" and len(data) >= 20:
        order = "little" if data[5] == 1 else "big"
        machine = int.from_bytes(data[18:20], order)  # type: ignore[arg-type]
        if machine in _ELF_MACHINES:
            return "elf", f"linux_{_ELF_MACHINES[machine]}"
        raise LibraryError(f"an ELF library for machine {machine}, which this package does not know")
    if data[:2] == b"MZ" and len(data) >= 0x40:
        header = int.from_bytes(data[0x3C:0x40], "little")
        if data[header:header + 4] == b"PE\0\0":
            machine = int.from_bytes(data[header + 4:header + 6], "little")
            if machine in _PE_MACHINES:
                return "pe", _PE_MACHINES[machine]
            raise LibraryError(f"a Windows library for machine {machine:#x}, which this package does not know")
    raise LibraryError("the library is neither an ELF shared object nor a Windows DLL")


def _library_entry() -> Tuple[str, bytes, str]:
    """(path in the wheel, bytes, wheel tag) of the library to carry."""
    source = library_source()
    data = source.read_bytes()
    kind, platform = library_kind(data)
    return f"{PACKAGE}/{library_file(source.name, kind)}", data, f"py3-none-{platform}"


def library_file(name: str, kind: str) -> str:
    """The library's file name in the package: its model's name in the form
    of the file format (libKymlorSdk_IMX273_USB3.so.2 -> the .so), the
    7700QZ's for a file named otherwise."""
    model = _MODEL_LIBRARY.search(name)
    library = model.group(0) if model else LIBRARY
    return f"lib{library}.so" if kind == "elf" else f"{library}.dll"


# -- wheels --

def _package_files() -> Iterable[Tuple[str, bytes]]:
    for path in sorted((HERE / PACKAGE).rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix in (".py", ".typed"):
            yield path.relative_to(HERE).as_posix(), path.read_bytes()


def _write_wheel(wheel_directory: str, tag: str, entries: Iterable[Tuple[str, bytes]],
                 executables: Iterable[str] = ()) -> str:
    name = f"{NAME}-{VERSION}-{tag}.whl"
    files: List[Tuple[str, bytes]] = list(entries)
    files += [(f"{DIST_INFO}/METADATA", _metadata().encode()), (f"{DIST_INFO}/WHEEL", _wheel_file(tag).encode())]
    executable = set(executables)
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            info = zipfile.ZipInfo(path, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o755 if path in executable else 0o644) << 16
            wheel.writestr(info, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            record.append(f"{path},sha256={digest},{len(data)}")
        record.append(f"{DIST_INFO}/RECORD,,")
        wheel.writestr(f"{DIST_INFO}/RECORD", "\n".join(record) + "\n")
    return name


def _write_metadata(metadata_directory: str, tag: str) -> str:
    target = Path(metadata_directory) / DIST_INFO
    target.mkdir(parents=True, exist_ok=True)
    (target / "METADATA").write_text(_metadata())
    (target / "WHEEL").write_text(_wheel_file(tag))
    return DIST_INFO


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    # Fails here already when there is no library to carry.
    return _write_metadata(metadata_directory, _library_entry()[2])


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _write_metadata(metadata_directory, PURE_TAG)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    path, data, tag = _library_entry()
    return _write_wheel(wheel_directory, tag, list(_package_files()) + [(path, data)], executables=[path])


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The source folder goes onto the path: edits take effect at once, and
    # the package finds the library in the repository's build folder.
    return _write_wheel(wheel_directory, PURE_TAG, [(f"{NAME}.pth", (str(HERE) + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        files = [("pyproject.toml", (HERE / "pyproject.toml").read_bytes()),
                 ("build_backend.py", (HERE / "build_backend.py").read_bytes()),
                 ("PKG-INFO", _metadata().encode())]
        files += list(_package_files())
        for path, data in files:
            info = tarfile.TarInfo(f"{base}/{path}")
            info.size = len(data)
            sdist.addfile(info, io.BytesIO(data))
    return name
