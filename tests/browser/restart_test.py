"""The page outlives the monitor: it starts from the JSON record, and after
the monitor restarts it reconnects by itself and shows what it missed."""

import datetime
import json
import sys

from selenium.webdriver.common.keys import Keys

import page
from page import callsign, message


def stamp(t):
    return t.isoformat(timespec='milliseconds')


def frame_hex(data):
    return ''.join('%02X' % b for b in data)


def pad(text, width):
    raw = text.encode('cp932')
    return raw + b' ' * (width - len(raw))


def callsign_event(t, my, suffix, ur, rpt1, rpt2):
    frame = (bytes([0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0x00, 0x00]) + pad(my, 8) + pad(suffix, 4) +
             pad(ur, 8) + pad(rpt1, 8) + pad(rpt2, 8) + b'\xFD')
    kind = {'CQCQCQ': 'cq', 'REF030CL': 'link'}.get(ur, 'station')
    return {'time': stamp(t), 'event': 'callsign', 'my': my, 'suffix': suffix, 'ur': ur, 'rpt1': rpt1,
            'rpt2': rpt2, 'mark': None, 'ur_kind': kind, 'frame': frame_hex(frame)}


def message_event(t, text):
    frame = bytes([0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01]) + pad(text, 20) + b'\xFD'
    return {'time': stamp(t), 'event': 'message', 'text': text, 'frame': frame_hex(frame)}


# Stations an earlier run heard over the last day, the newest first: each
# with its UR, and how many hours ago it was heard.
EARLIER = [
    ('JA3OLD', 'ID52', 'CQCQCQ', 'ｵﾂｶﾚｻﾏ 大阪', [2]),
    ('JH1XYZ', '', 'JA1ABC', '了解 73', [3, 5, 9, 9.1, 14]),
    ('7M4DEF', '9100', 'REF030CL', 'ﾘﾝｸ ｼﾏｽ', [4, 11, 11.05, 20]),
    ('JA1ABC', 'ID51', 'CQCQCQ', 'ｺﾝﾆﾁﾊ 横浜', [6, 6.1, 6.2, 8, 12, 16, 18, 22, 23]),
]


def write_record(path):
    """What an earlier run wrote."""
    now = datetime.datetime.now().astimezone()
    events = []
    for my, suffix, ur, text, hours in EARLIER:
        for h in hours:
            t = now - datetime.timedelta(hours=h)
            events.append((t, callsign_event(t, my, suffix, ur, 'JP1YIU A', 'JP1YIU G')))
            events.append((t + datetime.timedelta(milliseconds=40), message_event(t, text)))
    events.sort(key=lambda e: e[0])
    lines = [{'time': stamp(now - datetime.timedelta(hours=24)), 'event': 'ready'}] + [e for _, e in events]
    with open(path, 'w', encoding='utf-8') as f:
        for line in lines:
            f.write(json.dumps(line, ensure_ascii=False, separators=(',', ':')) + '\n')


def calls(r):
    return [x['call'] for x in r]


def check_history_and_restart(s):
    port = page.free_port()
    record = s.path('heard.jsonl')
    write_record(record)
    # radio-sim counts the frames it answers: two setup frames per start of
    # the monitor, so the second report waits for the second start.
    s.radio('await 2\n' + callsign('N1NEW', '', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G') + message('before the restart') +
            'await 4\n' + callsign('N1MISS', '', 'N1NEW', 'N0RPT  B', 'N0RPT  G') + message('missed while away'),
            com=5)
    args = ['--device', s.path('dosdevices/com5'), '--web', '127.0.0.1:%d' % port, '--json', record,
            '--station', 'shack']
    first = s.monitor(args)
    page.wait_serving(first, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)

    # The record's stations, and the one heard since.
    earlier = [e[0] for e in EARLIER]
    rows = page.wait_rows(d, 'the record and the new report', lambda r: calls(r) == ['N1NEW'] + earlier)
    old = rows[1]
    assert old['message'] == 'ｵﾂｶﾚｻﾏ 大阪' and old['suffix'] == 'ID52' and old['kind'] == 'CQ', old
    assert old['ago'] == '2 h ago', old
    assert rows[3]['kind'] == 'link to REF030C' and rows[3]['message'] == 'ﾘﾝｸ ｼﾏｽ', rows[3]
    page.wait_rows(d, "N1NEW's message", lambda r: r[0]['message'] == 'before the restart')
    heard = sum(len(e[4]) for e in EARLIER)
    assert len(page.recent(d)) == heard + 1
    assert page.recent(d)[:2] == [
        {'call': 'N1NEW', 'line': page.recent(d)[0]['line'], 'message': 'before the restart'},
        {'call': 'JA3OLD', 'line': page.recent(d)[1]['line'], 'message': 'ｵﾂｶﾚｻﾏ 大阪'}]
    # the day's activity, from the record: a bar for each ten minutes heard
    bars = d.execute_script("return document.querySelectorAll('#chart rect.bar').length;")
    # 15 to 19 ten-minutes for the record (a few hours ago lie minutes apart), and now
    assert 16 <= bars <= 20, bars
    assert page.text_of(d, '#busiest li .my') == 'JA1ABC'

    # The monitor ends: the page says it is away.
    first.stop()
    page.wait_for(d, 'the page reconnecting', lambda drv: page.text_of(drv, '#conn') == 'reconnecting')
    page.screenshot(d, 'reconnecting.png')

    # It starts again and hears a station before the page is back.
    second = s.monitor(args)
    page.wait_until('N1MISS in the record', lambda: 'N1MISS' in open(record, encoding='utf-8').read())
    rows = page.wait_rows(d, 'what was missed', lambda r: calls(r) == ['N1MISS', 'N1NEW'] + earlier and
                          r[0]['message'] == 'missed while away', seconds=30)
    page.wait_live(d)
    page.wait_line(d, 'ready')
    assert [r['message'] for r in page.recent(d)][:3] == ['missed while away', 'before the restart', 'ｵﾂｶﾚｻﾏ 大阪']
    assert rows[1]['message'] == 'before the restart', rows
    assert page.text_of(d, '#station') == 'shack'
    # the picture for README: a desktop screen, the whole of the lists
    d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                      {'width': 1280, 'height': 940, 'deviceScaleFactor': 1, 'mobile': False})
    page.wait_for(d, 'the wider screen', lambda drv: drv.execute_script('return window.innerHeight;') == 940)
    page.screenshot(d, 'web-page.png')
    page.no_dialog(d)
    second.stop()


