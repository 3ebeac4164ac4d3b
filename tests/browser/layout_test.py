"""Where the page puts its panels, with a busy day's lists: the monitor's
page and a dashboard of four stations, each at a desktop's two sizes and a
phone's, in English and in Japanese. Every panel's heading and the table's
first row are on the first screen, the side panels are as tall as what
they hold, a recent transmission's time shares its line with the call,
nothing scrolls sideways (a station's long name and a long call included),
and on a phone the status line stays in sight when the page is scrolled.
One browser goes through every case, its screen changed by Chromium's
device emulation (a headless window is never narrower than 500 px); a
screenshot of each lands in the shots folder."""

import datetime
import json
import sys

import page

SIZES = [
    # name, width, height, device pixels per CSS pixel, a phone
    ('desktop', 1280, 900, 1, False),
    ('wide', 1920, 1080, 1, False),
    ('phone', 390, 844, 3, True),
]
HEADINGS = {'en': 'Last heard', 'ja': 'ラストハード'}

# A long afternoon on a busy repeater: 60 stations, the first few calling
# again and again; the fields as the radio fills them.
SUFFIXES = ['', 'ID51', '9100', '', 'ID52', '', 'ID31', '']
URS = [('CQCQCQ', 'cq'), ('CQCQCQ', 'cq'), ('REF030CL', 'link'), ('JA1ABC', 'station'), ('/JP1YIUA', 'repeater'),
       ('CQCQCQ', 'cq'), ('       E', 'echo')]
MESSAGES = ['ｺﾝﾆﾁﾊ 横浜', 'QRV 430.94 FM', '了解 73', 'ﾓｰﾋﾞﾙ ｲﾄﾞｳﾁｭｳ', 'ｵﾂｶﾚｻﾏ 大阪', '', 'ID-51 ﾃｽﾄ ﾁｭｳ',
            'QRV:145.30/433.50MHz']
STATIONS = 60
CALLS = ['%s%d%s' % (('JA', 'JH', 'JR', 'JE', 'JF', 'JG', '7M', '7N', 'JI', 'JO')[i % 10], (i * 7 + 1) % 10,
                     ''.join(chr(65 + (i * k + k) % 26) for k in (1, 3, 5))) for i in range(STATIONS)]
# A dashboard's receivers; and one with a name that never ends, which
# heard one call no radio could send, hours ago.
RECEIVERS = ['tokyo', 'osaka', 'nagoya-hill']
FORGER = 'kanagawa-north-receiver-on-the-ridge-above-the-river-valley'
FORGED_CALL = 'N0' + 'X' * 46
FORGED_TEXT = 'no-space-' * 10


