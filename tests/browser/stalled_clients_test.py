"""Clients that never read are let go, and a page that reads is served in
their place and kept: 64 live streams that take nothing, from eight
addresses, hold every slot; a client from another address is served all
the same (one of them makes room). While radio-sim floods the monitor the
flood fills what they leave unread, the monitor drops them long before
their stall time, and a real page comes in and follows the flood without
once being dropped."""

import fcntl
import os
import socket
import struct
import sys
import termios
import time

import page

# The server's limits (web_limits): 64 clients, 8 from one address, and a
# client with bytes unread that reads none for 60 s is let go.
CLIENTS = 64
PER_PEER = 8
STALL_S = 60
# The stalled clients are let go for what they leave unread, which the
# flood fills in a second or two; this is well short of the stall time,
# so that the stall timer alone would not pass.
UNREAD_DEADLINE_S = STALL_S - 15

# Fifty stations in a loop at 20,000 bytes a second, some ten times the
# radio's line: about 600 KB a second of stream to each page, which fills
# a stalled client's unread bound in half a second. The server's own test
# floods at five times that (a few MB a second), which a socket that only
# counts takes on a busy machine; a page also lays out every row, and at
# that rate its renderer had no time to spare (a look into the page took
# a second and more), so a loaded machine could leave it rightly behind.
# At this rate a look takes a fifth of a second.
CALLS = ['N%dFLD' % i for i in range(50)]
RATE = 20000
# How many rows the page is to take from its stream once it shows every
# station (one for a call, one for its message): some twenty seconds of
# the flood, however long a loaded machine takes to send them; in stages
# of some twenty rounds of the loop.
ROWS = 10000
STAGES = 5

LOOK_JS = """
const heard = {};
for (const td of document.querySelectorAll('#heard tbody td.time')) {
  heard[td.closest('tr').callsign] = Date.parse(td.stamp);
}
const top = document.querySelector('#heard tbody tr');
return { seen: window.streamSeen || null, conn: document.getElementById('conn').dataset.state,
         line: document.getElementById('line').dataset.state,
         top: top ? [top.callsign, top.querySelector('td.time').stamp] : null, heard };
"""


def flood():
    return page.flood(CALLS)