def check_network_drop(s):
    """The network goes away under the page for a while: it says so, and
    when it is back it shows what was heard meanwhile."""
    port = page.free_port()
    record = s.path('drop.jsonl')
    mon = s.monitor(['--device', s.path('dosdevices/com6'), '--web', '127.0.0.1:%d' % port, '--json', record])
    page.wait_serving(mon, port)
    net = page.Proxy(port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % net.port)
    page.wait_live(d)
    # the radio once the page is there: the second report comes a while
    # after the first, when the page is cut off
    s.radio('await 2\n' + callsign('N1FIRST', '', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G') + 'pause 4000\n' +
            callsign('N1DURING', '', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G') + message('heard while cut off'), com=6)
    page.wait_rows(d, 'the first report', lambda r: calls(r) == ['N1FIRST'])
    net.cut()
    page.wait_for(d, 'the page cut off', lambda drv: page.text_of(drv, '#conn') == 'reconnecting')
    page.wait_until('N1DURING in the record', lambda: 'heard while cut off' in open(record, encoding='utf-8').read())
    assert calls(page.rows(d)) == ['N1FIRST']
    net.mend()
    page.wait_live(d)
    page.wait_rows(d, 'what was heard while cut off', lambda r: calls(r) == ['N1DURING', 'N1FIRST'] and
                   r[0]['message'] == 'heard while cut off', seconds=30)
    net.close()


# The rows the page draws at most (DRAWN_ROWS in web/app.js); a history of
# more than one page of /api/heard (1000 rows) behind them.
DRAWN = 100
LONG = 1100
MORE = {'en': '%d more rows not shown here: the call-sign prefix searches them all.' % (LONG - DRAWN),
        'ja': 'ほかに%d行あります（ここには表示していません。絞り込みはすべての行から探します）。' % (LONG - DRAWN)}


def check_long_history(s):
    """More rows than the page draws: it draws the newest, says how many
    more it holds, the filter finds one of those, and a live call of one
    of those puts it on top."""
    port = page.free_port()
    record = s.path('long.jsonl')
    now = datetime.datetime.now().astimezone()
    with open(record, 'w', encoding='utf-8') as f:
        for i in range(LONG):
            t = now - datetime.timedelta(seconds=60 * (LONG - i))
            f.write(json.dumps(callsign_event(t, 'JA%04d' % i, '', 'CQCQCQ', 'JP1YIU A', 'JP1YIU G')) + '\n')
    mon = s.monitor(['--device', s.path('dosdevices/com8'), '--web', '127.0.0.1:%d' % port, '--json', record])
    page.wait_serving(mon, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    more = lambda drv: page.text_of(drv, '#heard-more') if drv.execute_script(
        "return !document.getElementById('heard-more').hidden;") else ''
    page.wait_for(d, 'the rows past the first page counted', lambda drv: more(drv) == MORE['en'])
    assert calls(page.rows(d)) == ['JA%04d' % i for i in range(LONG - 1, LONG - 1 - DRAWN, -1)]
    d.find_element('id', 'lang').click()
    page.wait_for(d, 'the count in Japanese', lambda drv: more(drv) == MORE['ja'])
    d.find_element('id', 'lang').click()
    page.wait_for(d, 'the count in English again', lambda drv: more(drv) == MORE['en'])

    # the filter searches every row held, past the first page of the server's too
    box = d.find_element('id', 'filter')
    box.send_keys('ja0000')
    page.wait_rows(d, 'the oldest row found', lambda r: calls(r) == ['JA0000'])
    assert more(d) == ''
    box.send_keys(Keys.BACKSPACE * 6)
    page.wait_rows(d, 'the filter cleared', lambda r: len(r) == DRAWN and r[0]['call'] == 'JA%04d' % (LONG - 1))

    s.radio('await 2\n' + callsign('JA0001', '', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G'), com=8)
    page.wait_rows(d, 'a call from past the drawn rows on top', lambda r: calls(r)[:2] == ['JA0001', 'JA%04d' % (
        LONG - 1)] and len(r) == DRAWN)
    assert more(d) == MORE['en'], more(d)


if __name__ == '__main__':
    sys.exit(page.run([check_history_and_restart, check_network_drop, check_long_history]))
