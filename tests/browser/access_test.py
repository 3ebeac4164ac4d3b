"""The page for someone who does not see it, or does not use a mouse: what
a screen reader is told (the line's and the page's states and a watched
station heard, politely, never the table on each transmission; the table's
caption; the language each switch is in; the chart's counts), the contrast
of every text and control edge as the browser paints them in a light and a
dark scheme, a row's highlight left still when motion is unwanted, and the
controls and folded panels reached with Tab, their focus drawn. The
monitor's page, and a dashboard where it has more (its stations, the
station filter)."""

import base64
import datetime
import re
import struct
import sys
import zlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import layout_test
import page
from page import callsign, message

# my, suffix, ur, rpt1, rpt2, mark byte, message: a CQ with RPT?, a
# watched station linking, a call with UR?, one through the gateway.
FIRST = [
    ('N1DEMO', '9100', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G', '01', 'CQ CQ'),
    ('JA1YKX', 'ID51', 'REF001CL', 'JA1RL  A', 'JA1RL  G', '00', 'ｺﾝﾊﾞﾝﾜ 東京'),
    ('N2TEST', '', 'N1DEMO', 'N0RPT  B', 'N0RPT  G', '02', 'de N2TEST'),
    ('JA3GWY', '', 'CQCQCQ', 'JP3YHH G', 'JR1WN  B', '00', 'via the net'),
]
COM = 5


def calls(*entries, text='await 2\npause 300\n'):
    for my, suffix, ur, rpt1, rpt2, mark, msg in entries:
        text += callsign(my, suffix, ur, rpt1, rpt2, mark) + message(msg) + 'pause 150\n'
    return text


def heard(*calls_):
    return lambda r: [x['call'] for x in r[:len(calls_)]] == list(reversed(calls_))


def monitor(s, via_proxy=False):
    """The monitor watching JA1*, no radio yet; the page open on it
    (through a proxy that can be cut, with via_proxy)."""
    port = page.free_port()
    mon = s.monitor(['--device', s.path('dosdevices/com%d' % COM), '--web', '127.0.0.1:%d' % port,
                     '--station', 'a11y-shack', '--watch', 'JA1*'])
    page.wait_serving(mon, port)
    proxy = page.Proxy(port) if via_proxy else None
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % (proxy.port if proxy else port))
    page.wait_live(d)
    page.wait_line(d, 'waiting')
    return d, port, proxy


def send(s, d, *entries):
    """A radio sending entries, on the page; the last one gone first, and
    seen gone, as the monitor finds a new line only once it lost the old."""
    if s.radios:
        s.radios[-1].stop()
        page.wait_line(d, 'lost')
    s.radio(calls(*entries), com=COM)
    page.wait_rows(d, 'the calls ' + ' '.join(e[0] for e in entries), heard(*[e[0] for e in entries]))


def media(d, **features):
    d.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': [
        {'name': 'prefers-' + k.replace('_', '-'), 'value': v} for k, v in features.items()]})


def ax_node(d, selector):
    """The accessibility tree's node of the element: role, name, ignored."""
    root = d.execute_cdp_cmd('DOM.getDocument', {'depth': 0})['root']['nodeId']
    node = d.execute_cdp_cmd('DOM.querySelector', {'nodeId': root, 'selector': selector})['nodeId']
    assert node, 'no ' + selector
    n = d.execute_cdp_cmd('Accessibility.getPartialAXTree', {'nodeId': node, 'fetchRelatives': False})['nodes'][0]
    return {'role': n.get('role', {}).get('value'), 'name': n.get('name', {}).get('value', ''),
            'ignored': n.get('ignored', False)}


