"""Argument types and the help layout shared by the benchmark scripts (not a program).

    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--repeat", type=bench_args.count(1), default=3, help="calls per circuit")
"""
import argparse
import pathlib


class HelpFormatter(argparse.RawDescriptionHelpFormatter):
    """The description as written, and after each option's help its default (unless the
    help states its own, or there is none) and the limits of its type."""

    def _get_help_string(self, action):
        text = action.help or ""
        notes = []
        if action.option_strings and action.default not in (None, False, argparse.SUPPRESS) and "(default" not in text:
            shown = " ".join(map(str, action.default)) if isinstance(action.default, list) else "%(default)s"
            notes.append(f"default: {shown}")
        if hasattr(action.type, "limits"):
            notes.append(action.type.limits)
        return f"{text} ({'; '.join(notes)})" if notes else text


def count(least, most=None):
    """An argparse type: a whole number of at least least (and at most most)."""
    limits = f"at least {least}" if most is None else f"{least} to {most}"

    def parse(text):
        try:
            n = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"expected a whole number, got {text!r}") from None
        if n < least or (most is not None and n > most):
            raise argparse.ArgumentTypeError(f"{n} is out of range ({limits})")
        return n

    parse.limits = limits
    return parse


def seconds(text):
    """An argparse type: a time in seconds, 0 or more."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected a number of seconds, got {text!r}") from None
    if not value >= 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"{text} is out of range (0 or more seconds)")
    return value


seconds.limits = "0 or more"


def add_builds(parser, default, *needed):
    """--builds: CMake build directories that hold each of `needed` (paths below them),
    compared with the first."""

    def build_dir(text):
        path = pathlib.Path(text)
        if not all((path / part).exists() for part in needed):
            raise argparse.ArgumentTypeError(f"{text} has no {' or '.join(needed)} (a CMake build directory is "
                                             "expected)")
        return path.resolve()

    parser.add_argument("--builds", metavar="DIR", type=build_dir, nargs="+", default=[default],
                        help="CMake build directories; the first is the one the others are compared with "
                             "(default: build in this clone)")
