"""The strip at the top of the page, the pause switch and the alert for a
watched station, with radio-sim's calls: the strip shows the latest call,
then its message, its seconds counting on the page's clock until it turns
to what was last heard; paused, the lists stand still while the strip
follows a new call, and resumed, they take it; with the alert on, a watched
station's call beeps and notifies once in the alert's interval, another
station's never. On a dashboard the strip names the station that heard it."""

import datetime
import json
import sys

from selenium.webdriver.common.keys import Keys

import page
from page import callsign, message

STRIP_JS = """
const box = document.getElementById('onair');
const text = (cls) => { const e = box.querySelector('.' + cls); return e ? e.textContent : ''; };
return { state: box.dataset.state, label: text('label'), secs: text('secs'), ago: text('ago'), my: text('my'),
  suffix: text('suffix'), kind: text('kind'), rpt: text('rpt'), msg: text('msg'), by: text('by') };
"""

# Before the page's scripts: the notifications and the beeps it makes,
# counted, the browser's own doing the rest.
COUNT_JS = """
(() => {
  const counted = window.counted = { notes: [], beeps: 0, asked: 0 };
  const Real = window.Notification;
  class Counted extends Real {
    constructor(title, options) { counted.notes.push([title, options && options.body]); super(title, options); }
  }
  Counted.requestPermission = (...a) => { counted.asked++; return Real.requestPermission(...a); };
  window.Notification = Counted;
  const Audio = window.AudioContext;
  window.AudioContext = class extends Audio {
    createOscillator() { counted.beeps++; return super.createOscillator(); }
  };
})();
"""


def strip(d):
    return d.execute_script(STRIP_JS)


def wait_strip(d, what, predicate):
    return page.wait_for(d, what, lambda drv: (lambda s: s if predicate(s) else None)(strip(drv)))


def counted(d):
    return d.execute_script('return window.counted;')


def pressed(d, id):
    return d.find_element('id', id).get_attribute('aria-pressed')


def transmission(*calls):
    """A transmission for radio-sim: each call, then after a pause its message."""
    text = 'await 2\npause 300\n'
    for my, suffix, ur, rpt1, msg in calls:
        text += callsign(my, suffix, ur, rpt1, rpt1[:7] + 'G') + 'pause 800\n' + message(msg) + 'pause 300\n'
    return text


def calls_of(d):
    return [r['call'] for r in page.rows(d)]


