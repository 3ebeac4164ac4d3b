"""The page outlives the monitor: it starts from the JSON record, and after
the monitor restarts it reconnects by itself and shows what it missed."""

import datetime
import json
import sys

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
    kind = 'cq' if ur == 'CQCQCQ' else 'station'
    return {'time': stamp(t), 'event': 'callsign', 'my': my, 'suffix': suffix, 'ur': ur, 'rpt1': rpt1,
            'rpt2': rpt2, 'mark': None, 'ur_kind': kind, 'frame': frame_hex(frame)}


def message_event(t, text):
    frame = bytes([0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01]) + pad(text, 20) + b'\xFD'
    return {'time': stamp(t), 'event': 'message', 'text': text, 'frame': frame_hex(frame)}


def write_record(path):
    """What an earlier run wrote: a station two hours ago."""
    now = datetime.datetime.now().astimezone()
    then = now - datetime.timedelta(hours=2)
    lines = [{'time': stamp(then - datetime.timedelta(seconds=5)), 'event': 'ready'},
             callsign_event(then, 'JA3OLD', 'ID52', 'CQCQCQ', 'JP3YHH B', 'JP3YHH G'),
             message_event(then + datetime.timedelta(milliseconds=40), 'ｵﾂｶﾚｻﾏ 大阪')]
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
    args = ['--device', s.path('dosdevices/com5'), '--web', '127.0.0.1:%d' % port, '--json', record]
    first = s.monitor(args)
    page.wait_serving(first, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)

    # The record's station, and the one heard since.
    rows = page.wait_rows(d, 'the record and the new report', lambda r: calls(r) == ['N1NEW', 'JA3OLD'])
    old = rows[1]
    assert old['message'] == 'ｵﾂｶﾚｻﾏ 大阪' and old['suffix'] == 'ID52' and old['kind'] == 'CQ', old
    assert old['ago'] == '2 h ago', old
    page.wait_rows(d, "N1NEW's message", lambda r: r[0]['message'] == 'before the restart')
    assert [r['message'] for r in page.recent(d)] == ['before the restart', 'ｵﾂｶﾚｻﾏ 大阪']

    # The monitor ends: the page says it is away.
    first.stop()
    page.wait_for(d, 'the page reconnecting', lambda drv: page.text_of(drv, '#conn') == 'reconnecting')
    page.screenshot(d, 'reconnecting.png')

    # It starts again and hears a station before the page is back.
    second = s.monitor(args)
    page.wait_until('N1MISS in the record', lambda: 'N1MISS' in open(record, encoding='utf-8').read())
    rows = page.wait_rows(d, 'what was missed', lambda r: calls(r) == ['N1MISS', 'N1NEW', 'JA3OLD'] and
                          r[0]['message'] == 'missed while away', seconds=30)
    page.wait_live(d)
    page.wait_line(d, 'ready')
    assert [r['message'] for r in page.recent(d)] == ['missed while away', 'before the restart', 'ｵﾂｶﾚｻﾏ 大阪']
    assert rows[1]['message'] == 'before the restart', rows
    page.screenshot(d, 'after-restart.png')
    page.no_dialog(d)
    second.stop()


if __name__ == '__main__':
    sys.exit(page.run([check_history_and_restart]))
