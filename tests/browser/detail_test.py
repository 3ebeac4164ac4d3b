"""Beyond the table: a call's last transmissions, today's RPT?/UR? per
repeater port, and on a dashboard the calls against the receivers. From
radio-sim's calls: a call in the table opens (by click or by keyboard) its
transmissions as the server keeps them, newest first, each with its time,
UR in words, repeater, mark and messages, text from the air as text; Esc
closes it and gives the focus back to the call; the flags are counted per
port. On a dashboard each transmission names its receiver, and the view of
calls by receiver shows who heard whom, the filter keeping the calls one
receiver alone heard."""

import datetime
import json
import sys
import urllib.error

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

import access_test
import layout_test
import page
from page import callsign, message

DETAIL_JS = """
const box = document.getElementById('detail');
const text = (e, sel) => { const x = e.querySelector(sel); return x ? x.textContent : null; };
return { open: box.open, title: text(box, '#detail-title'), note: text(box, '#detail-note'),
  focus: document.activeElement ? (document.activeElement.id || document.activeElement.textContent) : null,
  width: box.getBoundingClientRect().width, pageWidth: document.documentElement.scrollWidth,
  markup: !!box.querySelector('#detail-list b, #detail-list img'),
  items: [...box.querySelectorAll('#detail-list li')].map((li) => ({
    clock: text(li, '.clock'), day: text(li, '.clock .day'), full: li.querySelector('.clock').title,
    by: text(li, '.by'), urtext: text(li, '.urtext'), kind: text(li, '.kind'), rpt1: text(li, '.rpt1'),
    rpt2: text(li, '.rpt2'), mark: text(li, '.mark'), via: text(li, '.via'),
    msgs: [...li.querySelectorAll('.msg')].map((m) => m.textContent) })) };
"""

MARKS_JS = """
const t = document.getElementById('marks');
return { shown: !t.hidden, none: !document.getElementById('marks-none').hidden,
  rows: [...t.tBodies[0].rows].map((tr) => [...tr.cells].map((td) => td.textContent)) };
"""

MATRIX_JS = """
const t = document.getElementById('matrix-table');
return { head: [...t.tHead.rows[0].cells].map((c) => c.textContent),
  rows: [...t.tBodies[0].rows].map((tr) => [...tr.cells].map((c) => c.textContent)),
  note: document.getElementById('matrix-note').textContent,
  focus: document.activeElement && document.activeElement.id,
  pageWidth: document.documentElement.scrollWidth, innerWidth: document.documentElement.clientWidth,
  width: document.getElementById('matrix').getBoundingClientRect().width };
"""

# A call from the air made of markup: 20 characters, as the radio sends.
HOSTILE = '<b>x</b><img src=x>'


def detail(d):
    return d.execute_script(DETAIL_JS)


def wait_detail(d, what, predicate):
    return page.wait_for(d, what, lambda drv: (lambda x: x if predicate(x) else None)(detail(drv)))


def call_button(d, call):
    return d.execute_script("""
for (const tr of document.querySelectorAll('#heard tbody tr'))
  if (tr.callsign === arguments[0]) return tr.querySelector('span.callbtn');
return null;""", call)


def readable(d, case):
    """What is open reads in both schemes: every text 4.5:1, every
    control's edge 3:1, as the page's own test measures them."""
    problems = []
    for scheme in ('dark', 'light'):
        access_test.media(d, color_scheme=scheme)
        problems += access_test.contrast(d, '%s-%s' % (case, scheme), {})
    assert not problems, '\n'.join(problems)


def expected(tx, kind, urtext=None, by=None):
    """An item as the page must show /api/station's transmission."""
    return {'clock': 'Today ' + tx['time'][11:19], 'day': 'Today', 'by': by, 'urtext': urtext, 'kind': kind,
            'rpt1': tx['rpt1'], 'rpt2': tx['rpt2'], 'mark': tx['mark'], 'via': None, 'msgs': tx['messages']}