def stalled_stream(address, port):
    """A live stream from address that reads nothing: its small receive
    buffer is full at once, and all the rest waits in the monitor."""
    c = socket.socket()
    c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
    c.bind((address, 0))
    c.connect(('127.0.0.1', port))
    c.sendall(b'GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
    return c


def waiting_bytes(c):
    """What has come to c and is not read, seen without reading it."""
    return struct.unpack('i', fcntl.ioctl(c.fileno(), termios.FIONREAD, b'\0\0\0\0'))[0]


def tcp_name(address, port):
    """An IPv4 end as /proc/net/tcp writes it."""
    return '%08X:%04X' % (struct.unpack('=I', socket.inet_aton(address))[0], port)


def monitor_peers(pid):
    """The far ends of the connections the monitor holds open."""
    inodes = set()
    fds = '/proc/%d/fd' % pid
    for fd in os.listdir(fds):
        try:
            link = os.readlink(os.path.join(fds, fd))
        except OSError:
            continue
        if link.startswith('socket:['):
            inodes.add(link[8:-1])
    with open('/proc/%d/net/tcp' % pid) as f:
        return {fields[2] for fields in (line.split() for line in f.readlines()[1:]) if fields[9] in inodes}


def read_to_end(c, seconds=page.WAIT):
    """What was left for c, once the monitor has let it go: a megabyte or
    so, which comes faster through a larger window."""
    c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    c.settimeout(seconds)
    got = b''
    try:
        while chunk := c.recv(65536):
            got += chunk
    except socket.timeout:
        raise AssertionError('a stalled stream still served: no end after %d bytes' % len(got)) from None
    return got


def check_stalled_clients_make_room_for_a_page(s):
    port = page.free_port()
    mon = s.monitor(['--device', s.path('dosdevices/com4'), '--web', '127.0.0.1:%d' % port])
    page.wait_serving(mon, port)

    # Every slot taken by a stream that reads nothing, from eight
    # addresses, as many from each as one address may hold.
    stalled = [stalled_stream('127.0.0.%d' % (2 + i // PER_PEER), port) for i in range(CLIENTS)]
    try:
        page.wait_until('every stalled stream answered', lambda: all(waiting_bytes(c) > 0 for c in stalled))
        ends = {tcp_name(*c.getsockname()) for c in stalled}
        assert ends <= monitor_peers(mon.p.pid)
        # Quiet, they are kept: what they have not read is in their own
        # buffers, and none can be told from a reader. Another address is
        # served all the same: one of those holding the most makes room.
        page.api(port, '/api/status')
        page.wait_until('one stalled stream let go for the newcomer',
                        lambda: len(ends - monitor_peers(mon.p.pid)) == 1)

        d = s.browser()
        d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': page.STREAM_HOOK})
        s.radio(flood(), com=4, options=['--loop', '--rate', str(RATE)])
        flooded = time.monotonic()

        # The page comes while they may still hold the slots: until enough
        # are let go it is told so (503), and asks again.
        refused = []

        def served():
            d.get('http://127.0.0.1:%d/' % port)
            # the page's own script ran and opened its stream
            if d.execute_script('return (window.streamSeen || {made: 0}).made;') > 0:
                return True
            refused.append(d.execute_script('return document.body.textContent;'))
            return False
        try:
            page.wait_until('the page served', served, seconds=UNREAD_DEADLINE_S - (time.monotonic() - flooded))
        except AssertionError:
            held = len(ends & monitor_peers(mon.p.pid))
            raise AssertionError('the page was refused %d times over %.0f s, last with %r; the monitor still holds '
                                 '%d of the stalled streams' % (len(refused), time.monotonic() - flooded,
                                                                refused[-1:], held)) from None
        page.wait_live(d)
        print('the page was served %.1f s into the flood, after %d refusals' % (time.monotonic() - flooded,
                                                                                len(refused)))

        # Each stalled stream let go by the monitor, for what it left
        # unread: before the stall time could have.
        page.wait_until('every stalled stream let go',
                        lambda: not ends & monitor_peers(mon.p.pid),
                        seconds=max(1, UNREAD_DEADLINE_S - (time.monotonic() - flooded)))

        # The page follows the flood: every station heard again and again,
        # its stream never dropped, its status live throughout.
        def look():
            v = d.execute_script(LOOK_JS)
            assert (v['seen']['made'], v['seen']['opens'], v['seen']['errors']) == (1, 1, 0), v['seen']
            assert v['conn'] == 'live', v['conn']
            return v
        v = page.wait_until('every station on the page',
                            lambda: (lambda v: v if set(v['heard']) == set(CALLS) else None)(look()))
        # In stages: in each, every station's row comes to the table
        # again, so that rows keep coming, not once at the end.
        rows = v['seen']['rows']
        for stage in range(1, STAGES + 1):
            before, goal = v, rows + stage * ROWS // STAGES

            def taken(goal=goal):
                v = look()
                return v if v['seen']['rows'] >= goal else None
            v = page.wait_until('%d rows on the page' % goal, taken, seconds=60)
            late = [c for c in CALLS if not v['heard'].get(c, 0) > before['heard'][c]]
            assert not late, 'not placed again on the page: %s' % late
        assert v['line'] == 'ready', v['line']
        print('the page took %d rows' % v['seen']['rows'])
        page.screenshot(d, 'stalled-clients-page.png')

        # Let go, each stalled stream ends: read now, what was left for it
        # comes, and then the end.
        for c in stalled:
            got = read_to_end(c)
            assert got.startswith(b'HTTP/1.1 200 OK\r\n') and b'text/event-stream' in got, got[:200]
    finally:
        for c in stalled:
            c.close()


if __name__ == '__main__':
    sys.exit(page.run([check_stalled_clients_make_room_for_a_page]))