def check_on_air(s):
    port = page.free_port()
    mon = s.monitor(['--device', s.path('dosdevices/com9'), '--web', '127.0.0.1:%d' % port,
                     '--station', 'test-shack', '--watch', 'JA1*'])
    page.wait_serving(mon, port)
    d = s.browser(clock_ahead_ms=0)
    d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': COUNT_JS})
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    assert strip(d)['label'] == 'nothing heard yet', strip(d)

    # A watched station calls, its message a moment later: the strip holds
    # it as on the air, its seconds counting on the page's clock, until 15 s
    # after its last report (the message); then it is what was last heard.
    # The alert is off: no sound, no notification.
    radio = s.radio(transmission(('JA1YKX', 'ID51', 'CQCQCQ', 'JA1RL  A', 'ｺﾝﾆﾁﾊ 73')), com=9)
    wait_strip(d, 'the call on the air', lambda x: x['my'] == 'JA1YKX' and x['state'] == 'on')
    on = wait_strip(d, 'its message', lambda x: x['msg'] == 'ｺﾝﾆﾁﾊ 73')
    assert (on['label'], on['suffix'], on['kind'], on['rpt']) == ('on the air', 'ID51', 'CQ', 'JA1RL A'), on
    tx = page.api(port, '/api/recent')['transmissions'][-1]
    call_time, message_time = tx['call']['time'], tx['message']['time']
    for age, secs in ((7500, '7 s'), (12500, '12 s')):
        page.age_page_clock(d, call_time, age)
        wait_strip(d, '%s on the air' % secs, lambda x: x['secs'] == secs and x['state'] == 'on')
    page.age_page_clock(d, message_time, 14500)
    assert strip(d)['state'] == 'on', strip(d)
    page.age_page_clock(d, message_time, 15500)
    past = wait_strip(d, 'the call last heard', lambda x: x['state'] == 'past')
    assert (past['label'], past['ago'], past['my'], past['msg']) == ('last heard', 'just now', 'JA1YKX', 'ｺﾝﾆﾁﾊ 73'), past
    d.find_element('id', 'lang').click()
    wait_strip(d, 'the strip in Japanese', lambda x: x['label'] == 'ラストハード' and x['ago'] == 'たった今')
    assert (page.text_of(d, '#pause'), page.text_of(d, '#alert')) == ('一時停止', '通知')
    d.find_element('id', 'lang').click()
    wait_strip(d, 'the strip in English', lambda x: x['label'] == 'last heard')
    assert counted(d) == {'notes': [], 'beeps': 0, 'asked': 0}, counted(d)
    d.execute_script('shiftClock(performance.timeOrigin + performance.now() - Date.now());')

    # Paused from the keyboard: a new call is in the strip, not in the
    # lists, and the page says one row waits; resumed, the lists take it.
    d.find_element('id', 'pause').send_keys(Keys.SPACE)
    page.wait_for(d, 'paused', lambda drv: pressed(drv, 'pause') == 'true'
                  and page.text_of(drv, '#paused') == 'paused, 0 waiting')
    radio.stop()
    radio = s.radio(transmission(('N2TEST', '', 'N1DEMO', 'N0RPT  B', 'N1DEMO de N2TEST')), com=9)
    on = wait_strip(d, 'the new call and its message', lambda x: x['my'] == 'N2TEST' and x['msg'] == 'N1DEMO de N2TEST')
    assert (on['state'], on['kind'], on['rpt']) == ('on', 'individual call', 'N0RPT B'), on
    page.wait_for(d, 'one row waiting', lambda drv: page.text_of(drv, '#paused') == 'paused, 1 waiting')
    assert calls_of(d) == ['JA1YKX'] and [r['call'] for r in page.recent(d)] == ['JA1YKX'], page.recent(d)
    page.screenshot(d, 'on-air-paused.png')
    d.find_element('id', 'pause').send_keys(Keys.ENTER)
    page.wait_rows(d, 'the rows that waited', lambda r: [x['call'] for x in r] == ['N2TEST', 'JA1YKX']
                   and r[0]['message'] == 'N1DEMO de N2TEST')
    assert page.recent(d)[0]['message'] == 'N1DEMO de N2TEST', page.recent(d)
    assert d.execute_script("return document.getElementById('paused').hidden;") and pressed(d, 'pause') == 'false'

    # The alert switched on: its click asks for the browser's permission;
    # granted, a watched station's call beeps and notifies, its second call
    # within the interval does neither, another station's call never.
    d.find_element('id', 'alert').click()
    page.wait_for(d, 'the alert on', lambda drv: pressed(drv, 'alert') == 'true')
    assert counted(d)['asked'] == 1, counted(d)
    d.execute_cdp_cmd('Browser.grantPermissions', {'origin': 'http://127.0.0.1:%d' % port,
                                                    'permissions': ['notifications']})
    page.wait_for(d, 'the permission', lambda drv: drv.execute_script('return Notification.permission;') == 'granted')
    radio.stop()
    radio = s.radio(transmission(('JA1YKX', 'ID51', 'CQCQCQ', 'JA1RL  A', 'first'),
                                 ('JA1YKX', 'ID51', 'CQCQCQ', 'JA1RL  A', 'second'),
                                 ('JR1ABC', '', 'CQCQCQ', 'JR1WN  B', 'not watched')), com=9)
    wait_strip(d, 'the unwatched call', lambda x: x['my'] == 'JR1ABC' and x['msg'] == 'not watched')
    c = counted(d)
    assert c['beeps'] == 1 and c['notes'] == [['Watched station on the air', 'JA1YKX/ID51  CQ  JA1RL A']], c

    # Once the interval (10 min) has gone by, the station calls again.
    d.execute_script('shiftClock(10 * 60000 + 1000);')
    radio.stop()
    radio = s.radio(transmission(('JA1YKX', 'ID51', 'CQCQCQ', 'JA1RL  A', 'later')), com=9)
    wait_strip(d, 'the watched station again', lambda x: x['my'] == 'JA1YKX' and x['msg'] == 'later')
    c = counted(d)
    assert c['beeps'] == 2 and len(c['notes']) == 2, c

    # The choice is remembered; what the page loads calls nobody.
    d.refresh()
    page.wait_live(d)
    wait_strip(d, 'the strip after the reload', lambda x: x['my'] == 'JA1YKX' and x['msg'] == 'later')
    assert pressed(d, 'alert') == 'true' and d.execute_script("return localStorage.getItem('alert');") == 'on'
    assert counted(d) == {'notes': [], 'beeps': 0, 'asked': 0}, counted(d)
    assert not page.console_problems(d), page.console_problems(d)


def check_dashboard_strip(s):
    """A dashboard's strip names the station that heard the call; a call
    made of markup shows as text."""
    record = s.path('tokyo.jsonl')
    t = datetime.datetime.now().astimezone()
    with open(record, 'w', encoding='utf-8') as f:
        f.write(json.dumps({'time': t.isoformat(timespec='milliseconds'), 'event': 'callsign', 'my': '<b>JA1</b>',
                            'suffix': '', 'ur': 'CQCQCQ', 'rpt1': 'JP1YIU A', 'rpt2': 'JP1YIU G', 'mark': None,
                            'ur_kind': 'cq', 'frame': 'FEFE', 'device': '/dev/ttyUSB0'}) + '\n')
    port = page.free_port()
    mon = s.monitor(['--heard', record, '--web', '127.0.0.1:%d' % port, '--station', 'club'])
    page.wait_serving(mon, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    x = wait_strip(d, 'the call with its station', lambda x: x['my'] == '<b>JA1</b>')
    assert x['by'] == 'heard by tokyo', x
    assert not d.execute_script("return document.querySelector('#onair b');"), 'markup from the air became an element'


if __name__ == '__main__':
    sys.exit(page.run([check_on_air, check_dashboard_strip]))
