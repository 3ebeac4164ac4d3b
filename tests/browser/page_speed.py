"""How quick the page stays with a long list, in a real headless Chromium:
a monitor whose --json record holds 5,000 stations' calls (read as its
history at the start) and a dashboard of ten record files holding 20,000
rows. For each: the first rows after a load, one transmission's
main-thread work, the 15-second tick, the language switch, one filter
keystroke and the page's DOM nodes. Prints, one a line, tab-separated:
name, figure, goal, detail (scripts/bench.sh puts them in
docs/performance.md). Figures only: it asserts nothing about them.

    /usr/bin/python3 tests/browser/page_speed.py --monitor BUILD/ic9100-monitor
"""

import json
import os
import statistics
import sys
import time
from datetime import datetime, timedelta

import latency
import page

# Set before the page's own script: when the first rows are in the table
# (the frame after they were put there), and each stream event's handler
# timed with the style and layout it leaves to do (forced at its end, as
# the next frame would do it).
TIMING_JS = """
(() => {
  window.speed = { firstRows: null, events: [] };
  document.addEventListener('DOMContentLoaded', () => {
    const body = document.querySelector('#heard tbody');
    const seen = new MutationObserver(() => {
      if (!body.rows.length) return;
      seen.disconnect();
      requestAnimationFrame(() => { window.speed.firstRows = performance.now(); });
    });
    seen.observe(body, { childList: true });
  });
  const add = EventSource.prototype.addEventListener;
  EventSource.prototype.addEventListener = function (name, f, ...rest) {
    const timed = function (...a) {
      const t0 = performance.now();
      const r = f.apply(this, a);
      void document.body.offsetHeight;
      window.speed.events.push([name, performance.now() - t0]);
      return r;
    };
    return add.call(this, name, timed, ...rest);
  };
})();
"""

# Work the page does at once, timed with the style and layout it leaves.
TIMED_JS = """
const t0 = performance.now();
(new Function(arguments[0]))();
void document.body.offsetHeight;
return performance.now() - t0;
"""

NODES_JS = """
const walk = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
let n = 1;
while (walk.nextNode()) n++;
return n;
"""

TOP_JS = "const c = document.querySelector('#heard tbody tr td.call .my'); return c ? c.textContent : null;"

LOADS = 3          # loads of the page timed to its first rows
TRANSMISSIONS = 5  # transmissions timed, each a station from the end of the list moving to the top


def local_stamp(t):
    offset = t.astimezone().strftime('%z')
    return t.strftime('%Y-%m-%dT%H:%M:%S.000') + offset[:3] + ':' + offset[3:]


PREFIXES = ('JA1', 'JH2', 'JR3', 'JE4', 'JF5', 'JG6', 'JI7', 'JJ8')


def call_of(i):
    return '%s%04d' % (PREFIXES[i % len(PREFIXES)], i)


def callsign_line(t, my):
    return json.dumps({'time': local_stamp(t), 'event': 'callsign', 'my': my, 'suffix': '', 'ur': 'CQCQCQ',
                       'rpt1': 'N0RPT  B', 'rpt2': 'N0RPT  G', 'mark': None, 'ur_kind': 'cq'}) + '\n'