def ax_lines(d, selector):
    """What a screen reader finds under the element: a line for each row (its
    cells' names together) and for each other named node, ignored ones left out."""
    root = d.execute_cdp_cmd('DOM.getDocument', {'depth': 0})['root']['nodeId']
    node = d.execute_cdp_cmd('DOM.querySelector', {'nodeId': root, 'selector': selector})['nodeId']
    backend = d.execute_cdp_cmd('DOM.describeNode', {'nodeId': node})['node']['backendNodeId']
    nodes = d.execute_cdp_cmd('Accessibility.getFullAXTree', {})['nodes']
    by_id = {n['nodeId']: n for n in nodes}
    top = next(n for n in nodes if n.get('backendDOMNodeId') == backend)

    def name(n):
        return '' if n.get('ignored') else n.get('name', {}).get('value', '')

    def below(n):
        for c in n.get('childIds', []):
            if c in by_id:
                yield by_id[c]
                yield from below(by_id[c])
    lines = []
    for n in [top] + list(below(top)):
        if n.get('ignored'):
            continue
        if n.get('role', {}).get('value') == 'row':
            lines.append(' '.join(name(c) for c in below(n) if name(c) and c.get('role', {}).get('value') != 'StaticText'))
        elif name(n) and n.get('role', {}).get('value') not in ('StaticText', 'InlineTextBox', 'cell', 'rowheader',
                                                                  'columnheader'):
            lines.append(name(n))
    return lines


# --- live regions, caption, the language switch, the chart -------------------

# Each element that announces its changes (aria-live, or a role that
# does), with how, and whether each of the named ones is inside one.
LIVE_JS = """
const live = (e) => { for (; e; e = e.parentElement) {
  const a = e.getAttribute('aria-live'), r = e.getAttribute('role');
  if (a) return a; if (r === 'status' || r === 'log') return 'polite'; if (r === 'alert') return 'assertive';
} return null; };
const regions = [...document.querySelectorAll('[aria-live], [role=status], [role=log], [role=alert]')];
return {
  of: Object.fromEntries(arguments[0].map((s) => [s, live(document.querySelector(s))])),
  said: regions.filter((e) => e.getAttribute('aria-live') !== 'off').map((e) => e.textContent),
  // those of a part in use (not the broker's without one) are rendered: a region display: none is never read
  shown: regions.filter((e) => !e.closest('[hidden]'))
    .every((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden'),
};
"""
TOLD = ['#line', '#conn']
UNTOLD = ['#heard', '#heard tbody tr', '#recent', '#recent li', '#last-report', '#busiest']
# Each change inside a live region from now on, by the region's text.
OBSERVE_JS = """
window.told = [];
const region = '[aria-live]:not([aria-live=off]), [role=status], [role=log], [role=alert]';
if (window.watching) watching.disconnect();
window.watching = new MutationObserver((changes) => { for (const c of changes) {
  const e = (c.target.nodeType === 1 ? c.target : c.target.parentElement).closest(region);
  if (e) told.push(e.textContent);
} });
watching.observe(document.body, { subtree: true, childList: true, characterData: true });
"""
# Calls of stations not watched, while the line stays ready.
QUIET = [('JH2AAA',) + FIRST[0][1:], ('JE3BBB',) + FIRST[2][1:]]


