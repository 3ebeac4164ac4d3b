"""Anyone with a radio writes the call signs and the message. Markup, script
and template text sent in every field reach the page as the text sent:
nothing runs, no dialog opens, no element appears that the page did not
make, nothing is refused by the page's own policy. A message forged in a
call sign's field, behind an FD that cuts the report short, is given to no
station heard before it."""

import sys

import page
from page import callsign, message

PAYLOADS = [
    '<script>alert(1)</script>',
    '<img src=x onerror=alert(1)>',
    '"><svg onload=alert(1)>',
    'javascript:alert(1)',
    '{{7*7}}',
    # whole tags that fit the fields
    '<b>x</b>',
    '<svg/onload=alert()>',
    "'><u>x</u>",
]
WIDTHS = (8, 4, 8, 8, 8)

# A station's call with no message, then a call-sign report whose MY holds
# an FD and a whole message report behind it.
GOOD = 'N0GOOD'
FORGED = 'forged by N0ATK'
FORGED_FRAME = bytes([0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x01, 0x01]) + FORGED.ljust(20).encode() + bytes([0xFD])
CUT_REPORT = (bytes([0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0x00, 0x01]) + b'N0X' + bytes([0xFD]) +
              FORGED_FRAME + b'    ' + bytes([0xFD]))


def fields(payload):
    """The payload cut to each field's width, as the radio pads and the
    record trims it."""
    return [payload[:w].rstrip(' ') for w in WIDTHS]


def scenario():
    text = 'await 2\n'
    for p in PAYLOADS:
        f = fields(p)
        text += callsign(*f, mark='01') + message(p[:20]) + 'pause 100\n'
    text += callsign(GOOD, '', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G', mark='01')
    return text + 'hex ' + ' '.join('%02X' % b for b in CUT_REPORT) + '\n'


# Every element the page may hold, by tag, and where: anything else came
# from the air.
CENSUS_JS = r"""
const odd = [];
for (const e of document.querySelectorAll('*')) {
  const tag = e.tagName.toLowerCase();
  for (const a of e.attributes) {
    const v = a.value.trim().toLowerCase();
    if (a.name.startsWith('on') || v.startsWith('javascript:')) odd.push(tag + ' ' + a.name + '=' + a.value);
  }
  if (['img', 'iframe', 'object', 'embed', 'b', 'u', 'i', 'form', 'base', 'meta'].includes(tag) &&
      !(tag === 'meta' && e.parentElement === document.head)) odd.push(tag);
  if (tag === 'script' && !(e.getAttribute('src') === '/app.js' && e.parentElement === document.head)) odd.push('script');
  if (tag === 'a' && e.id !== 'csv') odd.push('a');
  if (e.namespaceURI === 'http://www.w3.org/2000/svg' && !e.closest('#chart')) odd.push('svg ' + tag);
}
return odd;
"""


def check_hostile_text(s):
    port = page.free_port()
    s.radio(scenario(), com=3)
    mon = s.monitor(['--device', s.path('dosdevices/com3'), '--web', '127.0.0.1:%d' % port])
    page.wait_serving(mon, port)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)

    # Arrived live, then again from the list on a fresh load.
    want = {}
    for p in PAYLOADS:
        my, suffix, ur, rpt1, rpt2 = fields(p)
        want[my] = {'call': my, 'suffix': suffix, 'ur': ur, 'rpt1': rpt1, 'rpt2': rpt2, 'message': p[:20],
                    'mark': 'RPT?', 'kind': 'individual call' if ur else ''}

    want[GOOD] = {'call': GOOD, 'suffix': '', 'ur': '', 'rpt1': 'N0RPT  B', 'rpt2': 'N0RPT  G',
                  'message': '', 'mark': 'RPT?', 'kind': 'CQ'}

    def as_sent(r):
        got = {x['call']: {k: x[k] for k in want[PAYLOADS[0][:8]]} for x in r if x['call'] in want}
        return got == want
    for load in ('live', 'reloaded'):
        page.wait_for(d, 'the forged message (%s)' % load,
                      lambda drv: any(r['message'] == FORGED for r in page.recent(drv)))
        page.wait_rows(d, 'every hostile row as text (%s)' % load, as_sent)
        rec = page.recent(d)
        assert sorted(r['message'] for r in rec) == sorted([p[:20] for p in PAYLOADS] + ['', FORGED]), rec
        assert [r['call'] for r in rec[:2]] == ['', GOOD], 'the forged message stands alone: %r' % rec[:2]
        busiest = d.execute_script("return [...document.querySelectorAll('#busiest .my')].map(e => e.textContent);")
        assert sorted(busiest) == sorted(want), busiest
        page.no_dialog(d)
        odd = d.execute_script(CENSUS_JS)
        assert odd == [], 'elements or attributes from the air: %r' % odd
        problems = page.console_problems(d)
        assert not problems, problems
        if load == 'live':
            page.screenshot(d, 'hostile-text.png')
            d.refresh()
            page.wait_live(d)
    # The CSV link stays the page's own.
    assert d.find_element('id', 'csv').get_attribute('href') == 'http://127.0.0.1:%d/api/heard.csv?bom=1' % port
    assert d.title.endswith('IC-9100 last heard'), d.title


if __name__ == '__main__':
    sys.exit(page.run([check_hostile_text]))