def measure(d, port, count, what, transmit, oldest):
    """The figures of one page: loads, transmissions, the tick, the
    language, the filter, the nodes."""
    url = 'http://127.0.0.1:%d/' % port
    first = []
    for _ in range(LOADS):
        d.get('about:blank')
        d.get(url)
        first.append(page.wait_for(d, 'the first rows', lambda drv: drv.execute_script(
            'return window.speed && window.speed.firstRows;')))
        # the rest of the list fetched, where the page fetches it after its
        # first rows, before the next load or the next figure
        time.sleep(3)
    page.wait_live(d)
    nodes = d.execute_script(NODES_JS)
    drawn = d.execute_script("return document.querySelectorAll('#heard tbody tr').length;")

    tx = []
    for i in range(TRANSMISSIONS):
        call = oldest(i)
        d.execute_script('window.speed.events = [];')
        transmit(call)
        page.wait_for(d, call + ' on top', lambda drv: drv.execute_script(TOP_JS) == call, 30)
        # the transmission's other events (the recent list, the report), and the count a second on
        time.sleep(1.5)
        events = d.execute_script('return window.speed.events;')
        tx.append((sum(t for _, t in events), events))

    ticks = [d.execute_script(TIMED_JS, 'shiftClock(60000);') for _ in range(3)]
    lang = [d.execute_script(TIMED_JS, "document.getElementById('lang').click();") for _ in range(4)]
    keys = []
    target = oldest(TRANSMISSIONS)
    for n in range(1, len(target) + 1):
        keys.append(d.execute_script(TIMED_JS, "const f = document.getElementById('filter'); f.value = %s; "
                                     "f.dispatchEvent(new Event('input'));" % json.dumps(target[:n])))
    found = d.execute_script(TOP_JS) == target
    keys.append(d.execute_script(TIMED_JS, "const f = document.getElementById('filter'); f.value = ''; "
                                 "f.dispatchEvent(new Event('input'));"))
    tx_ms = sorted(t for t, _ in tx)
    worst = max(tx, key=lambda x: x[0])[1]
    rows = [
        ('%s: first rows' % what, '%.0f ms (of %d loads, worst %.0f ms)' % (statistics.median(first), LOADS, max(first)),
         '<= 1000 ms', 'from the start of the load to the frame after the first rows were put in the table'),
        ('%s: one transmission' % what, '%.1f ms (of %d, worst %.1f ms)' % (statistics.median(tx_ms), TRANSMISSIONS,
                                                                          tx_ms[-1]),
         '<= 16 ms', 'main-thread work of its stream events, their style and layout included, a station from '
         'the end of the list moving to the top; the worst: %s' % ', '.join('%s %.1f ms' % (n, t) for n, t in worst)),
        ('%s: the clock tick' % what, '%.1f ms (worst %.1f ms)' % (statistics.median(ticks), max(ticks)), '<= 16 ms',
         'the 15-second tick, a minute on, with its style and layout'),
        ('%s: language switch' % what, '%.0f ms (worst %.0f ms)' % (statistics.median(lang), max(lang)), '<= 100 ms',
         'English to Japanese and back, twice, with its style and layout'),
        ('%s: filter keystroke' % what, '%.0f ms (worst %.0f ms)' % (statistics.median(keys), max(keys)), '<= 100 ms',
         'typing %s, the list\'s oldest, a key at a time, then clearing it%s' % (
             target, '' if found else ' (the filter did not show it)')),
        ('%s: DOM nodes' % what, str(nodes), 'bounded', 'every node of the document; %d rows in the list, %d in the table' % (
            count, drawn)),
    ]
    for r in rows:
        print('\t'.join(r))
        sys.stdout.flush()


def monitor(s):
    stations = 5000
    now = datetime.now()
    record = s.path('history.jsonl')
    with open(record, 'w') as f:
        for i in range(stations):
            f.write(callsign_line(now - timedelta(seconds=(stations - i) * 16), call_of(i)))
    port = page.free_port()
    link = s.path('dosdevices/com9')
    radio = latency.Radio(link)
    mon = s.monitor(['--device', link, '--json', record, '--web', '127.0.0.1:%d' % port])
    page.wait_serving(mon, port)
    page.wait_until('the setup frames answered', lambda: radio.answered >= 2)
    d = s.browser(clock_ahead_ms=0)
    d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': TIMING_JS})
    measure(d, port, stations, 'page, %d stations' % stations, lambda call: radio.send(latency.callsign_frame(call)),
            call_of)


def dashboard(s):
    files, per_file = 10, 2000
    now = datetime.now()
    records = []
    for r in range(files):
        path = s.path('station%d.jsonl' % r)
        with open(path, 'w') as f:
            for i in range(per_file):
                n = r * per_file + i
                f.write(callsign_line(now - timedelta(seconds=(files * per_file - n) * 4), call_of(n)))
        records.append(path)
    port = page.free_port()
    mon = s.monitor(['--heard', *records, '--web', '127.0.0.1:%d' % port])
    page.wait_serving(mon, port)
    page.wait_until('the records read', lambda: sum(
        m.get('calls') or 0 for m in page.api(port, '/api/status').get('stations', [])) >= files * per_file, 60)
    d = s.browser(clock_ahead_ms=0)
    d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': TIMING_JS})

    def transmit(call):
        with open(records[0], 'a') as f:
            f.write(callsign_line(datetime.now(), call))
    measure(d, port, files * per_file, 'dashboard, %d rows' % (files * per_file), transmit, call_of)


def main():
    page.parse_args()
    for scene in (monitor, dashboard):
        s = page.Session()
        try:
            scene(s)
        finally:
            s.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
