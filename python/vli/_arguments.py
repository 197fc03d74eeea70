"""The checks of vli's arguments, as lzma's calls make them: TypeError,
ValueError or OverflowError naming the argument in one short line."""

import operator
import os
import sys
import warnings

from vli._vli import MAX_BLOCK_SIZE


def _integer(name, value):
    """value as an int (anything with __index__, not a bool), or TypeError."""
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % name)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s" % (name, type(value).__name__)) from None


def _threads_from_environment():
    value = os.environ.get("VLI_THREADS", "")
    if value == "":
        return 1
    if value.isascii() and value.isdigit() and 1 <= int(value) <= 1024:
        return int(value)
    warnings.warn("Ignoring VLI_THREADS: not a whole number from 1 to 1024; using 1 thread.",
                  RuntimeWarning, stacklevel=4)
    return 1


def _threads(threads):
    """The thread count of a call: None is VLI_THREADS's, or 1."""
    if threads is None:
        return _threads_from_environment()
    threads = _integer("threads", threads)
    if threads < 0:
        raise ValueError("threads must be 0 (every usable CPU) or more")
    if threads > sys.maxsize:
        raise OverflowError("threads is too large")
    return threads


def _block_size(block_size):
    block_size = _integer("block_size", block_size)
    if not 1 <= block_size <= MAX_BLOCK_SIZE:
        raise ValueError("block_size must be from 1 to %d" % MAX_BLOCK_SIZE)
    return block_size


def _check(check):
    if not isinstance(check, bool):
        raise TypeError("check must be a bool, not %s" % type(check).__name__)
    return check


def _max_length(max_length):
    max_length = _integer("max_length", max_length)
    if max_length > sys.maxsize:
        raise OverflowError("max_length is too large")
    return max_length


def _preset(preset):
    preset = _integer("preset", preset)
    if not 0 <= preset <= 9:
        raise ValueError("preset must be from 0 to 9")
    return preset