def check_detail(s):
    port = page.free_port()
    mon = s.monitor(['--device', s.path('dosdevices/com9'), '--web', '127.0.0.1:%d' % port,
                     '--station', 'test-shack'])
    page.wait_serving(mon, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    scenario = 'await 2\npause 300\n'
    for my, ur, rpt1, mark, msg in (('JA1YKX', 'CQCQCQ', 'JA1RL  A', '01', 'ｺﾝﾆﾁﾊ 73'),
                                    ('JR1ABC', 'CQCQCQ', 'JR1WN  B', '00', 'hello'),
                                    ('JA1YKX', 'JR1ABC', 'JA1RL  A', '02', HOSTILE),
                                    ('JA1YKX', 'CQCQCQ', 'JA1RL  A', '01', 'qsy')):
        scenario += callsign(my, 'ID51', ur, rpt1, rpt1[:7] + 'G', mark) + 'pause 300\n' + message(msg) + 'pause 300\n'
    radio = s.radio(scenario, com=9)
    page.wait_rows(d, 'both calls with their messages', lambda r: [(x['call'], x['message']) for x in r] ==
                   [('JA1YKX', 'qsy'), ('JR1ABC', 'hello')])
    answer = page.api(port, '/api/station?call=JA1YKX')
    txs = answer['transmissions']
    assert [(t['ur'], t['mark'], t['messages']) for t in txs] == [
        ('CQCQCQ', 'RPT?', ['qsy']), ('JR1ABC', 'UR?', [HOSTILE]), ('CQCQCQ', 'RPT?', ['ｺﾝﾆﾁﾊ 73'])], answer
    for bad, status in (('NOBODY', 404), ('', 400), ('A' * 65, 400), ('JA1%0AX', 400), ('JA1%7FX', 400)):
        try:
            page.api(port, '/api/station?call=' + bad)
            raise AssertionError('/api/station?call=%s answered' % bad)
        except urllib.error.HTTPError as e:
            assert e.code == status, (bad, e.code)

    # Opened by a click: what the server keeps, newest first, byte for byte;
    # the focus on its close button; Esc gives it back to the call.
    call_button(d, 'JA1YKX').click()
    x = wait_detail(d, 'the call\'s transmissions', lambda x: x['open'] and len(x['items']) == 3)
    want = [expected(txs[0], 'CQ'), expected(txs[1], 'individual call', 'JR1ABC'), expected(txs[2], 'CQ')]
    got = [{k: v for k, v in i.items() if k != 'full'} for i in x['items']]
    assert got == want, (got, want)
    assert x['title'] == 'JA1YKX: recent transmissions' and x['note'] == \
        'The last 3 transmissions, newest first (50 at most)', x
    assert x['items'][0]['full'].endswith(txs[0]['time'][11:19] + ' UTC' + txs[0]['time'][23:]), x['items'][0]
    assert not x['markup'], 'text from the air became markup'
    assert x['focus'] == 'detail-close', x
    readable(d, 'detail')
    page.screenshot(d, 'detail-desktop.png')
    d.switch_to.active_element.send_keys(Keys.ESCAPE)
    x = wait_detail(d, 'closed', lambda x: not x['open'])
    assert x['focus'] == 'JA1YKX', x

    # By keyboard alone: the arrow moves to the next call, Enter opens it.
    d.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
    page.wait_for(d, 'the next call focused', lambda drv: drv.switch_to.active_element.text == 'JR1ABC')
    d.switch_to.active_element.send_keys(Keys.ENTER)
    x = wait_detail(d, 'the other call', lambda x: x['open'] and x['title'] == 'JR1ABC: recent transmissions'
                    and len(x['items']) == 1)
    assert x['items'][0]['msgs'] == ['hello'] and x['items'][0]['mark'] is None, x
    d.switch_to.active_element.send_keys(Keys.ESCAPE)
    wait_detail(d, 'closed again', lambda x: not x['open'] and x['focus'] == 'JR1ABC')

    # Today's flags per port, the legend beside them.
    marks = d.execute_script(MARKS_JS)
    assert marks == {'shown': True, 'none': False, 'rows': [['', 'JA1RL  A', '2', '1']]}, marks
    assert page.api(port, '/api/activity')['marks'] == [{'station': None, 'rpt1': 'JA1RL  A', 'rpt': 2, 'ur': 1}]

    # In Japanese, and on a phone: the dialog within the screen, the page
    # no wider than it.
    layout_test.language(d, 'ja')
    layout_test.view(d, layout_test.SIZES[2])
    call_button(d, 'JA1YKX').click()
    x = wait_detail(d, 'the Japanese detail', lambda x: x['open'] and len(x['items']) == 3)
    assert (x['title'], x['note'], x['items'][0]['day'], x['items'][1]['kind']) == (
        'JA1YKX の最近の交信', '直近3回の送信（新しい順、最大50回）', '今日', '個別呼出'), x
    assert x['width'] <= 390 and x['pageWidth'] == 390, x
    page.screenshot(d, 'detail-phone-ja.png')
    # Open, it follows the call: a new transmission comes in on top.
    radio.stop()
    s.radio('await 2\npause 300\n' + callsign('JA1YKX', 'ID51', 'CQCQCQ', 'JA1RL  A', 'JA1RL  G') +
            'pause 300\n' + message('again') + 'pause 300\n', com=9)
    x = wait_detail(d, 'the new transmission on top', lambda x: len(x['items']) == 4 and x['items'][0]['msgs'] == ['again'])
    assert x['note'] == '直近4回の送信（新しい順、最大50回）' and x['items'][1]['msgs'] == ['qsy'], x
    d.find_element('id', 'detail-close').click()
    wait_detail(d, 'closed by its button', lambda x: not x['open'] and x['focus'] == 'JA1YKX')
    assert not page.console_problems(d), page.console_problems(d)


def check_dashboard(s):
    """Each receiver's hearing is its own transmission, named by it."""
    t = datetime.datetime.now().astimezone().replace(microsecond=0) - datetime.timedelta(minutes=30)
    heard = {'tokyo': [(0, 'JA1ZZZ', 'from tokyo'), (60, 'JA1ONE', 'tokyo only')],
             'hill': [(1, 'JA1ZZZ', 'from hill'), (120, 'JA3HIL', 'hill only')]}
    paths = []
    for name, calls in heard.items():
        paths.append(s.path(name + '.jsonl'))
        with open(paths[-1], 'w', encoding='utf-8') as f:
            for secs, my, text in calls:
                at = t + datetime.timedelta(seconds=secs)
                f.write(json.dumps({'time': at.isoformat(timespec='milliseconds'), 'event': 'callsign', 'my': my,
                                    'suffix': '', 'ur': 'CQCQCQ', 'rpt1': 'JP1YIU A', 'rpt2': 'JP1YIU G',
                                    'mark': 'UR?' if name == 'hill' else None, 'ur_kind': 'cq',
                                    'frame': 'FEFE', 'device': '/dev/ttyUSB0'}) + '\n')
                at += datetime.timedelta(milliseconds=500)
                f.write(json.dumps({'time': at.isoformat(timespec='milliseconds'), 'event': 'message',
                                    'text': text, 'frame': 'FEFE', 'device': '/dev/ttyUSB0'}) + '\n')
    port = page.free_port()
    mon = s.monitor(['--heard'] + paths + ['--web', '127.0.0.1:%d' % port, '--station', 'club'])
    page.wait_serving(mon, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    page.wait_rows(d, 'the three calls', lambda r: len(r) == 3)
    call_button(d, 'JA1ZZZ').click()
    x = wait_detail(d, 'both receivers\' hearing', lambda x: x['open'] and len(x['items']) == 2)
    assert [(i['by'], i['msgs'], i['mark']) for i in x['items']] == [
        ('hill', ['from hill'], 'UR?'), ('tokyo', ['from tokyo'], None)], x
    d.switch_to.active_element.send_keys(Keys.ESCAPE)
    wait_detail(d, 'closed', lambda x: not x['open'])
    marks = d.execute_script(MARKS_JS)
    assert marks['rows'] == [['hill', 'JP1YIU A', '0', '2']], marks

    # The calls by receiver: every call against both receivers, each cell
    # that receiver's last time and count; "heard only by hill" keeps hill's
    # own call alone. Esc gives the focus back to the button.
    d.find_element('id', 'matrix-open').click()
    times = {(h['station'], r['call']): 'Today ' + h['time'][11:19] + '1×'
             for r in page.api(port, '/api/heard')['stations'] for h in r['heard_by']}
    want = [[call] + [times.get((name, call), '') for name in ('hill', 'tokyo')]
            for call in ('JA3HIL', 'JA1ONE', 'JA1ZZZ')]
    m = page.wait_for(d, 'the calls by receiver', lambda drv: (lambda m: m if m['rows'] else None)(
        drv.execute_script(MATRIX_JS)))
    assert m == {'head': ['call', 'hill', 'tokyo'], 'rows': want, 'note': '3 calls', 'focus': 'matrix-close',
                 'pageWidth': m['innerWidth'], 'innerWidth': m['innerWidth'], 'width': m['width']}, (m, want)
    Select(d.find_element('id', 'matrix-only')).select_by_index(1)  # the first station: hill
    m = page.wait_for(d, 'hill\'s own calls', lambda drv: (lambda m: m if len(m['rows']) == 1 else None)(
        drv.execute_script(MATRIX_JS)))
    assert m['rows'] == [want[0]] and m['note'] == '1 call', m
    readable(d, 'matrix')
    page.screenshot(d, 'detail-matrix.png')
    d.switch_to.active_element.send_keys(Keys.ESCAPE)
    page.wait_for(d, 'the view closed', lambda drv: drv.execute_script(
        "return !document.getElementById('matrix').open && document.activeElement.id === 'matrix-open';"))
    # On a phone, in Japanese: within the screen, the page no wider.
    layout_test.language(d, 'ja')
    layout_test.view(d, layout_test.SIZES[2])
    d.find_element('id', 'matrix-open').click()
    m = page.wait_for(d, 'the view in Japanese', lambda drv: (lambda m: m if m['note'] == '1局' else None)(
        drv.execute_script(MATRIX_JS)))
    assert m['head'] == ['コールサイン', 'hill', 'tokyo'] and m['pageWidth'] == 390 and m['width'] <= 390, m
    page.screenshot(d, 'detail-matrix-phone-ja.png')
    assert not page.console_problems(d), page.console_problems(d)


if __name__ == '__main__':
    sys.exit(page.run([check_detail, check_dashboard]))
