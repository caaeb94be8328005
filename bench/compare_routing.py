#!/usr/bin/env python3
"""Routing beside Qiskit's SabreSwap and transpile on the same circuits and couplings.

Runs bench_routing, which writes every circuit as OpenQASM 2, every coupling as an
edge list and our SWAP counts to results.json. Then Qiskit loads the same files:
  - SabreSwap with one trial from the identity layout (virtual q[i] on physical i),
    for each heuristic, beside our one insert_swaps run from the same layout;
  - transpile(coupling_map=..., optimization_level=1 and 2, no basis gates) with R
    seeds (min/median/max SWAPs), beside our routing pass without a layout (R runs,
    and each trial on its own) and the default list's routing at levels 0 and 2.
A ratio is ours / Qiskit's (above 1: we insert more SWAPs).

Qiskit runs in the peers' own virtual environment (see peer_env.py; --peer-python
or --peer-venv choose another).

    python3 bench/compare_routing.py [--build build] [--repeat 5]
"""
import argparse
import json
import pathlib

import bench_args
import peer_env

HERE = pathlib.Path(__file__).resolve().parent

PEER_CODE = r"""
import json, pathlib, sys
import numpy as np
import qiskit
from qiskit import qasm2, transpile
from qiskit.transpiler import CouplingMap, Layout, PassManager
from qiskit.transpiler.passes import ApplyLayout, EnlargeWithAncilla, FullAncillaAllocation, SabreSwap, SetLayout

out_dir = pathlib.Path(sys.argv[1])
repeat = int(sys.argv[2])
results = json.loads((out_dir / "results.json").read_text())
rows = []
for entry in results["routing"]:
    qc = qasm2.loads((out_dir / (entry["circuit"] + ".qasm")).read_text())
    edges = [tuple(int(x) for x in line.split()) for line in (out_dir / (entry["coupling"] + ".edges")).read_text().split("\n") if line]
    cm = CouplingMap(edges)
    cm.make_symmetric()
    row = {"circuit": entry["circuit"], "coupling": entry["coupling"]}
    for h in ("basic", "lookahead", "decay"):
        layout = Layout.generate_trivial_layout(*qc.qregs)
        pm = PassManager([SetLayout(layout), FullAncillaAllocation(cm), EnlargeWithAncilla(), ApplyLayout(),
                          SabreSwap(cm, heuristic=h, seed=1, trials=1)])
        row[h] = int(pm.run(qc).count_ops().get("swap", 0))
    for level in (1, 2):
        counts = sorted(int(transpile(qc, coupling_map=cm, optimization_level=level, seed_transpiler=s)
                            .count_ops().get("swap", 0)) for s in range(repeat))
        row[f"level{level}"] = {"min": counts[0], "median": counts[len(counts) // 2], "max": counts[-1]}
    rows.append(row)
print("VERSION", qiskit.__version__)
print("JSON", json.dumps(rows))
"""


def ratio(a, b):
    return a / b if b else float("inf") if a else 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=bench_args.HelpFormatter)
    parser.add_argument("--build", metavar="DIR", default=str(HERE.parent / "build"),
                        help="CMake build directory (default: build in this clone)")
    parser.add_argument("--repeat", metavar="R", type=bench_args.count(1), default=5,
                        help="runs per circuit (min/median/max reported)")
    peer_env.add_options(parser)
    args = parser.parse_args()

    ours_text, ours, peer = peer_env.bench_and_peer(args, "bench_routing", PEER_CODE)
    version = peer_env.field(peer, "VERSION")
    theirs = {(r["circuit"], r["coupling"]): r for r in json.loads(peer_env.field(peer, "JSON"))}

    print(ours_text)
    print(f"Identity layout, one run: ours insert_swaps vs Qiskit {version} SabreSwap (trials=1), SWAPs and ratio")
    print(f"{'circuit':<11} {'coupling':<11}" + "".join(f" {h:>22}" for h in ("basic", "lookahead", "decay")))
    id_ratios = []
    for row in ours["routing"]:
        peer = theirs[(row["circuit"], row["coupling"])]
        cells = []
        for h in ("basic", "lookahead", "decay"):
            r = ratio(row[h]["identity"], peer[h])
            id_ratios.append((h, r))
            cells.append(f" {row[h]['identity']:>6} {peer[h]:>6} {r:>7.2f}")
        print(f"{row['circuit']:<11} {row['coupling']:<11}" + "".join(cells))
    for h in ("basic", "lookahead", "decay"):
        rs = sorted(r for name, r in id_ratios if name == h)
        print(f"  {h}: ratio min {rs[0]:.2f} median {rs[len(rs) // 2]:.2f} max {rs[-1]:.2f}")

    print(f"\nNo layout: medians (min-max) of SWAPs; ours per heuristic (routing pass, trials 0/1) and the default "
          f"list at levels 0 and 2; Qiskit transpile levels 1 and 2")
    print(f"{'circuit':<11} {'coupling':<11} {'basic':>16} {'lookahead':>16} {'decay':>16} {'L0':>14} {'L2':>14} "
          f"{'qiskit L1':>14} {'qiskit L2':>14} {'L2/qL2':>7}")
    level_ratios = []
    for row in ours["routing"]:
        peer = theirs[(row["circuit"], row["coupling"])]
        cell = lambda s: f"{s['median']}({s['min']}-{s['max']})"
        heur = [f"{row[h]['runs']['median']}[{row[h]['trial0']}/{row[h]['trial1']}]" for h in ("basic", "lookahead", "decay")]
        r = ratio(row["level2"]["median"], peer["level2"]["median"])
        level_ratios.append(r)
        print(f"{row['circuit']:<11} {row['coupling']:<11} {heur[0]:>16} {heur[1]:>16} {heur[2]:>16} "
              f"{cell(row['level0']):>14} {cell(row['level2']):>14} {cell(peer['level1']):>14} "
              f"{cell(peer['level2']):>14} {r:>7.2f}")
    level_ratios.sort()
    print(f"  level 2 / Qiskit level 2 (medians): min {level_ratios[0]:.2f} median "
          f"{level_ratios[len(level_ratios) // 2]:.2f} max {level_ratios[-1]:.2f}")


if __name__ == "__main__":
    main()
