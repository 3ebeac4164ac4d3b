"""The page shows what the server made, live and after a reload alike: the
activity's columns at a zone whose offset is no multiple of ten minutes
(Asia/Kathmandu, +05:45), each message with the call the server pairs it
with, and stations named as a script's objects name their own parts.
A dashboard of record files, so that each event's time is the test's."""

import datetime
import json
import os
import sys

import page

ZONE = 'Asia/Kathmandu'
OFFSET = datetime.timedelta(hours=5, minutes=45)
TEN = datetime.timedelta(minutes=10)

BARS_JS = """
return [...document.querySelectorAll('#chart rect.bar')].map(r => [r.getAttribute('x'), r.textContent]);
"""

RECENT_JS = """
return [...document.querySelectorAll('#recent li')].map(li => [
  (li.querySelector('.head .by') || {textContent: ''}).textContent,
  (li.querySelector('.csline .my') || {textContent: ''}).textContent,
  [...li.querySelectorAll('.msg')].map(m => m.textContent).join('|')]);
"""


def stamp(t):
    """The record's time form at +05:45."""
    return t.astimezone(datetime.timezone(OFFSET)).isoformat(timespec='milliseconds')


def call(t, my):
    return json.dumps({'time': stamp(t), 'event': 'callsign', 'my': my, 'suffix': '', 'ur': 'CQCQCQ',
                       'rpt1': 'JP1YIU B', 'rpt2': 'JP1YIU G', 'mark': None, 'ur_kind': 'cq', 'frame': 'FE'}) + '\n'


def message(t, text):
    return json.dumps({'time': stamp(t), 'event': 'message', 'text': text, 'frame': 'FE'}) + '\n'


def cut(t):
    return json.dumps({'time': stamp(t), 'event': 'cut_frame', 'frame': 'FD'}) + '\n'


def append(path, text):
    with open(path, 'a', encoding='utf-8') as f:
        f.write(text)


def in_zone(check):
    """The monitor and Chromium (both started by the check) at ZONE."""
    def zoned(s):
        before = os.environ.get('TZ')
        os.environ['TZ'] = ZONE
        try:
            check(s)
        finally:
            if before is None:
                os.environ.pop('TZ')
            else:
                os.environ['TZ'] = before
    zoned.__name__ = check.__name__
    return zoned


def dashboard(s, names):
    paths = {n: s.path(n + '.jsonl') for n in names}
    for p in paths.values():
        append(p, '')
    port = page.free_port()
    dash = s.monitor(['--heard'] + list(paths.values()) + ['--web', '127.0.0.1:%d' % port])
    page.wait_serving(dash, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    return port, paths, d


def bars(d, total):
    def counted(drv):
        b = drv.execute_script(BARS_JS)
        return b if sum(int(n) for _, n in b) == total else None
    return page.wait_for(d, '%d calls in the chart' % total, counted)


@in_zone
def check_a_live_call_keeps_its_column_after_a_reload(s):
    port, paths, d = dashboard(s, ['kathmandu'])
    now = datetime.datetime.fromisoformat(page.api(port, '/api/activity')['end'])
    append(paths['kathmandu'], call(now - datetime.timedelta(hours=1), 'JA1OLD'))
    bars(d, 1)
    # A time in the same ten minutes as now by UTC's clock but not by the
    # zone's, or the other way round, two and a half minutes from either
    # edge: a chart that counts by UTC puts it a column away from the
    # server's.
    utc = now.astimezone(datetime.timezone.utc)
    into = datetime.timedelta(minutes=utc.minute % 10, seconds=utc.second)
    live = now - (into - datetime.timedelta(seconds=150) if into >= datetime.timedelta(minutes=5)
                  else into + datetime.timedelta(seconds=150))
    append(paths['kathmandu'], call(live, 'JA1NOW'))
    shown_live = bars(d, 2)
    d.refresh()
    page.wait_live(d)
    assert bars(d, 2) == shown_live, (shown_live, d.execute_script(BARS_JS))
    assert page.api(port, '/api/activity')['counts'].count(1) == 2
    assert not page.console_problems(d), page.console_problems(d)


# Each case a station of its own: its lines, and the page's items for it,
# newest first (call, messages).
PAIRING = [
    ('two', lambda t: [call(t, 'N1TWO'), message(t + 10 * S, 'first'), message(t + 20 * S, 'second')],
     [('N1TWO', 'second')]),
    ('late', lambda t: [call(t, 'N1LATE'), message(t + 70 * S, 'too late')], [('', 'too late'), ('N1LATE', '')]),
    ('cut', lambda t: [call(t, 'N1CUT'), cut(t + S), message(t + 2 * S, 'after a cut')],
     [('', 'after a cut'), ('N1CUT', '')]),
    ('next', lambda t: [call(t, 'N1ONE'), call(t + 5 * S, 'N1NEXT'), message(t + 6 * S, 'to the next')],
     [('N1NEXT', 'to the next'), ('N1ONE', '')]),
    ('alone', lambda t: [message(t, 'no call'), message(t + S, 'still none')], [('', 'no call|still none')]),
    ('__proto__', lambda t: [call(t, 'N1PRO'), message(t + S, 'proto')], [('N1PRO', 'proto')]),
    ('constructor', lambda t: [call(t, 'N1CON'), message(t + S, 'con')], [('N1CON', 'con')]),
    ('hasOwnProperty', lambda t: [call(t, 'N1HAS'), message(t + S, 'has')], [('N1HAS', 'has')]),
]
S = datetime.timedelta(seconds=1)


def by_station(d):
    out = {}
    for by, my, text in d.execute_script(RECENT_JS):
        out.setdefault(by, []).append((my, text))
    return out


def wait_cases(d, what, expected):
    try:
        page.wait_for(d, what, lambda drv: by_station(drv) == expected or None)
    except AssertionError:
        raise AssertionError('%s: the page shows %r' % (what, by_station(d))) from None


def check_pairing_live_and_after_a_reload(s):
    port, paths, d = dashboard(s, [name for name, _, _ in PAIRING])
    start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=10)
    for name, lines, _ in PAIRING:
        append(paths[name], ''.join(lines(start)))
    expected = {name: want for name, _, want in PAIRING}
    wait_cases(d, 'every case live', expected)
    calls = {'N1TWO', 'N1LATE', 'N1CUT', 'N1ONE', 'N1NEXT', 'N1PRO', 'N1CON', 'N1HAS'}
    live_rows = page.wait_rows(d, 'every row', lambda r: {x['call'] for x in r} == calls)
    assert {r['call']: r['message'] for r in live_rows}['N1TWO'] == 'second', live_rows
    assert page.text_of(d, '#heard-empty') is not None and d.execute_script(
        "return document.getElementById('heard-empty').hidden;"), 'the page says nothing was heard'
    d.refresh()
    page.wait_live(d)
    wait_cases(d, 'every case after a reload', expected)
    reloaded = page.wait_rows(d, 'every row again', lambda r: {x['call'] for x in r} == calls)
    assert sorted((r['call'], r['message']) for r in reloaded) == sorted((r['call'], r['message']) for r in live_rows), (
        reloaded, live_rows)
    assert not page.console_problems(d), page.console_problems(d)


if __name__ == '__main__':
    sys.exit(page.run([check_a_live_call_keeps_its_column_after_a_reload, check_pairing_live_and_after_a_reload]))
