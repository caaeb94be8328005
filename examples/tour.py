"""A short tour of the statekit Python API."""
import statekit

print("statekit loaded from", statekit.__file__)
