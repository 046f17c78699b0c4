#!/usr/bin/env python3
"""Helpers of the benchmark driver: free ports, waiting for a server, running one measurement with the
CPU figures around it, and the summary table. Only the standard library; loopback only."""
import argparse
import os
import re
import resource
import socket
import statistics
import subprocess
import sys
import time

CLK_TCK = os.sysconf('SC_CLK_TCK')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port, pid, timeout):
    """True once 127.0.0.1:port accepts a connection; False if `pid` died or the time ran out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if pid and not os.path.exists(f'/proc/{pid}'):
            return False
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def wait_line(path, text, timeout):
    """True once the file at `path` holds `text` (a server's start-up line)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path, errors='replace') as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


REJECTED = '{"code":61,"message":"invalid email or password","data":null}'


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def cmd_logins(args):
    """Times `count` logins of an unknown email and `count` of a known email with a wrong password, one at
    a time and taken in turns so that both kinds meet the same host; each must be the same refusal. Prints
    one RESULT line with the median and p99 of each kind in microseconds."""
    import http.client
    import urllib.parse
    times = {'unknown': [], 'wrong': []}
    wrong_answers = 0

    def login(email, password):
        query = urllib.parse.urlencode({'email': email, 'password': password})
        conn = http.client.HTTPConnection('127.0.0.1', args.port, timeout=30)
        start = time.perf_counter_ns()
        conn.request('GET', '/test/login?' + query)
        response = conn.getresponse()
        body = response.read().decode(errors='replace')
        elapsed = time.perf_counter_ns() - start
        conn.close()
        return elapsed, response.status == 401 and body == REJECTED

    for i in range(args.warmup + args.count):
        for kind in ('unknown', 'wrong') if i % 2 == 0 else ('wrong', 'unknown'):
            email = f'nobody-{i}@example.com' if kind == 'unknown' else args.email
            elapsed, ok = login(email, f'not-the-password-{i}')
            wrong_answers += 0 if ok else 1
            if i >= args.warmup:
                times[kind].append(elapsed / 1000)
    u, w = times['unknown'], times['wrong']
    print(f'RESULT logins_each={args.count} unknown_p50_us={statistics.median(u):.0f} '
          f'unknown_p99_us={percentile(u, 0.99):.0f} wrong_p50_us={statistics.median(w):.0f} '
          f'wrong_p99_us={percentile(w, 0.99):.0f} unknown_mean_us={statistics.mean(u):.0f} '
          f'wrong_mean_us={statistics.mean(w):.0f} unknown_stdev_us={statistics.stdev(u):.0f} '
          f'wrong_stdev_us={statistics.stdev(w):.0f} wrong_answers={wrong_answers}')
    return 1 if wrong_answers else 0


def parse_cpus(text):
    cpus = set()
    for part in text.split(','):
        if '-' in part:
            lo, hi = part.split('-')
            cpus.update(range(int(lo), int(hi) + 1))
        elif part:
            cpus.add(int(part))
    return cpus


def cpu_counters():
    """Per-CPU (busy, steal, total) ticks from /proc/stat."""
    out = {}
    with open('/proc/stat') as f:
        for line in f:
            m = re.match(r'cpu(\d+) (.*)', line)
            if not m:
                continue
            v = [int(x) for x in m.group(2).split()]
            user, nice, system, idle, iowait, irq, softirq, steal = v[:8]
            out[int(m.group(1))] = (user + nice + system + irq + softirq, steal, sum(v[:8]))
    return out


def tree_pids(pid):
    """`pid` and every descendant, from /proc/PID/task/TID/children."""
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        try:
            for tid in os.listdir(f'/proc/{p}/task'):
                with open(f'/proc/{p}/task/{tid}/children') as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return pids


def tree_cpu_seconds(pids):
    """CPU seconds of every process tree in `pids` (a comma-separated list: several instances)."""
    total = 0
    for p in (q for top in str(pids).split(',') if top for q in tree_pids(int(top))):
        try:
            with open(f'/proc/{p}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / CLK_TCK


def share(before, after, cpus, index):
    """Percentage of the ticks of `cpus` that went to field `index` (0 busy, 1 steal)."""
    part = sum(after[c][index] - before[c][index] for c in cpus if c in after)
    total = sum(after[c][2] - before[c][2] for c in cpus if c in after)
    return 100.0 * part / total if total else 0.0


WRK_UNITS = {'us': 1.0, 'ms': 1000.0, 's': 1e6}


def wrk_result(text):
    """The figures of `wrk --latency` output as key=value fields."""
    fields = {}
    m = re.search(r'Requests/sec:\s+([\d.]+)', text)
    fields['requests_per_s'] = m.group(1) if m else 'nan'
    for pct, key in (('50', 'p50_us'), ('90', 'p90_us'), ('99', 'p99_us')):
        m = re.search(rf'^\s+{pct}%\s+([\d.]+)(us|ms|s)\s*$', text, re.M)
        fields[key] = f'{float(m.group(1)) * WRK_UNITS[m.group(2)]:.1f}' if m else 'nan'
    m = re.search(r'(\d+) requests in', text)
    fields['requests'] = m.group(1) if m else '0'
    m = re.search(r'Non-2xx or 3xx responses: (\d+)', text)
    fields['non_2xx'] = m.group(1) if m else '0'
    m = re.search(r'Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)', text)
    fields['socket_errors'] = str(sum(int(x) for x in m.groups())) if m else '0'
    return fields


def cmd_measure(args):
    """Runs the load command and prints one RESULT line with the server's and the machine's CPU figures."""
    cpus_server, cpus_load = parse_cpus(args.server_cpus), parse_cpus(args.load_cpus)
    load1 = os.getloadavg()[0]
    def children_cpu():
        r = resource.getrusage(resource.RUSAGE_CHILDREN)
        return r.ru_utime + r.ru_stime
    stat0, srv0, t0, load_before = cpu_counters(), tree_cpu_seconds(args.pid), time.monotonic(), children_cpu()
    proc = subprocess.run(args.command, capture_output=True, text=True, timeout=args.timeout)
    stat1, srv1, t1, load_used = cpu_counters(), tree_cpu_seconds(args.pid), time.monotonic(), children_cpu() - load_before
    with open(args.log, 'a') as log:
        log.write(f'$ {" ".join(args.command)}\n{proc.stdout}{proc.stderr}\n')
    if args.wrk:
        fields = wrk_result(proc.stdout)
        # The server's CPU time (its whole process tree) and wrk's, over the whole run.
        fields['server_cpu'] = f'{(srv1 - srv0) / (t1 - t0):.2f}'
        fields['loadgen_cpu'] = f'{load_used / (t1 - t0):.2f}'
        line = 'RESULT ' + ' '.join(f'{k}={v}' for k, v in fields.items())
    else:
        lines = [l for l in proc.stdout.splitlines() if l.startswith('RESULT ')]
        line = lines[-1] if lines else 'RESULT failed=1'
        if ' server_cpu=' not in line:  # several servers, or a load command that does not know them
            line += f' server_cpu={(srv1 - srv0) / (t1 - t0):.2f}'
    extra = {
        'server': args.server, 'bench': args.bench, 'run': args.run, 'exit': proc.returncode,
        'load1': f'{load1:.1f}',
        'server_cpus_busy_pct': f'{share(stat0, stat1, cpus_server, 0):.0f}',
        'server_cpus_steal_pct': f'{share(stat0, stat1, cpus_server, 1):.0f}',
        'load_cpus_busy_pct': f'{share(stat0, stat1, cpus_load, 0):.0f}',
        'load_cpus_steal_pct': f'{share(stat0, stat1, cpus_load, 1):.0f}',
    }
    print(line + ' ' + ' '.join(f'{k}={v}' for k, v in extra.items()))
    return 0


def parse_result(line):
    fields = {}
    for m in re.finditer(r'(\w+)=("[^"]*"|\S*)', line):
        fields[m.group(1)] = m.group(2).strip('"')
    return fields


# What each benchmark reports and which server it is measured against.
BENCHES = {
    'http-envelope': ('GET /test/login?email=a (validation envelope)', 'requests_per_s', 'req/s', 'nginx'),
    'http-envelope-nolog': ('GET /test/login?email=a, errorLogEnabled: false (nginx: the same answer)',
                            'requests_per_s', 'req/s', 'nginx'),
    'http-404': ('GET of a path without a route (404)', 'requests_per_s', 'req/s', 'nginx'),
    'http-login': ('GET /test/login, password verified (Argon2id, smallest cost)', 'requests_per_s', 'req/s',
                   None),
    'ws-fanout': ('WebSocket fan-out: 100 clients, 4 senders, 64-byte messages', 'delivered_per_s', 'msg/s',
                  'bun'),
    'ws-fanout-w1-self': ('WebSocket fan-out, window 1: next message when its own copy is back', 'delivered_per_s',
                          'msg/s', 'bun'),
    'ws-fanout-w1-all': ('WebSocket fan-out, window 1: next message when every client has the last',
                         'delivered_per_s', 'msg/s', 'bun'),
    'ws-large': ('WebSocket 1 MiB message to 10 clients', 'delivered_per_s', 'msg/s', 'bun'),
    'ws-idle': ('10,000 idle WebSocket connections', 'bytes_per_conn', 'B/conn', 'bun'),
    'ws-fanout-redis': ('WebSocket fan-out, 2 instances on one Redis: 100 clients over both, 4 senders, '
                        '64-byte messages', 'delivered_per_s', 'msg/s', None),
    'ws-capacity': ('10,000 WebSocket connections, 20 messages one at a time to all: time to the last',
                    'broadcast_all_p50_us', 'µs', 'bun'),
}
SERVER_ORDER = ['vesk', 'vesk-base', 'nginx', 'fastify', 'node-ws', 'bun']


def median(values):
    values = [float(v) for v in values if v not in ('', 'nan', None)]
    return statistics.median(values) if values else float('nan')


def fmt(v, digits=0):
    if v != v:  # nan
        return '–'
    return f'{v:,.{digits}f}'


def target_lines(rows):
    """Where vesk stands against the goals: throughput and p99 ratios to the peer each goal names."""
    def med(bench, server, key):
        return median(r.get(key) for r in rows if r.get('bench') == bench and r.get('server') == server)
    out = ['', 'Targets (vesk against the peer, medians of this run):']
    for bench, peers, key in (('http-envelope', ('nginx',), 'requests_per_s'),
                              ('http-envelope-nolog', ('nginx',), 'requests_per_s'),
                              ('http-404', ('nginx',), 'requests_per_s'),
                              ('ws-fanout', ('bun', 'node-ws'), 'delivered_per_s'),
                              ('ws-fanout-w1-self', ('bun',), 'delivered_per_s'),
                              ('ws-fanout-w1-all', ('bun',), 'delivered_per_s')):
        for peer in peers:
            v, p = med(bench, 'vesk', key), med(bench, peer, key)
            v99, p99 = med(bench, 'vesk', 'p99_us'), med(bench, peer, 'p99_us')
            if v == v and p == p:
                out.append(f'- {bench}: throughput {v / p:.2f}× {peer}\'s (goal ≥ 1.0), '
                           f'p99 {v99 / 1000:.2f} ms against {p99 / 1000:.2f} ms (goal ≤)')
    idle = med('ws-idle', 'vesk', 'bytes_per_conn')
    if idle == idle:
        out.append(f'- ws-idle: {idle:,.0f} bytes of resident memory per connection')
    for peer in ('bun',):
        v, p = med('ws-capacity', 'vesk', 'broadcast_all_p50_us'), med('ws-capacity', peer, 'broadcast_all_p50_us')
        if v == v and p == p:
            out.append(f'- ws-capacity: one broadcast to 10,000 takes {v / 1000:.2f} ms against {peer}\'s '
                       f'{p / 1000:.2f} ms (p50)')
    return out if len(out) > 2 else []


def login_lines(rows):
    """login-pg: an unknown email against a wrong password, on the PostgreSQL store."""
    runs = [r for r in rows if r.get('bench') == 'login-pg']
    if not runs:
        return []
    out = ['', 'Login refusals on the PostgreSQL store (default hash cost), medians over the runs:', '',
           '| refused because | runs | logins each | p50 | p99 | mean ± stdev | answers |',
           '|---|---|---|---|---|---|---|']
    wrong_answers = sum(int(r.get('wrong_answers', 0) or 0) for r in runs)
    for kind, title in (('unknown', 'unknown email'), ('wrong', 'wrong password')):
        med = {k: median(r.get(f'{kind}_{k}_us') for r in runs) for k in ('p50', 'p99', 'mean', 'stdev')}
        ms = {k: fmt(v / 1000, 2) for k, v in med.items()}
        answers = 'all the same refusal' if wrong_answers == 0 else f'{wrong_answers} other answers'
        out.append(f'| {title} | {len(runs)} | {runs[0].get("logins_each", "?")} | {ms["p50"]} ms | {ms["p99"]} ms | '
                   f'{ms["mean"]} ± {ms["stdev"]} ms | {answers} |')
    return out


def cmd_summarize(args):
    rows = [parse_result(l) for l in open(args.raw) if l.startswith('RESULT ')]
    out = []
    out.append('| benchmark | server | runs | throughput (median) | p50 | p99 | server CPU | per server CPU second | '
               'load CPU | vesk ÷ this | checks |')
    out.append('|---|---|---|---|---|---|---|---|---|---|---|')
    for bench, (title, metric, unit, _ref) in BENCHES.items():
        by_server = {}
        for r in rows:
            if r.get('bench') == bench:
                by_server.setdefault(r.get('server'), []).append(r)
        if not by_server:
            continue
        vesk_value = median(r.get(metric) for r in by_server.get('vesk', []))
        for server in sorted(by_server, key=lambda s: SERVER_ORDER.index(s) if s in SERVER_ORDER else 99):
            runs = by_server[server]
            value = median(r.get(metric) for r in runs)
            if bench == 'ws-capacity':
                # The time of one broadcast to all: p50 and the slowest of the run's broadcasts.
                p50 = median(r.get('broadcast_all_p50_us') for r in runs)
                p99 = median(r.get('broadcast_all_max_us') for r in runs)
                load_text = f"{fmt(median(r.get('bytes_per_conn') for r in runs))} B/conn"
                ratio = vesk_value / value if server != 'vesk' and value else float('nan')
            elif bench == 'ws-idle':
                p50 = median(r.get('broadcast_p50_us') for r in runs)
                p99 = median(r.get('broadcast_max_us') for r in runs)
                load = median(r.get('loadgen_cpu_s') for r in runs)
                load_text = f'{fmt(load, 1)} s'
                # Memory: here a ratio above 1 means vesk needs more than this server.
                ratio = vesk_value / value if server != 'vesk' and value else float('nan')
            else:
                p50 = median(r.get('p50_us') for r in runs)
                p99 = median(r.get('p99_us') for r in runs)
                load = median(r.get('loadgen_cpu') for r in runs)
                load_text = f'{fmt(load, 2)} cores' if load == load else '–'
                ratio = vesk_value / value if server != 'vesk' and value else float('nan')
            server_cpu = median(r.get('server_cpu') for r in runs)
            # Throughput per second of server CPU time, which the loopback ceiling does not cap.
            per_cpu = median(float(r[metric]) / float(r['server_cpu']) for r in runs
                             if r.get(metric) and r.get('server_cpu') and float(r['server_cpu']) > 0)
            checks = []
            bad = sum(int(r.get('lost', 0) or 0) + int(r.get('reordered', 0) or 0) + int(r.get('corrupt', 0) or 0)
                      for r in runs)
            if any(k in runs[0] for k in ('lost', 'reordered')):
                checks.append('no loss, no reorder' if bad == 0 else f'{bad} lost/reordered/corrupt')
            errors = sum(int(r.get('socket_errors', 0) or 0) + int(r.get('errors', 0) or 0) for r in runs)
            if errors:
                checks.append(f'{errors} errors')
            failed = sum(1 for r in runs if r.get('exit') not in ('0', None))
            if failed:
                checks.append(f'{failed} runs failed')
            if any('spread_p50_us' in r for r in runs):
                checks.append(f"to all: p50 {fmt(median(r.get('spread_p50_us') for r in runs) / 1000, 2)} ms, "
                              f"p99 {fmt(median(r.get('spread_p99_us') for r in runs) / 1000, 2)} ms")
            out.append(f'| {title} | {server} | {len(runs)} | {fmt(value)} {unit} | {fmt(p50 / 1000, 2)} ms | '
                       f'{fmt(p99 / 1000, 2)} ms | {fmt(server_cpu, 2)} | {fmt(per_cpu)} | {load_text} | '
                       f'{fmt(ratio, 2) + "×" if ratio == ratio else ""} | {", ".join(checks)} |')
    out.extend(login_lines(rows))
    out.extend(target_lines(rows))
    steal = [float(r['server_cpus_steal_pct']) for r in rows if 'server_cpus_steal_pct' in r]
    load1 = [float(r['load1']) for r in rows if 'load1' in r]
    if steal:
        out.append('')
        out.append(f'Steal time on the server CPUs during the runs: median {statistics.median(steal):.0f} %, '
                   f'max {max(steal):.0f} %; machine load average at the start of a run: median '
                   f'{statistics.median(load1):.1f}, max {max(load1):.1f}.')
    print('\n'.join(out))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__)
    sub = p.add_subparsers(dest='cmd', required=True)
    sub.add_parser('freeport')
    w = sub.add_parser('waitport')
    w.add_argument('port', type=int)
    w.add_argument('pid', type=int)
    w.add_argument('--timeout', type=float, default=20)
    wl = sub.add_parser('waitline')
    wl.add_argument('path')
    wl.add_argument('text')
    wl.add_argument('--timeout', type=float, default=20)
    lg = sub.add_parser('logins')
    lg.add_argument('--port', type=int, required=True)
    lg.add_argument('--email', required=True)
    lg.add_argument('--count', type=int, default=200)
    lg.add_argument('--warmup', type=int, default=10)
    m = sub.add_parser('measure')
    m.add_argument('--pid', required=True, help='a pid, or several separated by commas')
    m.add_argument('--server', required=True)
    m.add_argument('--bench', required=True)
    m.add_argument('--run', required=True)
    m.add_argument('--server-cpus', required=True)
    m.add_argument('--load-cpus', required=True)
    m.add_argument('--log', required=True)
    m.add_argument('--timeout', type=float, default=300)
    m.add_argument('--wrk', action='store_true')
    m.add_argument('command', nargs=argparse.REMAINDER)
    s = sub.add_parser('summarize')
    s.add_argument('raw')
    args = p.parse_args()
    if args.cmd == 'freeport':
        print(free_port())
        return 0
    if args.cmd == 'waitport':
        return 0 if wait_port(args.port, args.pid, args.timeout) else 1
    if args.cmd == 'waitline':
        return 0 if wait_line(args.path, args.text, args.timeout) else 1
    if args.cmd == 'logins':
        if not 2 <= args.count <= 2000 or not 0 <= args.warmup <= 100:
            p.error('--count must be 2..2000 and --warmup 0..100')
        return cmd_logins(args)
    if args.cmd == 'measure':
        if args.command and args.command[0] == '--':
            args.command = args.command[1:]
        return cmd_measure(args)
    return cmd_summarize(args)


if __name__ == '__main__':
    sys.exit(main())
