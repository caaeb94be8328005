"""The device image that the statekit module carries, read from the module file itself.

Nothing here launches a kernel: the machines that run these tests have no GPU or driver.
A module built without the CUDA toolkit carries no image, and these tests report skipped.
"""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import statekit

FUNCTORS = [
    "SingleGateFun", "XFun", "YFun", "ZFun", "HFun", "SFun", "PFun", "U1Fun", "RZFun",
    "CNOTFun", "CZFun", "CPFun", "CRFun", "CUFun", "SWAPFun", "ISWAPFun", "ISWAPThetaFun",
    "DoubleGateFun", "ORACLEFun", "CORACLEFun",
]

ELF_MAGIC = b"\x7fELF"
STB_GLOBAL, STT_OBJECT, STT_FUNC, STV_DEFAULT = 1, 1, 2, 0


def elf_sections(data, base=0):
    """Section headers of the 64-bit little-endian ELF file at data[base:], with names."""
    shoff, = struct.unpack_from("<Q", data, base + 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, base + 0x3A)
    sections = []
    for i in range(shnum):
        name, kind, _flags, _addr, offset, size, link, _info, _align, _entsize = struct.unpack_from(
            "<IIQQQQIIQQ", data, base + shoff + i * shentsize)
        sections.append({"name_at": name, "type": kind, "offset": offset, "size": size, "link": link})

    def text(table, at):
        start = base + table["offset"] + at
        return data[start:data.index(b"\0", start)].decode()

    for s in sections:
        s["name"] = text(sections[shstrndx], s["name_at"])
    return sections, text


def elf_symbols(data, table_name, base=0):
    """(name, binding, type, visibility, section index, size) of every symbol in table_name."""
    sections, text = elf_sections(data, base)
    out = []
    for s in sections:
        if s["name"] != table_name:
            continue
        strings = sections[s["link"]]
        for k in range(s["size"] // 24):
            name, info, other, shndx, _value, size = struct.unpack_from(
                "<IBBHQQ", data, base + s["offset"] + 24 * k)
            out.append((text(strings, name), info >> 4, info & 15, other & 3, shndx, size))
    return out


@pytest.fixture(scope="module")
def module_file():
    return Path(statekit.__file__).read_bytes()


@pytest.fixture(scope="module")
def device_symbols(module_file):
    """Symbols of every device object (cubin) in the module's fat binary."""
    sections, _ = elf_sections(module_file)
    fatbin = [s for s in sections if s["name"] == ".nv_fatbin"]
    if not fatbin:
        pytest.skip("statekit was built without the CUDA toolkit: it carries no device image")
    blob = module_file[fatbin[0]["offset"]:fatbin[0]["offset"] + fatbin[0]["size"]]
    symbols, at = [], blob.find(ELF_MAGIC)
    while at >= 0:
        symbols += elf_symbols(blob, ".symtab", at)
        at = blob.find(ELF_MAGIC, at + 1)
    if not symbols:
        pytest.skip("the device image is compressed and no object dump tool reads it here")
    return symbols


def expected_kernels():
    names = {f"_Z16exec_gate_kernelI{len(f)}{f}EvT_mmm" for f in FUNCTORS}
    names |= {f"_Z22exec_gate_kernel_multiI{len(f)}{f}EvT_mmm" for f in FUNCTORS}
    assert len(names) == 40
    return names


def test_image_holds_the_forty_kernel_instances(device_symbols):
    kernels = {name for name, bind, kind, *_ in device_symbols
               if kind == STT_FUNC and bind == STB_GLOBAL and "exec_gate_kernel" in name}
    assert kernels == expected_kernels()


def find_cuobjdump():
    for candidate in (os.environ.get("CUOBJDUMP"), shutil.which("cuobjdump"), "/usr/local/cuda/bin/cuobjdump"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def test_object_dump_lists_the_forty_kernel_entries(device_symbols):
    tool = find_cuobjdump()
    if tool is None:
        pytest.skip("cuobjdump not found (set CUOBJDUMP): the image was read by the ELF reader above only")
    listing = subprocess.run([tool, "-symbols", statekit.__file__], capture_output=True, text=True,
                             timeout=120, check=True).stdout
    entries = {line.split()[-1] for line in listing.splitlines()
               if line.split()[:2] == ["FUNC", "GLOBAL"] and "ENTRY" in line and "exec_gate_kernel" in line}
    assert entries == expected_kernels()


def test_image_holds_the_reductions_and_the_hadamard_constant(device_symbols):
    kernels = [name for name, bind, kind, *_ in device_symbols if kind == STT_FUNC and bind == STB_GLOBAL]
    # P(0) by CUB's device reduction over MeasureFun, with 32- and 64-bit offsets.
    measure = [k for k in kernels if "DeviceReduceKernel" in k and "MeasureFun" in k]
    assert len(measure) == 2
    assert any("NormlizeFun" in k and "for_each" in k for k in kernels)
    constants = [s for s in device_symbols if s[0] == "kSqrt2"]
    assert len(constants) == 1
    assert constants[0][2] == STT_OBJECT and constants[0][5] == 8


def test_module_exports_the_optimus_hint_with_value_one(module_file, device_symbols):
    exported = [s for s in elf_symbols(module_file, ".dynsym") if s[0] == "NvOptimusEnablementCuda"]
    assert len(exported) == 1
    _, bind, kind, visibility, shndx, size = exported[0]
    assert (bind, kind, visibility, size) == (STB_GLOBAL, STT_OBJECT, STV_DEFAULT, 4)
    assert shndx != 0  # defined in the module, not imported
    library = ctypes.CDLL(statekit.__file__)
    assert ctypes.c_uint32.in_dll(library, "NvOptimusEnablementCuda").value == 1


def test_import_and_exit_without_a_driver_are_clean():
    # The CUDA runtime registers the images at load and releases them at exit; neither
    # step may need a driver.
    done = subprocess.run([sys.executable, "-c", "import statekit; print(statekit.__name__)"],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "statekit\n"
    assert done.stderr == ""
