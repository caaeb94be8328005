import importlib.machinery
import sys

import statekit


def test_module_is_the_cpython_312_extension():
    assert sys.version_info[:2] == (3, 12)
    path = statekit.__file__
    assert path.endswith("statekit.cpython-312-x86_64-linux-gnu.so")
    assert any(path.endswith(s) for s in importlib.machinery.EXTENSION_SUFFIXES)