def transmissions(now):
    """(time, call, suffix, ur, ur_kind, mark, message), oldest first."""
    out = []
    for i, call in enumerate(CALLS):
        ur, kind = URS[i % len(URS)]
        base = (call, SUFFIXES[i % len(SUFFIXES)], ur, kind, 'RPT?' if i % 13 == 5 else None,
                MESSAGES[i % len(MESSAGES)])
        out.append((now - datetime.timedelta(minutes=4 * i, seconds=20),) + base)
        # the first ten call again through the day, the first most
        for k in range(max(0, 5 - i // 2)):
            out.append((now - datetime.timedelta(hours=2 + 3 * k, minutes=7 * i),) + base)
    return sorted(out)


def stamp(t):
    return t.isoformat(timespec='milliseconds')


def lines(tx, later_ms=0):
    t, my, suffix, ur, kind, mark, text = tx
    t += datetime.timedelta(milliseconds=later_ms)
    out = json.dumps({'time': stamp(t), 'event': 'callsign', 'my': my, 'suffix': suffix, 'ur': ur,
                      'rpt1': 'JP1YIU A', 'rpt2': 'JP1YIU G', 'mark': mark, 'ur_kind': kind,
                      'frame': 'FEFEE07C2000FD', 'device': '/dev/ttyUSB0'}, ensure_ascii=False) + '\n'
    if text:
        out += json.dumps({'time': stamp(t + datetime.timedelta(milliseconds=900)), 'event': 'message',
                           'text': text, 'frame': 'FEFEE07C2001FD', 'device': '/dev/ttyUSB0'},
                          ensure_ascii=False) + '\n'
    return out


def write(path, text):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def monitor_page(s, now):
    """The monitor with a record of the day, its line ready."""
    record = s.path('heard.jsonl')
    write(record, ''.join(lines(tx) for tx in transmissions(now)))
    port = page.free_port()
    mon = s.monitor(['--device', s.path('dosdevices/com5'), '--json', record, '--web', '127.0.0.1:%d' % port,
                     '--station', 'JP1YIU-shack'])
    page.wait_serving(mon, port)
    s.radio('await 2\n', com=5)
    return port


def dashboard(s, now):
    """Four receivers' records: each call heard by one of three, every
    third by two; the fourth's one forged call."""
    heard = {name: [] for name in [FORGER] + RECEIVERS}
    for n, tx in enumerate(transmissions(now)):
        heard[RECEIVERS[n % 3]].append((tx, 0))
        if n % 3 == 0:
            heard[RECEIVERS[(n + 1) % 3]].append((tx, 250))
    t = now - datetime.timedelta(hours=5)
    heard[FORGER].append(((t, FORGED_CALL, 'ID51', 'CQCQCQ', 'cq', None, FORGED_TEXT), 0))
    paths = []
    for name, txs in heard.items():
        paths.append(s.path(name + '.jsonl'))
        write(paths[-1], ''.join(lines(tx, later) for tx, later in sorted(txs, key=lambda x: x[0][0])))
    port = page.free_port()
    mon = s.monitor(['--heard'] + paths + ['--web', '127.0.0.1:%d' % port, '--station', 'club'])
    page.wait_serving(mon, port)
    return port


# Where each panel is, at the top of the page; a side panel's content ends
# where the panel does, less its padding and border, unless stretched.
MEASURE_JS = """
const rect = (e) => e.getBoundingClientRect();
const shown = (e) => e && !e.hidden && rect(e).height > 0;
const panels = [...document.querySelectorAll('main > section, main > * > section')].filter(shown);
const row = [...document.querySelectorAll('#heard tbody tr')].find(shown);
return {
  scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth,
  innerWidth: innerWidth, innerHeight: innerHeight,
  row: row ? rect(row).bottom : null,
  panels: panels.map((p) => {
    const style = getComputedStyle(p);
    const inside = [...p.children].filter(shown).map((c) => rect(c).bottom);
    return { id: p.id, heading: rect(p.querySelector('h2')).bottom, bottom: rect(p).bottom,
      overflow: p.scrollWidth - p.clientWidth,
      content: Math.max(...inside) + parseFloat(style.paddingBottom) + parseFloat(style.borderBottomWidth) };
  }),
};
"""
# Each recent transmission whose time is not on the line of its call.
RECENT_SPLIT_JS = """
return [...document.querySelectorAll('#recent li')].filter((li) => {
  const clock = li.querySelector('.head .clock'), call = li.querySelector('.csline .my');
  if (!clock || !call || !clock.getClientRects().length) return false;
  const a = clock.getBoundingClientRect(), b = call.getBoundingClientRect();
  return a.bottom <= b.top || b.bottom <= a.top;
}).length;
"""
# On a phone, the recent list opened and the page scrolled to its end:
# where the status line's first state is then.
SCROLLED_JS = """
const recent = document.querySelector('#recent-section details:not([open]) > summary');
if (recent) recent.click();
window.scrollTo(0, document.documentElement.scrollHeight);
const state = ['line', 'broker', 'conn'].map((id) => document.getElementById(id)).find((e) => !e.closest('li').hidden);
const s = state.getBoundingClientRect();
return { scrollY: scrollY, state: [s.top, s.bottom], innerHeight: innerHeight,
  recent: document.getElementById('recent').getBoundingClientRect().height };
"""
FOLD_JS = """
for (const s of document.querySelectorAll('main details[open] > summary')) s.click();
window.scrollTo(0, 0);
"""


def view(d, size):
    name, width, height, scale, phone = size
    d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                      {'width': width, 'height': height, 'deviceScaleFactor': scale, 'mobile': phone})
    d.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': phone})
    page.wait_for(d, 'a screen of %dx%d' % (width, height), lambda drv: drv.execute_script(
        'return matchMedia(arguments[0]).matches;', '(width: %dpx) and (height: %dpx)' % (width, height)))


def language(d, lang):
    if d.execute_script('return document.documentElement.lang;') != lang:
        d.find_element('id', 'lang').click()
    page.wait_for(d, 'the page in ' + lang, lambda drv: page.text_of(drv, '#heard-section h2') == HEADINGS[lang]
                  and drv.execute_script("return document.fonts.status === 'loaded';"))


def problems_of(d, case, width, phone):
    """What is wrong with the page as it stands, each a line naming the case."""
    out = []
    d.execute_script('window.scrollTo(0, 0);')
    m = d.execute_script(MEASURE_JS)
    # A phone's browser shows a page wider than itself zoomed out, its
    # window as wide as the page; a desktop's vertical scroll bar takes
    # its width from the page's.
    if m['scrollWidth'] > m['clientWidth'] or m['innerWidth'] != width:
        out.append('%s: %d px wide in a screen of %d' % (case, m['scrollWidth'], width))
    if m['row'] is None or m['row'] > m['innerHeight']:
        out.append('%s: the first row of the table ends at %s, below the first screen' % (case, m['row']))
    for p in m['panels']:
        if p['heading'] > m['innerHeight']:
            out.append('%s: %s heading ends at %d, below the first screen' % (case, p['id'], p['heading']))
        if p['overflow'] > 0:
            out.append('%s: what %s holds is %d px wider than it' % (case, p['id'], p['overflow']))
        if p['id'] != 'heard-section' and p['bottom'] - p['content'] > 2:
            out.append('%s: %s %d px taller than what it holds' % (case, p['id'], p['bottom'] - p['content']))
    split = d.execute_script(RECENT_SPLIT_JS)
    if split:
        out.append('%s: %d recent transmissions with the time on a line of its own' % (case, split))
    if phone:
        after = d.execute_script(SCROLLED_JS)
        if after['recent'] == 0:
            out.append('%s: the recent list not shown once opened' % case)
        if after['scrollY'] == 0:
            out.append('%s: the page does not scroll, so the status line is not tried' % case)
        elif after['state'][0] < 0 or after['state'][1] > after['innerHeight']:
            out.append('%s: scrolled down, the status line is out of sight: %r' % (case, after))
        page.screenshot(d, 'layout-%s-scrolled.png' % case)
        d.execute_script(FOLD_JS)
    return out


def check_layout(s):
    now = datetime.datetime.now().astimezone()
    pages = [('monitor', monitor_page(s, now), STATIONS),
             ('dashboard', dashboard(s, now), STATIONS + 1)]
    d = s.browser()
    problems = []
    for mode, port, rows in pages:
        d.get('http://127.0.0.1:%d/' % port)
        page.wait_live(d)
        page.wait_rows(d, 'every station heard', lambda r: len(r) == rows)
        if mode == 'monitor':
            page.wait_line(d, 'ready')
        else:
            page.wait_for(d, 'the four receivers', lambda drv: drv.execute_script(
                "return document.querySelectorAll('#stations li').length;") == len(RECEIVERS) + 1)
        page.wait_for(d, 'the busiest stations', lambda drv: drv.execute_script(
            "return document.querySelectorAll('#busiest li').length;") == 10)
        for size in SIZES:
            view(d, size)
            for lang in ('en', 'ja'):
                language(d, lang)
                case = '%s-%s-%s' % (mode, size[0], lang)
                problems += problems_of(d, case, size[1], size[4])
                page.screenshot(d, 'layout-%s.png' % case)
    assert not page.console_problems(d), page.console_problems(d)
    assert not problems, '\n'.join(problems)


if __name__ == '__main__':
    sys.exit(page.run([check_layout]))
