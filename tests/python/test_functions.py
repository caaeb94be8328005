"""Module functions: Hellinger distance and fidelity, Kullback-Leibler divergence."""
import math
import os
import subprocess
import time

import numpy as np
import pytest

import statekit as sk


def hellinger_reference(p, q):
    keys = set(p) | set(q)
    s = sum((math.sqrt(p.get(k, 0.0)) - math.sqrt(q.get(k, 0.0))) ** 2 for k in keys)
    return math.sqrt(s) / math.sqrt(2)


@pytest.mark.parametrize(
    "p, q",
    [
        ({0: 0.5, 1: 0.5}, {0: 0.5, 1: 0.5}),
        ({0: 0.5, 1: 0.5}, {0: 1.0}),
        ({0: 1.0}, {1: 1.0}),
        ({"00": 0.2, "11": 0.8}, {"00": 0.6, "01": 0.1, "11": 0.3}),
        ({3: 0.1, 5: 0.2, 7: 0.7}, {3: 0.3, 5: 0.3, 9: 0.4}),
    ],
)
def test_hellinger_distance_and_fidelity_match_reference(p, q):
    d = hellinger_reference(p, q)
    assert sk.hellinger_distance(p, q) == pytest.approx(d, abs=1e-12)
    assert sk.hellinger_fidelity(p, q) == pytest.approx((1 - d * d) ** 2, abs=1e-12)


def test_hellinger_closed_forms():
    assert sk.hellinger_distance({0: 0.5, 1: 0.5}, {0: 0.5, 1: 0.5}) == 0.0
    assert sk.hellinger_distance({0: 1.0}, {1: 1.0}) == pytest.approx(1.0)
    assert sk.hellinger_fidelity({0: 1.0}, {1: 1.0}) == pytest.approx(0.0)
    # sqrt((sqrt(0.5) - 1)^2 + 0.5) / sqrt(2)
    assert sk.hellinger_distance({0: 0.5, 1: 0.5}, {0: 1.0}) == pytest.approx(0.5411961001461969)


def test_hellinger_int_values_take_the_converting_pass_and_callers_dicts_are_kept():
    p = {0: 1, 1: 0}
    q = {0: 1}
    assert sk.hellinger_distance(p, q) == 0.0
    assert p == {0: 1, 1: 0} and q == {0: 1}


@pytest.mark.parametrize(
    "p, q, exc, text",
    [
        ({0: -0.5, 1: 1.5}, {0: -1.0}, RuntimeError, "negative numbers in the first input"),
        ({0: 0.5, 1: 0.5}, {0: -0.5, 1: 1.5}, RuntimeError, "negative numbers in the second input"),
        ({0: 0.5, 1: 0.5 + 2e-6}, {0: 1.0}, RuntimeError, "values'sum of p is not 1"),
        ({0: 1.0}, {0: 0.5, 1: 0.5 + 2e-6}, RuntimeError, "values'sum of q is not 1"),
        ({}, {0: 1.0}, RuntimeError, "values'sum of p is not 1"),
        ({0: 1.0}, {"a": 1.0}, TypeError, "incompatible function arguments"),
        ({0: 0.5, "a": 0.5}, {0: 1.0}, TypeError, "incompatible function arguments"),
        ([0.5, 0.5], [0.5, 0.5], TypeError, "incompatible function arguments"),
    ],
)
def test_hellinger_errors(p, q, exc, text):
    with pytest.raises(exc, match=None) as info:
        sk.hellinger_distance(p, q)
    assert text in str(info.value)


def test_hellinger_tolerates_sums_within_one_millionth():
    assert sk.hellinger_distance({0: 0.5, 1: 0.5 + 5e-7}, {0: 0.5, 1: 0.5}) == pytest.approx(0.0, abs=1e-6)


def kl_reference(p, q):
    return sum(a * math.log(a / b) for a, b in zip(p, q) if a > 0 and b > 0)


@pytest.mark.parametrize(
    "p, q",
    [
        ([0.5, 0.5], [0.5, 0.5]),
        ([0.25, 0.75], [0.5, 0.5]),
        ([1.0, 0.0], [1.0, 0.0]),
        ([0.1, 0.2, 0.3, 0.4], [0.25, 0.25, 0.25, 0.25]),
    ],
)
def test_kl_divergence_lists(p, q):
    assert sk.KL_divergence(p, q) == pytest.approx(kl_reference(p, q), abs=1e-12)


def test_kl_divergence_accepts_arrays():
    p = np.array([0.25, 0.75])
    q = np.array([0.5, 0.5])
    expected = 0.25 * math.log(0.5) + 0.75 * math.log(1.5)
    assert sk.KL_divergence(p, q) == pytest.approx(expected)
    assert sk.KL_divergence(p.astype(np.float32), q.astype(np.float32)) == pytest.approx(expected, rel=1e-6)


def test_kl_divergence_list_errors():
    with pytest.raises(RuntimeError) as info:
        sk.KL_divergence([0.5, 0.5, -0.1], [0.3, 0.3, 0.4])
    assert "\t<Problem> Here, the 2th probability value of p is negative\n" in str(info.value)
    with pytest.raises(RuntimeError, match="values'sum of q is not 1"):
        sk.KL_divergence([0.5, 0.5], [0.5, 0.6])
    with pytest.raises(ValueError):
        sk.KL_divergence([0.5, 0.5], [1.0])
    with pytest.raises(TypeError):
        sk.KL_divergence(["a"], ["b"])


