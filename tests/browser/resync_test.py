"""A page that keeps reading but is left behind is told to resync, not
dropped: the monitor is flooded by radio-sim while a real page reads it
through a slow link (a proxy that passes some 200 KB a second on to the
browser, a third of what the flood sends). The page's stream is never
dropped; it is told to resync, fetches the lists again each time, and
once the flood ends shows every row as the server has it."""

import sys
import time

import page

CALLS = ['N%dSLO' % i for i in range(50)]
RATE = 20000
# What the slow link passes on to the browser, in pieces.
PIECE = 20000
EVERY_S = 0.1

LOOK_JS = """
const heard = {};
for (const td of document.querySelectorAll('#heard tbody td.time')) heard[td.closest('tr').callsign] = td.stamp;
return { seen: window.streamSeen || null, heard };
"""


def flood():
    return page.flood(CALLS)


def check_a_page_left_behind_resyncs_and_shows_every_row(s):
    port = page.free_port()
    mon = s.monitor(['--device', s.path('dosdevices/com4'), '--web', '127.0.0.1:%d' % port])
    page.wait_serving(mon, port)
    link = page.Proxy(port, PIECE, EVERY_S)
    try:
        d = s.browser()
        d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': page.STREAM_HOOK})
        d.get('http://127.0.0.1:%d/' % link.port)
        page.wait_live(d)
        radio = s.radio(flood(), com=4, options=['--loop', '--rate', str(RATE)])

        def look():
            v = d.execute_script(LOOK_JS)
            assert v['seen']['made'] == 1 and v['seen']['opens'] == 1 and v['seen']['errors'] == 0, v['seen']
            return v
        # Left behind, told so, and served on.
        page.wait_until('the page told to resync twice', lambda: look()['seen']['resyncs'] >= 2, seconds=60)
        radio.stop()
        # The flood over, the page shows every row as the server has it.
        heard = {}

        def same():
            nonlocal heard
            heard = {r['call']: r['time'] for r in page.api(port, '/api/heard')['stations']}
            v = look()
            return set(heard) == set(CALLS) and v['heard'] == heard
        try:
            page.wait_until('the rows as the server has them', same, seconds=60)
        except AssertionError:
            v = look()
            raise AssertionError('the page shows %r, the server %r' % (
                {c: t for c, t in v['heard'].items() if heard.get(c) != t},
                {c: t for c, t in heard.items() if v['heard'].get(c) != t})) from None
        print('the page was told to resync %d times' % look()['seen']['resyncs'])
        page.screenshot(d, 'resync-page.png')
    finally:
        link.close()


if __name__ == '__main__':
    sys.exit(page.run([check_a_page_left_behind_resyncs_and_shows_every_row]))
