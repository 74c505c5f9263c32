#!/usr/bin/env python3
"""Turns prh_bench's JSON output into the tables of docs/performance.md and a
bar chart (SVG): ns per call and the ratio to `empty` (the harness alone)
measured in the same run, prh_node_receive beside the described exports row
by row, and the mixed stream.

  build/bench/prh_bench --benchmark_format=json --benchmark_repetitions=9 \\
      --benchmark_enable_random_interleaving=true \\
      --benchmark_report_aggregates_only=true > bench.json
  python3 bench/report.py bench.json docs/ratio-to-floor.svg
"""
import json
import sys


def medians(path):
    data = json.load(open(path))
    out = {}
    for b in data['benchmarks']:
        if b.get('run_type') == 'aggregate' and b.get('aggregate_name') != 'median':
            continue
        out[b.get('run_name', b['name'])] = b['cpu_time']  # ns: the default time unit
    return data.get('context', {}), out


def svg(rows, path):
    width, bar_h, gap, left, right = 800, 14, 4, 230, 60
    top = 40
    height = top + len(rows) * (bar_h + gap) + 30
    scale = (width - left - right) / max(r for _, _, r in rows)
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'font-family="sans-serif" font-size="11">',
             f'<rect width="{width}" height="{height}" fill="white"/>',
             f'<text x="{left}" y="20" font-size="14">Time per call as a multiple of the empty '
             f'call (the harness alone)</text>']
    for i, (name, _, ratio) in enumerate(rows):
        y = top + i * (bar_h + gap)
        colour = '#37a' if name.startswith(('node/', 'mixed/prh', 'latency/prh')) else '#3a7'
        parts.append(f'<text x="{left - 8}" y="{y + bar_h - 3}" text-anchor="end">{name}</text>')
        parts.append(f'<rect x="{left}" y="{y}" width="{ratio * scale:.1f}" height="{bar_h}" '
                     f'fill="{colour}"/>')
        parts.append(f'<text x="{left + ratio * scale + 4:.1f}" y="{y + bar_h - 3}">'
                     f'{ratio:.1f}</text>')
    parts.append('</svg>')
    open(path, 'w').write('\n'.join(parts) + '\n')


def group(name):
    order = ['empty', 'floor', 'rx/', 'node/', 'fresh/', 'text/', 'build/', 'decode/', 'mixed/',
             'latency/', 'replies/']
    return next((i for i, p in enumerate(order) if name == p or name.startswith(p)), len(order))


def main():
    context, times = medians(sys.argv[1])
    empty = times['empty']
    rows = sorted(((n, ns, ns / empty) for n, ns in times.items()),
                  key=lambda r: (group(r[0]), r[0].lower()))
    print(f'empty: {empty:.2f} ns (machine: {context.get("num_cpus", "?")} CPUs at '
          f'{context.get("mhz_per_cpu", "?")} MHz)\n')
    print('| Row | ns/call | ratio to empty |')
    print('|---|---:|---:|')
    for name, ns, ratio in rows:
        print(f'| {name} | {ns:.2f} | {ratio:.2f} |')
    print('\n| Telegram | PrHandler (rx/) ns | prh_node_receive (node/) ns | ratio |')
    print('|---|---:|---:|---:|')
    for name, ns in sorted(times.items()):
        if name.startswith('node/') and 'rx/' + name[5:] in times:
            legacy = times['rx/' + name[5:]]
            print(f'| {name[5:]} | {legacy:.2f} | {ns:.2f} | {ns / legacy:.2f} |')
    for kind in ('mixed', 'latency'):
        a, b = times.get(f'{kind}/PrHandler'), times.get(f'{kind}/prh_node_receive')
        if a and b:
            print(f'| {kind} stream | {a:.2f} | {b:.2f} | {b / a:.2f} |')
    # The requests written anew before each call, as a host writes each
    # telegram it receives: the described exports against the instance API.
    fresh = [(n[len('fresh/node/'):], ns) for n, ns in sorted(times.items())
             if n.startswith('fresh/node/') and 'fresh/rx/' + n[len('fresh/node/'):] in times]
    if fresh:
        print('\n| Telegram, request stored anew | fresh/rx/ ns | fresh/node/ ns | rx / node | '
              'rx/ (same record) ns |')
        print('|---|---:|---:|---:|---:|')
        for name, ns in fresh:
            legacy = times['fresh/rx/' + name]
            same = times.get('rx/' + name)
            shown = f'{same:.2f}' if same else '-'
            print(f'| {name} | {legacy:.2f} | {ns:.2f} | {legacy / ns:.2f} | {shown} |')
    # The mixed stream against the floor of any dispatch by command code.
    for kind in ('mixed', 'latency'):
        floor = times.get(f'{kind}/floor-dispatch')
        if not floor:
            continue
        print(f'\n{kind}/floor-dispatch: {floor:.2f} ns')
        for row in ('prh_node_receive', 'PrHandler'):
            ns = times.get(f'{kind}/{row}')
            if ns:
                print(f'{kind}/{row}: {ns:.2f} ns, {ns / floor:.2f} x {kind}/floor-dispatch')
    if len(sys.argv) > 2:
        svg(rows, sys.argv[2])


if __name__ == '__main__':
    main()
