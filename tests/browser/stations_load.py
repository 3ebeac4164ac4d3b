"""The dashboard under load: bench/stations_load plays STATIONS monitors on
a real Mosquitto (each one's status, its events, its retained snapshot),
one dashboard (--heard mqtt://... --web) serves them, and a headless
Chromium shows the page. Prints, one a line, tab-separated:
name, figure, goal, detail (scripts/bench.sh puts them in
docs/performance.md).

    /usr/bin/python3 tests/browser/stations_load.py --monitor BUILD/ic9100-monitor
        [--stations 200] [--rate 50] [--seconds 600]
"""

import argparse
import os
import subprocess
import sys
import time

import page

# Collects, in the page, when each message first showed in the last-heard
# table, its station's row put in place: its text is the moment it was
# published.
OBSERVE_JS = """
window.shownAt = {};
const ever = new Set();
new MutationObserver((changes) => {
  const at = Date.now();
  for (const c of changes) {
    for (const n of c.addedNodes) {
      const m = n.querySelector ? n.querySelector('td.message') : null;
      const t = m ? m.textContent : '';
      if (t && !ever.has(t)) { ever.add(t); window.shownAt[t] = at; }
    }
  }
}).observe(document.querySelector('#heard tbody'), {childList: true});
"""
TAKE_JS = "const s = window.shownAt; window.shownAt = {}; return s;"


def proc_figures(pid):
    with open('/proc/%d/status' % pid) as f:
        status = dict(line.split(':', 1) for line in f if ':' in line)
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return int(status['VmRSS'].split()[0]), int(status['VmHWM'].split()[0]), ticks / os.sysconf('SC_CLK_TCK')


def main():
    extra = argparse.ArgumentParser(add_help=False)
    extra.add_argument('--stations', type=int, default=200)
    extra.add_argument('--rate', type=float, default=50)
    extra.add_argument('--seconds', type=float, default=600)
    extra.add_argument('--load', default=None)
    known, rest = extra.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    args = page.parse_args()
    load = known.load or os.path.join(os.path.dirname(args.monitor), 'stations_load')
    s = page.Session()
    try:
        broker = page.free_port()
        s.broker(broker)
        port = page.free_port()
        dash = s.monitor(['--heard', 'mqtt://127.0.0.1:%d/load' % broker, '--web', '127.0.0.1:%d' % port])
        page.wait_serving(dash, port)
        d = s.browser()
        d.get('http://127.0.0.1:%d/' % port)
        page.wait_live(d)
        d.execute_script(OBSERVE_JS)
        _, _, cpu0 = proc_figures(dash.p.pid)
        started = time.monotonic()
        publisher = subprocess.Popen([load, str(broker), 'load', str(known.stations), str(known.rate),
                                      str(known.seconds)], stdout=subprocess.PIPE, preexec_fn=page.ends_with_us)
        latencies, rss_samples = [], []
        while publisher.poll() is None:
            time.sleep(5)
            for text, at in d.execute_script(TAKE_JS).items():
                if text.isdigit():
                    latencies.append(at - int(text))
            rss_samples.append(proc_figures(dash.p.pid)[0])
        time.sleep(2)
        for text, at in d.execute_script(TAKE_JS).items():
            if text.isdigit():
                latencies.append(at - int(text))
        elapsed = time.monotonic() - started
        rss, peak, cpu1 = proc_figures(dash.p.pid)
        heard = page.api(port, '/api/heard')['stations']
        status = page.api(port, '/api/status')
        latencies.sort()
        events = int(known.rate * known.seconds)
        shown = len(latencies)

        def pct(p):
            return latencies[min(len(latencies) - 1, int(len(latencies) * p))] if latencies else float('nan')
        what = '%d stations, %g events a second, %d s' % (known.stations, known.rate, known.seconds)
        rows = [
            ('dashboard: publish to the page, p50 / p99', 'p50 %d ms, p99 %d ms' % (pct(0.5), pct(0.99)),
             'p99 < 1000 ms', '%s; %d of %d transmissions timed as their message showed in the page\'s '
             'last-heard table' % (what, shown, events // 2)),
            ('dashboard: resident memory', '%d KiB, peak %d KiB' % (rss, peak), 'bounded',
             'at most %d rows of (station, call); %d rows held, %d stations; samples %s KiB' % (
                 20000, sum(len(x.get('heard_by', [])) for x in heard), len(status['stations']),
                 ', '.join(str(r) for r in rss_samples[::max(1, len(rss_samples) // 6)]))),
            ('dashboard: CPU', '%.1f%% of a core' % (100 * (cpu1 - cpu0) / elapsed), '(figure only)',
             'the dashboard alone, over the run; the broker, the publisher and Chromium beside it'),
        ]
        for r in rows:
            print('\t'.join(r))
        return 0
    finally:
        s.close()


if __name__ == '__main__':
    sys.exit(main())