def check_live_regions(s):
    d, _, _ = monitor(s)
    s.radio(calls(*FIRST) + calls(*QUIET, text='pause 2500\n'), com=COM)
    page.wait_rows(d, 'the first calls', heard(*[e[0] for e in FIRST]))
    page.wait_line(d, 'ready')
    d.execute_script(OBSERVE_JS)
    page.wait_rows(d, 'the calls not watched', heard(*[e[0] for e in QUIET]))
    problems = []
    told = d.execute_script('return told;')
    if told:
        problems.append('calls not watched, the line ready all along, and a screen reader is told %r' % told)
    # Loaded again: what the page shows, and who tells what.
    d.refresh()
    page.wait_live(d)
    page.wait_rows(d, 'the rows again', heard(*[e[0] for e in QUIET]))
    regions = d.execute_script(LIVE_JS, TOLD + UNTOLD)
    for sel in TOLD:
        if regions['of'][sel] != 'polite':
            problems.append('%s is told as %r, not politely' % (sel, regions['of'][sel]))
    for sel in UNTOLD:
        if regions['of'][sel]:
            problems.append('%s is read out on each change (%s)' % (sel, regions['of'][sel]))
    if not regions['shown']:
        problems.append('a live region is not rendered, so nothing in it is read')
    if any('JA1YKX' in t for t in regions['said']):
        problems.append('a watched call the page loaded is announced: %r' % regions['said'])
    # A watched station heard while the page is open is said once, its
    # message after it not again; another is not said.
    for lang, watched, other, word in (('en', 'JA1NEW', 'JH2OTH', 'watched'), ('ja', 'JA1JPN', 'JE3ANY', 'ワッチ')):
        layout_test.language(d, lang)
        d.execute_script(OBSERVE_JS)
        send(s, d, (watched,) + FIRST[1][1:], (other,) + FIRST[0][1:])
        told = d.execute_script('return told;')
        about = [t for t in told if watched in t]
        if len(about) != 1 or word not in about[0].lower():
            problems.append('%s: watched %s heard, a screen reader is told %r' % (lang, watched, told))
        if any(other in t for t in told):
            problems.append('%s: %s, not watched, announced: %r' % (lang, other, told))
    assert not problems, '\n'.join(problems)


def bucket_starts(activity):
    """Each bucket's start, HH:MM on the monitor's clock."""
    clock = re.search(r'T(\d\d):(\d\d)', activity['end'])
    last = (int(clock.group(1)) * 60 + int(clock.group(2))) // 10 * 10
    n = len(activity['counts'])
    return ['%02d:%02d' % divmod((last - (n - 1 - i) * 10) % 1440, 60) for i in range(n)]


def check_names(s):
    d, port, _ = monitor(s)
    send(s, d, *FIRST)
    page.wait_for(d, 'the chart', lambda drv: drv.execute_script("return document.querySelectorAll('#chart rect').length;"))
    problems = []
    for lang, switch in (('en', ('日本語', 'ja')), ('ja', ('English', 'en'))):
        layout_test.language(d, lang)
        button = d.execute_script("const b = document.getElementById('lang'); return [b.textContent, b.lang];")
        if tuple(button) != switch:
            problems.append('%s: the switch %r has lang %r' % (lang, button[0], button[1]))
        caption = page.text_of(d, '#heard caption')
        table = ax_node(d, '#heard')
        if not caption or not caption.strip() or table['name'] != caption.strip():
            problems.append('%s: the table is named %r, its caption %r' % (lang, table['name'], caption))
        # Every bar's count, and when, reach a screen reader (not only a tooltip).
        activity = page.api(port, '/api/activity')
        lines = ax_lines(d, '#chart')
        for start, n in zip(bucket_starts(activity), activity['counts']):
            if n and not any(start in re.findall(r'\d\d:\d\d', line)
                             and str(n) in re.findall(r'(?<![\d:])\d+(?![\d:])', line) for line in lines):
                problems.append('%s: %d at %s not in what the chart tells: %r' % (lang, n, start, lines))
    assert not problems, '\n'.join(problems)


# --- contrast ---------------------------------------------------------------

