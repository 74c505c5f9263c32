#!/usr/bin/env python3
"""Turns prh_bench's JSON output into the tables of docs/performance.md (ns per
call and ratio to the floor measured in the same run; prh_node_receive beside
the described receive sequence) and a bar chart of the ratios as SVG.

  build/bench/prh_bench --benchmark_format=json --benchmark_repetitions=5 \\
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
        name = b.get('run_name', b['name'])
        out[name] = b['cpu_time']  # ns: the default time unit
    return data.get('context', {}), out


def svg(rows, path):
    width, bar_h, gap, left, right = 760, 16, 6, 190, 60
    top = 40
    height = top + len(rows) * (bar_h + gap) + 30
    biggest = max(r for _, _, r in rows)
    scale = (width - left - right) / biggest
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'font-family="sans-serif" font-size="12">',
             f'<rect width="{width}" height="{height}" fill="white"/>',
             f'<text x="{left}" y="20" font-size="14">Time per call as a multiple of the floor '
             f'(one lookup and a 50-byte copy)</text>']
    for i, (name, _, ratio) in enumerate(rows):
        y = top + i * (bar_h + gap)
        colour = '#3a7' if ratio <= 2 else '#c73'
        parts.append(f'<text x="{left - 8}" y="{y + bar_h - 4}" text-anchor="end">{name}</text>')
        parts.append(f'<rect x="{left}" y="{y}" width="{ratio * scale:.1f}" height="{bar_h}" '
                     f'fill="{colour}"/>')
        parts.append(f'<text x="{left + ratio * scale + 4:.1f}" y="{y + bar_h - 4}">'
                     f'{ratio:.1f}</text>')
    x2 = left + 2 * scale
    parts.append(f'<line x1="{x2:.1f}" y1="{top - 6}" x2="{x2:.1f}" y2="{height - 24}" '
                 f'stroke="#444" stroke-dasharray="4 3"/>')
    parts.append(f'<text x="{x2 + 4:.1f}" y="{height - 10}">2 x floor</text>')
    parts.append('</svg>')
    open(path, 'w').write('\n'.join(parts) + '\n')


# The described sequence that each node/ row is measured against.
LEGACY_OF = {'SetPrm': 'PrHandler+PrHandlerSetParam',
             'ReqRstDflt': 'PrHandler+PrHandlerReqRstDflt'}


def interfaces(times):
    """Rows of prh_node_receive against the described exports, same telegram."""
    out = []
    for name, ns in sorted(times.items()):
        if not name.startswith('node/'):
            continue
        legacy = LEGACY_OF.get(name[5:], name[5:])
        if legacy in times:
            out.append((name[5:], legacy, times[legacy], ns, ns / times[legacy]))
    return out


def main():
    context, times = medians(sys.argv[1])
    floor = times.pop('floor')
    # Random interleaving shuffles the output; the table reads by name, the
    # instance rows after the described ones.
    rows = sorted(((name, ns, ns / floor) for name, ns in times.items()),
                  key=lambda r: (r[0].startswith('node/'), r[0].lower()))
    print(f'floor: {floor:.2f} ns (machine: {context.get("num_cpus", "?")} CPUs at '
          f'{context.get("mhz_per_cpu", "?")} MHz)\n')
    print('| Operation | ns/call | ratio to floor |')
    print('|---|---:|---:|')
    print(f'| floor | {floor:.2f} | 1.0 |')
    for name, ns, ratio in rows:
        print(f'| {name} | {ns:.2f} | {ratio:.1f} |')
    pairs = interfaces(times)
    if pairs:
        print('\n| Telegram | prh.h sequence | ns | prh_node_receive ns | ratio |')
        print('|---|---|---:|---:|---:|')
        for name, legacy, lns, nns, ratio in pairs:
            print(f'| {name} | {legacy} | {lns:.2f} | {nns:.2f} | {ratio:.2f} |')
    if len(sys.argv) > 2:
        svg(rows, sys.argv[2])


if __name__ == '__main__':
    main()
