"""The page shows what the server made, live and after a reload alike: the
activity's columns at a zone whose offset is no multiple of ten minutes
(Asia/Kathmandu, +05:45), each message with the call the server pairs it
with, and stations named as a script's objects name their own parts; each
time with its day, in the monitor's zone whatever the browser's, the day
and today's counts turning at the monitor's midnight.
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


def dashboard(s, names, **browser):
    paths = {n: s.path(n + '.jsonl') for n in names}
    for p in paths.values():
        append(p, '')
    port = page.free_port()
    dash = s.monitor(['--heard'] + list(paths.values()) + ['--web', '127.0.0.1:%d' % port])
    page.wait_serving(dash, port)
    d = s.browser(**browser)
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


# How the page names a day, by how many days before the monitor's today
# it is: the day's own word, a week's days by weekday and date, older
# ones by their whole date.
MONTHS = 'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec'.split()
WEEKDAYS = {'en': 'Mon Tue Wed Thu Fri Sat Sun'.split(), 'ja': '月火水木金土日'}


def day_word(lang, day, today):
    before = (today - day).days
    if before in (0, 1):
        return {'en': ('Today', 'Yesterday'), 'ja': ('今日', '昨日')}[lang][before]
    wd = WEEKDAYS[lang][day.weekday()]
    if before < 7:
        return '%s %d %s' % (wd, day.day, MONTHS[day.month - 1]) if lang == 'en' else '%d/%d(%s)' % (
            day.month, day.day, wd)
    return '%d %s %d' % (day.day, MONTHS[day.month - 1], day.year) if lang == 'en' else '%d/%d/%d' % (
        day.year, day.month, day.day)


@in_zone
def check_times_say_the_day(s):
    # The browser is in New York, the monitor in Kathmandu: the page shows
    # the monitor's clock, and turns the day at its midnight.
    port, paths, d = dashboard(s, ['kathmandu'], clock_ahead_ms=0, zone='America/New_York')
    zone = datetime.timezone(OFFSET)
    today = datetime.datetime.now(zone).date()

    def at(days_before, clock):
        return datetime.datetime.combine(today - datetime.timedelta(days=days_before),
                                         datetime.time.fromisoformat(clock), zone)
    heard = {'JA1NOW': datetime.datetime.now(zone) - S, 'JA1YDA': at(1, '23:18:42'), 'JA1FIV': at(5, '12:00:00'),
             'JA1TEN': at(10, '08:30:00')}
    append(paths['kathmandu'], ''.join(call(t, my) for my, t in heard.items()))
    page.wait_rows(d, 'every row', lambda r: len(r) == len(heard))

    def expected(lang, now):
        rows = {}
        for my, t in heard.items():
            day = day_word(lang, t.date(), now.date())
            today_count = '1' if t.date() == now.date() else ''
            rows[my] = (day, day + ' ' + t.strftime('%H:%M:%S'), today_count, [day + ' ' + t.strftime('%H:%M:%S')])
        return rows

    def shown(drv):
        return {r['call']: (r['day'], r['clock'], r['today'], r['by']) for r in page.rows(drv)}

    def move_to(when, lang, what):
        # the page's clock is the monitor's, the same machine's, give or take a request's way
        d.execute_script('shiftClock(arguments[0] - Date.now());', when.timestamp() * 1000)
        wait_shown(lang, when, what)

    def wait_shown(lang, when, what):
        want = expected(lang, when)
        try:
            page.wait_for(d, what, lambda drv: shown(drv) == want)
        except AssertionError:
            raise AssertionError('%s: want %r, the page shows %r' % (what, want, shown(d))) from None

    before = at(0, '23:59:50')
    after = before + datetime.timedelta(seconds=20)
    move_to(before, 'en', 'ten seconds before midnight')
    assert page.text_of(d, '#zone') == 'UTC+05:45', page.text_of(d, '#zone')
    t = heard['JA1NOW']
    title = next(r['title'] for r in page.rows(d) if r['call'] == 'JA1NOW')
    assert title == '%s %s UTC+05:45' % (WEEKDAYS['en'][t.weekday()], t.strftime('%Y-%m-%d %H:%M:%S')), title
    page.screenshot(d, 'days-before-midnight.png')
    # Past midnight with nothing heard: today's call is yesterday's, and
    # today counts none.
    move_to(after, 'en', 'ten seconds after midnight')
    page.screenshot(d, 'days-after-midnight.png')
    d.find_element('id', 'lang').click()
    wait_shown('ja', after, 'the same in Japanese')
    title = next(r['title'] for r in page.rows(d) if r['call'] == 'JA1NOW')
    assert title == '%s(%s) %s UTC+05:45' % (t.strftime('%Y-%m-%d'), WEEKDAYS['ja'][t.weekday()],
                                             t.strftime('%H:%M:%S')), title
    move_to(before, 'ja', 'before midnight again, in Japanese')
    page.screenshot(d, 'days-ja.png')
    assert not page.console_problems(d), page.console_problems(d)


if __name__ == '__main__':
    sys.exit(page.run([check_a_live_call_keeps_its_column_after_a_reload, check_pairing_live_and_after_a_reload,
                       check_times_say_the_day]))