# Each text (its own colour, or fill in the chart, and a pseudo-element's
# with content) and each control's edge, as painted: its colour over the
# backgrounds beneath it, each ancestor's opacity mixing its whole group
# with what is under it. WCAG's relative luminance and ratio; large text
# (24 px, or 18.66 px bold) needs 3:1, text 4.5:1, a control's edge 3:1
# against both sides of it.
CONTRAST_JS = r"""
const rgba = (c) => { const m = /rgba?\(([^)]*)\)/.exec(c || ''); if (!m) return null;
  const p = m[1].split(/[\s,\/]+/).filter(Boolean).map(parseFloat); return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1]; };
const over = (top, under) => [0, 1, 2].map((k) => top[k] * top[3] + under[k] * (1 - top[3])).concat(1);
const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
const ratio = (a, b) => { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
// [the colour top as seen, the background under it as seen], top painted on el's own background
function painted(el, top) {
  const chain = []; for (let e = el; e; e = e.parentElement) chain.unshift(e);
  const walk = (i, backdrop) => {
    const st = getComputedStyle(chain[i]);
    const inside = over(rgba(st.backgroundColor) || [0, 0, 0, 0], backdrop);
    const [fg, bg] = i === chain.length - 1 ? [over(top, inside), inside] : walk(i + 1, inside);
    const o = parseFloat(st.opacity);
    const mix = (c) => [0, 1, 2].map((k) => c[k] * o + backdrop[k] * (1 - o)).concat(1);
    return [mix(fg), mix(bg)];
  };
  return walk(0, [255, 255, 255, 1]);
}
const unseen = (e) => { if (!e.getClientRects().length || getComputedStyle(e).visibility !== 'visible') return true;
  for (let a = e; a; a = a.parentElement) {
    const r = a.getBoundingClientRect();
    if ((r.width <= 1 || r.height <= 1) && getComputedStyle(a).overflow !== 'visible') return true;
  } return false; };
const key = (e, extra) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '')
  + [...e.classList].filter((c) => c !== 'fresh' && c !== 'watched').map((c) => '.' + c).join('')
  + (e.dataset.state ? '[' + e.dataset.state + ']' : '') + (extra || '')
  + (e.closest('.fresh') ? ' (new row)' : e.closest('.watched') ? ' (watched)' : '');
const out = [];
for (const e of document.body.querySelectorAll('*')) {
  if (unseen(e)) continue;
  const st = getComputedStyle(e);
  const size = parseFloat(st.fontSize), large = size >= 24 || (size >= 18.66 && parseInt(st.fontWeight) >= 700);
  const text = [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
  const svg = e instanceof SVGElement;
  if (text || ['INPUT', 'SELECT', 'BUTTON'].includes(e.tagName)) {
    const [fg, bg] = painted(e, rgba(svg ? st.fill : st.color));
    out.push({ what: key(e), text: text.slice(0, 20), ratio: ratio(fg, bg), need: large && !svg ? 3 : 4.5 });
  }
  for (const pseudo of svg ? [] : ['::before', '::after']) {
    const p = getComputedStyle(e, pseudo);
    const content = p.content.includes('attr(') ? e.dataset.label || '' : p.content.replace(/^["']|["']$/g, '');
    if (p.content === 'none' || p.content === 'normal' || !content.trim() || p.display === 'none') continue;
    const [fg, bg] = painted(e, rgba(p.color));
    out.push({ what: key(e, pseudo), text: content.trim(), ratio: ratio(fg, bg), need: 4.5 });
  }
  if (['INPUT', 'SELECT', 'BUTTON'].includes(e.tagName) || e.id === 'csv') {
    const inside = painted(e, [0, 0, 0, 0])[1], outside = painted(e.parentElement, [0, 0, 0, 0])[1];
    const edge = parseFloat(st.borderTopWidth) > 0 && st.borderTopStyle !== 'none'
      ? painted(e, rgba(st.borderTopColor))[0] : inside;
    out.push({ what: key(e, ' edge'), text: '', ratio: Math.min(ratio(edge, outside), edge === inside ? 99 : ratio(edge, inside)),
      need: 3 });
  }
}
return out;
"""


def contrast(d, case, lowest):
    """The failures of what the page shows now, a line for each kind of
    text (its lowest); lowest keeps each kind's lowest ratio, by scheme."""
    worst = {}
    for m in d.execute_script(CONTRAST_JS):
        k = (case.split('-')[0], m['what'])
        lowest[k] = min(lowest.get(k, 99), m['ratio'])
        if m['ratio'] < m['need'] and m['ratio'] < worst.get(m['what'], m)['ratio'] + 1e-9:
            worst[m['what']] = m
    return ['%s: %s %r %.2f:1 (needs %g:1)' % (case, w, m['text'], m['ratio'], m['need']) for w, m in worst.items()]