def left_point_sum(p, q, a, b, dx):
    # The grid is formed by repeated addition of dx, as the divergence walks it.
    x, total = a, 0.0
    while b > x:
        e, f = p(x), q(x)
        if e > 0 and f > 0:
            total += math.log(e / f) * e * dx
        x += dx
    return total


def test_kl_divergence_densities():
    one = lambda x: 1.0
    assert sk.KL_divergence(one, one, 0.0, 1.0) == 0.0
    p = lambda x: 2.0 * x
    got = sk.KL_divergence(p, one, 0.0, 1.0)
    # 2 * integral of x ln(2x) over [0, 1] = ln 2 - 1/2; the left-point sum approaches it.
    assert got == pytest.approx(math.log(2) - 0.5, abs=1e-3)
    assert got == pytest.approx(left_point_sum(p, one, 0.0, 1.0, 1e-4), rel=1e-9)
    # ints convert in the second pass; dx by keyword
    assert sk.KL_divergence(p, one, 0, 1, dx=0.01) == pytest.approx(left_point_sum(p, one, 0.0, 1.0, 0.01), rel=1e-12)


def test_kl_divergence_empty_interval_calls_nothing():
    calls = []

    def f(x):
        calls.append(x)
        return 1.0

    assert sk.KL_divergence(f, f, 1.0, 1.0) == 0.0
    assert sk.KL_divergence(f, f, 2.0, 1.0) == 0.0
    assert calls == []


@pytest.mark.parametrize("dx", [0.0, -0.1, float("inf"), float("nan"), 1e-300])
def test_kl_divergence_step_that_cannot_advance_raises(dx):
    one = lambda x: 1.0
    with pytest.raises(ValueError):
        sk.KL_divergence(one, one, 0.5, 1.0, dx)


@pytest.mark.parametrize("start, end", [(0.0, float("inf")), (float("-inf"), 0.0)])
def test_kl_divergence_unbounded_interval_raises(start, end):
    one = lambda x: 1.0
    with pytest.raises(ValueError):
        sk.KL_divergence(one, one, start, end, 1.0)


def test_kl_divergence_callable_failures():
    one = lambda x: 1.0
    with pytest.raises(RuntimeError) as info:
        sk.KL_divergence(None, one, 0.0, 1.0)
    assert str(info.value) == "bad function call"

    with pytest.raises(RuntimeError) as info:
        sk.KL_divergence(lambda x: "a", one, 0.0, 1.0)
    assert str(info.value).startswith("Unable to cast Python instance of type ")

    class Boom(Exception):
        pass

    def boom(x):
        raise Boom("from the density")

    with pytest.raises(Boom, match="from the density"):
        sk.KL_divergence(boom, one, 0.0, 1.0)

    q_calls = []

    def q(x):
        q_calls.append(x)
        return 1.0

    with pytest.raises(RuntimeError, match="negative probability value by probability density function p"):
        sk.KL_divergence(lambda x: -1.0, q, 0.0, 1.0)
    assert q_calls == []
    with pytest.raises(RuntimeError, match="negative probability value by probability density function q"):
        sk.KL_divergence(one, lambda x: -1.0, 0.0, 1.0)


NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize(
    "call, named",
    [
        (lambda: sk.KL_divergence([NAN, 1.0], [0.5, 0.5]), "p[0] is nan"),
        (lambda: sk.KL_divergence([NAN], [NAN]), "p[0] is nan"),
        (lambda: sk.KL_divergence([0.5, 0.5], [0.5, INF]), "q[1] is inf"),
        (lambda: sk.KL_divergence(abs, abs, 0.0, NAN), "x_end is nan"),
        (lambda: sk.KL_divergence(abs, abs, NAN, 1.0), "x_start is nan"),
        (lambda: sk.KL_divergence(lambda x: NAN, abs, 0.0, 1.0, 0.1), "p_pdf(0) is nan"),
        (lambda: sk.KL_divergence(abs, lambda x: NAN, 0.5, 1.0, 0.1), "q_pdf(0.5) is nan"),
        (lambda: sk.hellinger_distance({0: NAN}, {0: 1.0}), "key 0 in p is nan"),
        (lambda: sk.hellinger_fidelity({"0": 1.0}, {"0": NAN}), "key '0' in q is nan"),
    ],
)
def test_non_finite_probabilities_bounds_and_values_raise(call, named):
    # Every comparison with NaN is false: without a check a NaN passes the sign
    # and sum tests and gives a finite answer.
    with pytest.raises(ValueError, match=named.replace("(", r"\(").replace(")", r"\)").replace("[", r"\[")):
        call()


@pytest.mark.parametrize("start, end, dx", [(0.0, 1e12, 1e-4), (0.0, 1.0, 1e-300)])
def test_kl_divergence_grid_beyond_the_step_limit_raises_at_once(start, end, dx):
    calls = []

    def p(x):
        calls.append(x)
        return 1.0

    with pytest.raises(ValueError, match="steps, more than the limit of 1000000000"):
        sk.KL_divergence(p, p, start, end, dx)
    assert calls == []


def test_kl_divergence_long_loop_stops_on_keyboard_interrupt():
    # Built-in densities run no Python code that would notice Ctrl-C; the loop
    # itself looks for pending signals. The signal comes from another process,
    # since no other thread of this one runs while the loop holds the lock.
    # 10^9 steps would take many minutes.
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            sk.KL_divergence(abs, abs, 1.0, 2.0, 1e-9)
    finally:
        sender.wait()
    assert time.monotonic() - started < 30
