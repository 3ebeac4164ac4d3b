"""The page follows the monitor as it runs: the line's states, reports as
radio-sim sends them (rows, order, marks, what UR asks for, Japanese text,
the watch list), the recent list and the activity, the filter, the CSV link,
the language, and a phone's screen."""

import sys

from selenium.webdriver.common.keys import Keys

import page
from page import callsign, message

# What radio-sim sends once the monitor has set it up, and what each row
# must then show: UR as the call it names, or else in words alone, and a
# call that came in through the gateway (RPT1 on port G) marked so. The
# pauses are the radio's pacing, so that the page is seen taking each
# transmission on its own; no check waits for them.
FIRST = [
    # my, suffix, ur, rpt1, rpt2, mark byte, message, UR shown, mark shown
    ('N1DEMO', '9100', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G', '01', 'CQ CQ from N1DEMO', '', 'RPT?'),
    ('JA1YKX', 'ID51', 'REF001CL', 'JA1RL  A', 'JA1RL  G', '00', 'ｺﾝﾊﾞﾝﾜ 東京 73', '', ''),
    ('N2TEST', '', 'N1DEMO', 'N0RPT  B', 'N0RPT  G', '02', 'N1DEMO de N2TEST', 'N1DEMO', 'UR?'),
    ('JR1ABC', 'ﾃｽﾄ', '       U', 'JR1WN  B', 'JR1WN  G', '00', None, '', ''),
    ('JH1ECH', '', '       E', 'JR1WN  B', 'JR1WN  G', '00', None, '', ''),
    ('JE1INF', '', '       I', 'JR1WN  B', 'JR1WN  G', '00', '漢字ﾃｽﾄ', '', ''),
    ('JA2RPT', '', '/JP3YHHB', 'JR1WN  B', 'JR1WN  G', '00', None, '', ''),
    ('JA4ARE', '', '/JR1WN C', 'JR1WN  B', 'JR1WN  G', '00', None, '', ''),
    ('JA3GWY', '', 'CQCQCQ', 'JP3YHH G', 'JR1WN  B', '00', 'via the net', '', ''),
]
AGAIN = ('N1DEMO', '9100', 'N2TEST', 'N0RPT  B', 'N0RPT  G', '00', 'QSL 73', 'N2TEST', '')

# What each call's UR means, and the gateway's mark, in either language.
WORDS = {
    'en': {'N1DEMO': ('CQ', ''), 'JA1YKX': ('link to REF001C', ''), 'N2TEST': ('individual call', ''),
           'JR1ABC': ('unlink', ''), 'JH1ECH': ('echo test', ''), 'JE1INF': ('repeater info', ''),
           'JA2RPT': ('area CQ JP3YHH B', ''), 'JA4ARE': ('area CQ JR1WN C', ''), 'JA3GWY': ('CQ', 'via gateway')},
    'ja': {'N1DEMO': ('CQ', ''), 'JA1YKX': ('REF001Cへリンク', ''), 'N2TEST': ('個別呼出', ''),
           'JR1ABC': ('リンク解除', ''), 'JH1ECH': ('エコーテスト', ''), 'JE1INF': ('レピータ情報', ''),
           'JA2RPT': ('JP3YHH B エリアCQ', ''), 'JA4ARE': ('JR1WN C エリアCQ', ''), 'JA3GWY': ('CQ', 'ゲート越え')},
}

# What the page says around the rows, in either language: the radio's
# state, the words under the list, and what the empty list says.
SAID = {
    'en': {'ready': 'listening', 'legend': ('A 1200 MHz', 'B 430 MHz', 'C 144 MHz', 'G gateway', 'RPT?', 'UR?',
                                            'repeater disabled', 'receive no reply'),
           'hint': ('DV mode', 'D-STAR'), 'busiest': 'Busiest stations', 'heard_by': 'heard by'},
    'ja': {'ready': '待受中', 'legend': ('A 1200MHz', 'B 430MHz', 'C 144MHz', 'G ゲートウェイ', 'RPT?', 'UR?',
                                         'Repeater disabled', 'Receive no reply'),
           'hint': ('DVモード', 'D-STAR'), 'busiest': '受信回数の多い局', 'heard_by': '受信点'},
}


def scenario():
    text = 'await 2\npause 300\n'
    for my, suffix, ur, rpt1, rpt2, mark, msg, _, _ in FIRST:
        text += callsign(my, suffix, ur, rpt1, rpt2, mark)
        if msg:
            text += message(msg)
        text += 'pause 150\n'
    text += 'pause 2500\n'
    my, suffix, ur, rpt1, rpt2, mark, msg, _, _ = AGAIN
    return text + callsign(my, suffix, ur, rpt1, rpt2, mark) + message(msg)


def expected(entry, times):
    my, suffix, ur, rpt1, rpt2, _, msg, ur_shown, mark = entry
    kind, via = WORDS['en'][my]
    if entry == AGAIN:
        kind = WORDS['en']['N2TEST'][0]
    return {'call': my, 'suffix': suffix, 'ur': ur_shown, 'kind': kind, 'via': via, 'rpt1': rpt1, 'rpt2': rpt2,
            'mark': mark, 'message': msg or '', 'today': str(times), 'watched': my.startswith('JA1')}


def shown(row):
    return {k: row[k] for k in ('call', 'suffix', 'ur', 'kind', 'via', 'rpt1', 'rpt2', 'mark', 'message', 'today',
                                'watched')}


SHOWN_JS = "const e = document.querySelector(arguments[0]); return e && !e.hidden ? e.textContent : '';"


def said(d, lang):
    """What the page says around the rows in lang, as SAID has it: the
    legend and the hint while they are shown."""
    legend, hint = d.execute_script(SHOWN_JS, '#legend'), d.execute_script(SHOWN_JS, '#heard-hint')
    return {'ready': page.text_of(d, '#line'), 'legend': tuple(w for w in SAID[lang]['legend'] if w in legend),
            'hint': tuple(w for w in SAID[lang]['hint'] if w in hint), 'busiest': page.text_of(d, '#activity-section h3'),
            'heard_by': page.text_of(d, 'th.heard_by')}


def words(d):
    return {r['call']: (r['kind'], r['via']) for r in page.rows(d)}


def heard_fetches(d):
    return d.execute_script(
        "return performance.getEntriesByType('resource').filter(e => /\\/api\\/heard([?]|$)/.test(e.name)).length;")


def check_live_page(s):
    port = page.free_port()
    line = s.path('dosdevices/com7')
    mon = s.monitor(['--device', line, '--web', '127.0.0.1:%d' % port, '--station', 'test-shack',
                     '--watch', 'JA1*'])
    page.wait_serving(mon, port)
    d = s.browser(clock_ahead_ms=0)
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)

    # No radio yet: the line is waited for.
    page.wait_line(d, 'waiting')
    assert page.text_of(d, '#station') == 'test-shack'
    assert d.execute_script("return document.getElementById('broker-item').hidden;"), 'a broker without --mqtt'
    assert page.text_of(d, '#heard-empty') and page.rows(d) == []
    # The empty list says what the radio must be set to for anything to
    # show; the words under the list wait for rows.
    assert said(d, 'en')['hint'] == SAID['en']['hint'] and said(d, 'en')['legend'] == (), said(d, 'en')
    page.screenshot(d, 'line-waiting.png')
    d.find_element('id', 'lang').click()
    page.wait_for(d, 'the empty page in Japanese', lambda drv: said(drv, 'ja')['hint'] == SAID['ja']['hint'])
    page.screenshot(d, 'line-waiting-ja.png')
    d.find_element('id', 'lang').click()
    page.wait_for(d, 'English again', lambda drv: said(drv, 'en')['hint'] == SAID['en']['hint'])
    fetched = heard_fetches(d)

    radio = s.radio(scenario(), com=7)
    page.wait_line(d, 'ready')

    # Each transmission lands on top as it comes, with its message.
    want = [expected(e, 1) for e in reversed(FIRST)]
    page.wait_rows(d, 'every station, newest first', lambda r: [shown(x) for x in r] == want)
    rows = page.rows(d)
    assert [r['call'] for r in rows] == [e[0] for e in reversed(FIRST)], rows
    for row, entry in zip(rows, reversed(FIRST)):
        assert shown(row) == expected(entry, 1), (row, entry)
    assert all(r['ago'] == 'just now' for r in rows), rows

    assert said(d, 'en') == dict(SAID['en'], hint=()), said(d, 'en')

    # Heard again: its row moves to the top, is marked for a moment, counts 2.
    page.wait_rows(d, 'N1DEMO back on top, marked',
                   lambda r: r[0]['call'] == 'N1DEMO' and r[0]['today'] == '2' and r[0]['fresh'])
    page.wait_rows(d, 'its message', lambda r: shown(r[0]) == expected(AGAIN, 2))
    page.wait_rows(d, 'the mark gone again', lambda r: not r[0]['fresh'])
    order = [AGAIN[0]] + [e[0] for e in reversed(FIRST) if e[0] != AGAIN[0]]
    assert [r['call'] for r in page.rows(d)] == order

    # All of it came through the stream: the list was fetched once, at the start.
    assert heard_fetches(d) == fetched, 'the page fetched the list again instead of following the stream'

    # The recent list: every transmission, newest first, its line and message together.
    rec = page.recent(d)
    assert [r['call'] for r in rec] == order[:1] + [e[0] for e in reversed(FIRST)], rec
    assert rec[0]['message'] == 'QSL 73'
    ja = next(r for r in rec if r['call'] == 'JA1YKX')
    assert ja['message'] == 'ｺﾝﾊﾞﾝﾜ 東京 73' and 'link to REF001C' in ja['line'] and 'JA1RL  A' in ja['line'], ja
    unlink = next(r for r in rec if r['call'] == 'JR1ABC')
    assert 'unlink' in unlink['line'] and '       U' not in unlink['line'], unlink
    gateway = next(r for r in rec if r['call'] == 'JA3GWY')
    assert 'via gateway' in gateway['line'], gateway

    # Activity: the chart has its bars, the busiest station leads.
    assert d.execute_script("return document.querySelectorAll('#chart rect.bar').length;") >= 1
    assert page.text_of(d, '#busiest li .my') == 'N1DEMO'
    assert page.text_of(d, '#busiest li .times') == '2×'
    assert page.text_of(d, '#last-report') != '—'

    # The filter keeps the calls that begin with what is typed, in any case.
    box = d.find_element('id', 'filter')
    box.send_keys('ja')
    ja_calls = [e[0] for e in reversed(FIRST) if e[0].startswith('JA')]
    page.wait_for(d, 'the filter', lambda drv: [r['call'] for r in page.rows(drv) if not r['hidden']] == ja_calls)
    # The CSV link gives the rows the filter shows, every column, with a
    # byte order mark for a spreadsheet.
    link = d.find_element('id', 'csv').get_attribute('href')
    assert link.startswith('http://127.0.0.1:%d/api/heard.csv?' % port), link
    csv = d.execute_async_script(
        "const done = arguments[1]; fetch(arguments[0]).then(r => r.arrayBuffer())"
        ".then(b => done([...new Uint8Array(b)]), e => done(String(e)));", link)
    csv = bytes(csv)
    assert csv.startswith(b'\xef\xbb\xbfcall,suffix,times,first,last,ur,ur_kind,rpt1,message,rpt2,mark,today,watched\r\n'), csv[:200]
    assert [line.split(b',')[0].decode() for line in csv.split(b'\r\n')[1:-1]] == ja_calls, csv
    assert d.execute_script("return [...document.querySelectorAll('#recent li')].filter(l => !l.hidden).length;") == \
        len(ja_calls)
    box.send_keys(Keys.BACKSPACE, Keys.BACKSPACE)
    page.wait_for(d, 'the filter cleared', lambda drv: not any(r['hidden'] for r in page.rows(drv)))
    # A prefix, not anywhere in the call: "1" begins none of them.
    box.send_keys('1')
    page.wait_for(d, 'the filter "1"', lambda drv: all(r['hidden'] for r in page.rows(drv)))
    box.send_keys(Keys.BACKSPACE)
    page.wait_for(d, 'the filter cleared again', lambda drv: not any(r['hidden'] for r in page.rows(drv)))

    # Without the filter, every row; asked without a mark, none, as
    # --heard --csv writes its columns.
    assert d.find_element('id', 'csv').get_attribute('href').endswith('/api/heard.csv?bom=1')
    csv = d.execute_async_script(
        "const done = arguments[0]; fetch('/api/heard.csv').then(r => r.text()).then(done, e => done(String(e)));")
    assert csv.startswith('call,suffix,times,first,last,ur,ur_kind,rpt1,message,'), csv[:200]
    assert 'ｺﾝﾊﾞﾝﾜ 東京 73' in csv

    page.screenshot(d, 'live-page.png')

    # The radio goes away: the line is lost, and when it is back, ready again.
    radio.stop()
    page.wait_line(d, 'lost')
    assert page.text_of(d, '#line').startswith('line lost since '), page.text_of(d, '#line')
    page.screenshot(d, 'line-lost.png')
    s.radio('await 2\n', com=7)
    page.wait_line(d, 'ready')

    assert d.execute_script('return document.cookie;') == ''
    page.no_dialog(d)
    assert not page.console_problems(d), page.console_problems(d)

    # A Japanese browser, on a phone whose clock is ten minutes ahead of
    # the monitor's: the ages are the monitor's all the same.
    p = s.browser(languages='ja,en-US', phone=True, clock_ahead_ms=10 * 60 * 1000)
    p.get('http://127.0.0.1:%d/' % port)
    page.wait_live(p)
    page.wait_rows(p, 'the list', lambda r: len(r) == len(order))
    assert p.execute_script('return document.documentElement.lang;') == 'ja'
    assert page.text_of(p, '#heard-section h2') == 'ラストハード'
    assert words(p) == dict(WORDS['ja'], N1DEMO=WORDS['ja']['N2TEST']), words(p)
    assert said(p, 'ja') == dict(SAID['ja'], hint=()), said(p, 'ja')
    assert 'REF001Cへリンク' in next(r['line'] for r in page.recent(p) if r['call'] == 'JA1YKX')
    ages = [r['ago'] for r in page.rows(p)]
    assert all(a == 'たった今' or a in ('1分前', '2分前') for a in ages), ages
    width = p.execute_script('return [document.documentElement.scrollWidth, window.innerWidth];')
    assert width[0] <= width[1], 'wider than the phone: %r' % width
    # one column: the recent list comes below the last-heard list
    below = p.execute_script("return document.getElementById('recent-section').getBoundingClientRect().top >="
                             " document.getElementById('heard-section').getBoundingClientRect().bottom;")
    assert below
    page.screenshot(p, 'phone-ja.png')

    # Switched to English, and remembered.
    p.find_element('id', 'lang').click()
    page.wait_for(p, 'English', lambda drv: page.text_of(drv, '#heard-section h2') == 'Last heard')
    p.refresh()
    page.wait_live(p)
    page.wait_rows(p, 'the list again', lambda r: len(r) == len(order))
    assert p.execute_script('return document.documentElement.lang;') == 'en'
    assert page.text_of(p, '#heard-section h2') == 'Last heard'
    page.screenshot(p, 'phone-en.png')
    assert p.execute_script('return document.cookie;') == ''
    page.no_dialog(p)

    # "n min ago" goes on by itself while nothing is heard, in whole
    # minutes: 45 s is not yet a minute, 100 s is one. The page's clock is
    # moved on, not waited for.
    oldest = page.rows(d)[-1]['call']
    time = next(r['time'] for r in page.api(port, '/api/heard')['stations'] if r['call'] == oldest)
    for age, shown_as in ((45000, 'just now'), (100000, '1 min ago'), (61 * 60000, '1 h ago')):
        page.age_page_clock(d, time, age)
        page.wait_rows(d, '%s after %d s' % (shown_as, age // 1000), lambda r: r[-1]['ago'] == shown_as)


def check_broker_state(s):
    """With --mqtt the status bar follows the broker too."""
    port, broker_port = page.free_port(), page.free_port()
    broker = s.broker(broker_port)
    mon = s.monitor(['--device', s.path('dosdevices/com8'), '--web', '127.0.0.1:%d' % port,
                     '--mqtt', 'mqtt://127.0.0.1:%d' % broker_port])
    page.wait_serving(mon, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)

    def broker_state(drv):
        return drv.execute_script("const b = document.getElementById('broker');"
                                  " return b.closest('li').hidden ? 'hidden' : b.dataset.state;")
    page.wait_for(d, 'the broker connected', lambda drv: broker_state(drv) == 'connected')
    page.stop(broker)
    page.wait_for(d, 'the broker away', lambda drv: broker_state(drv) == 'away')
    assert page.text_of(d, '#broker').startswith('away since '), page.text_of(d, '#broker')
    page.screenshot(d, 'broker-away.png')
    s.broker(broker_port)
    page.wait_for(d, 'the broker back', lambda drv: broker_state(drv) == 'connected', seconds=40)


if __name__ == '__main__':
    sys.exit(page.run([check_live_page, check_broker_state]))