def check_contrast(s):
    d, _, proxy = monitor(s, via_proxy=True)
    lowest, problems = {}, []

    def every_way(state):
        for scheme in ('light', 'dark'):
            media(d, color_scheme=scheme)
            for lang in ('en', 'ja'):
                layout_test.language(d, lang)
                problems.extend(contrast(d, '%s-%s-%s' % (scheme, state, lang), lowest))
            page.screenshot(d, 'access-%s-%s.png' % (state, scheme))
    every_way('waiting')
    send(s, d, *FIRST)
    page.wait_line(d, 'ready')
    every_way('ready')
    # A new row lit, held at the start of its highlight, a watched one too.
    layout_test.language(d, 'en')
    send(s, d, ('JA1NEW',) + FIRST[1][1:])
    page.wait_rows(d, 'the new row lit', lambda r: r[0]['fresh'])
    d.execute_script('for (const a of document.getAnimations()) { a.pause(); a.currentTime = 0; }')
    for scheme in ('light', 'dark'):
        media(d, color_scheme=scheme)
        problems.extend(contrast(d, '%s-new-row' % scheme, lowest))
    d.execute_script('for (const a of document.getAnimations()) a.finish();')
    s.radios[-1].stop()
    page.wait_line(d, 'lost')
    every_way('lost')
    proxy.cut()
    page.wait_for(d, 'the page reconnecting', lambda drv: drv.execute_script(
        "return document.getElementById('conn').dataset.state === 'reconnecting';"))
    every_way('reconnecting')
    proxy.close()
    # A dashboard: its stations, the station filter, who heard each row.
    port = layout_test.dashboard(s, datetime.datetime.now().astimezone())
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    page.wait_for(d, 'the stations', lambda drv: drv.execute_script(
        "return document.querySelectorAll('#stations li').length;"))
    every_way('dashboard')
    for scheme in ('light', 'dark'):
        print(scheme + ':', ', '.join('%s %.2f' % (what, r) for (sch, what), r in sorted(lowest.items(), key=lambda x: x[1])
                                      if sch == scheme and r < 7))
    assert not problems, '\n'.join(sorted(set(problems)))


# --- motion -------------------------------------------------------------------

MOVING_JS = """
const moving = document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName || 'an animation');
for (const e of document.querySelectorAll('*')) {
  const st = getComputedStyle(e);
  if (st.transitionDuration.split(',').some((t) => parseFloat(t) > 0)) moving.push('a transition on ' + e.tagName);
}
return moving;
"""


def check_reduced_motion(s):
    d, _, _ = monitor(s)
    send(s, d, *FIRST)
    # As a new row comes, it is lit for a moment...
    send(s, d, ('JA1NEW',) + FIRST[1][1:])
    page.wait_rows(d, 'the new row lit', lambda r: r[0]['fresh'])
    assert d.execute_script(MOVING_JS), 'a new row without its highlight: nothing for this check to see'
    # ...unless motion is unwanted.
    media(d, reduced_motion='reduce')
    for scheme in ('light', 'dark'):
        media(d, reduced_motion='reduce', color_scheme=scheme)
        send(s, d, ('JH2OTH',) + FIRST[0][1:])
        moving = d.execute_script(MOVING_JS)
        assert not moving, '%s, motion unwanted: %r' % (scheme, moving)


# --- the keyboard -----------------------------------------------------------

FOCUSED_JS = """
const e = document.activeElement;
if (!e || e === document.body) return null;
const r = e.getBoundingClientRect();
const section = e.closest('section');
return { what: e.tagName === 'SUMMARY' ? 'summary ' + section.id : e.id || e.tagName.toLowerCase() + ' in ' + (section ? section.id : '?'),
  clip: { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height }, scroll: [scrollX, scrollY],
  order: [...document.querySelectorAll('*')].indexOf(e) };
"""
PAD = 4  # CSS px around a control where its focus ring is looked for


def pixels(png):
    """A PNG screenshot's rows of pixels (8-bit RGB or RGBA), decoded."""
    pos, idat = 8, b''
    while pos < len(png):
        size, kind = struct.unpack('>I4s', png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b'IHDR':
            width, height, _, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
    bpp = {2: 3, 6: 4}[colour]
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a, b = (line[x - bpp] if x >= bpp else 0), prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            p = a + b - c
            line[x] = (line[x] + (0, a, b, (a + b) // 2,
                                  a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c)[f]) & 255
        rows.append([tuple(line[x:x + bpp]) for x in range(0, stride, bpp)])
        prev = line
    return rows


def shot(d, clip):
    box = {'x': clip['x'] - PAD, 'y': clip['y'] - PAD, 'width': clip['width'] + 2 * PAD,
           'height': clip['height'] + 2 * PAD, 'scale': 1}
    return pixels(base64.b64decode(d.execute_cdp_cmd('Page.captureScreenshot', {'format': 'png', 'clip': box})['data']))


def ring_drawn(before, after, width):
    """Whether the two shots of a control width CSS px wide differ on its
    edge: its border and the few pixels around it, not its inside (a
    text caret)."""
    h, w = len(before), len(before[0])
    edge = round((PAD + 2) * w / (width + 2 * PAD))
    return sum(1 for y in range(h) for x in range(w) if (x < edge or y < edge or x >= w - edge or y >= h - edge)
               and before[y][x] != after[y][x]) >= 8


def keyboard(d, want, case):
    """Tab from the top through the page: the stops want names come in
    order, every stop in the document's order, and each named one's
    focus drawn. The problems, each a line."""
    d.refresh()  # Tab from the top, wherever the last click was
    page.wait_live(d)
    page.wait_rows(d, 'the rows', lambda r: r)
    stops = []
    for _ in range(40):
        ActionChains(d).send_keys(Keys.TAB).perform()
        f = d.execute_script(FOCUSED_JS)
        if f is None or (stops and f['what'] == stops[0]['what']):
            break
        f['shot'] = shot(d, f['clip']) if f['what'] in want else None
        stops.append(f)
    d.execute_script('document.activeElement.blur();')
    names = [f['what'] for f in stops]
    problems = []
    if [n for n in names if n in want] != want:
        problems.append('%s: Tab reaches %r, wanted %r in that order' % (case, names, want))
    if [f['order'] for f in stops] != sorted(f['order'] for f in stops):
        problems.append('%s: Tab jumps about: %r' % (case, names))
    for f in stops:
        if f['shot'] is None:
            continue
        d.execute_script('window.scrollTo(arguments[0], arguments[1]);', *f['scroll'])
        if not ring_drawn(f['shot'], shot(d, f['clip']), f['clip']['width']):
            problems.append('%s: no focus drawn on %s' % (case, f['what']))
    return problems


def check_keyboard(s):
    d, _, _ = monitor(s)
    send(s, d, *FIRST)
    problems = []
    tools = ['filter', 'csv', 'lang']
    panels = ['summary recent-section', 'summary activity-section']
    for name, width, height, scale, phone in layout_test.SIZES[::2]:
        layout_test.view(d, (name, width, height, scale, phone))
        for scheme in ('light', 'dark'):
            media(d, color_scheme=scheme)
            problems += keyboard(d, tools + panels, 'monitor-%s-%s' % (name, scheme))
    port = layout_test.dashboard(s, datetime.datetime.now().astimezone())
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    page.wait_for(d, 'the stations', lambda drv: drv.execute_script(
        "return document.querySelectorAll('#stations li').length;"))
    for lang in ('en', 'ja'):
        layout_test.language(d, lang)
        problems += keyboard(d, ['filter', 'station-filter', 'csv', 'lang', 'summary stations-section'] + panels,
                             'dashboard-phone-' + lang)
    assert not problems, '\n'.join(problems)


if __name__ == '__main__':
    sys.exit(page.run([check_live_regions, check_names, check_contrast, check_reduced_motion, check_keyboard]))
