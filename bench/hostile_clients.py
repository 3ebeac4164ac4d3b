#!/usr/bin/python3
"""Hostile clients against a dashboard at its full 20,000 rows: figures, no verdict.

   hostile_clients.py MONITOR [--clients N] [--polls N]

Each of N clients (from its own loopback address) asks for /api/heard (its
first page) and never reads it, while one more client asks for /api/status
again and again; then the same with /api/heard.csv, the largest answer; then a client follows the live stream while
1 MiB of lines is appended at once to a followed record. Prints one
tab-separated line per figure: name, value, goal, note.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta


def local_stamp(t):
    offset = t.astimezone().strftime('%z')
    return t.strftime('%Y-%m-%dT%H:%M:%S.000') + offset[:3] + ':' + offset[3:]


def rss_kib(pid, field):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    return 0


def connect(port, source='127.0.0.1'):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(('127.0.0.1', port))
    return s


def ask(s, path):
    s.sendall(f'GET {path} HTTP/1.1\r\nHost: localhost\r\n\r\n'.encode())


def answer(s, timeout=5.0):
    """One whole answer on a kept-alive connection; None on a time-out."""
    s.settimeout(timeout)
    got = b''
    try:
        while b'\r\n\r\n' not in got:
            chunk = s.recv(65536)
            if not chunk:
                return None
            got += chunk
        head, body = got.split(b'\r\n\r\n', 1)
        length = 0
        for line in head.split(b'\r\n'):
            if line.lower().startswith(b'content-length:'):
                length = int(line.split(b':')[1])
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                return None
            body += chunk
        return head.split(b' ')[1]
    except socket.timeout:
        return None


def hold_and_poll(args, port, poll, pid, path, note):
    """N clients ask for path from their own addresses and never read it;
    /api/status is asked meanwhile. Prints the figures; the poll connection
    (a new one if the old was dropped) is returned."""
    with open(f'/proc/{pid}/clear_refs', 'w') as f:
        f.write('5')  # the peak from here on
    base = rss_kib(pid, 'VmRSS')
    heavy = []
    for i in range(args.clients):
        c = connect(port, f'127.0.0.{i + 2}')
        c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        ask(c, path)
        heavy.append(c)
    times, unanswered = [], 0
    for _ in range(args.polls):
        start = time.monotonic()
        ask(poll, '/api/status')
        status = answer(poll)
        if status != b'200':
            unanswered += 1
            poll.close()
            poll = connect(port)
            continue
        times.append((time.monotonic() - start) * 1000)
    times.sort()
    p99 = times[int(len(times) * 0.99) - 1] if times else float('nan')
    peak = rss_kib(pid, 'VmHWM')
    for c in heavy:
        c.close()
    print(f'hostile: /api/status p99, {args.clients} clients not reading {path}\t{p99:.1f} ms\t<= 100 ms\t'
          f'{len(times)} of {args.polls} answered; {note}')
    print(f'hostile: memory beside them ({path})\t{base // 1024} -> {peak // 1024} MiB\t(figure only)\t'
          'VmRSS before, VmHWM after')
    return poll


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('monitor')
    ap.add_argument('--clients', type=int, default=63)
    ap.add_argument('--polls', type=int, default=200)
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix='hostile-')
    now = datetime.now()
    records = []
    for r in range(10):
        path = os.path.join(folder, f'station{r}.json')
        with open(path, 'w') as f:
            for i in range(2000):
                t = local_stamp(now - timedelta(seconds=3600 - (r * 2000 + i) * 0.15))
                f.write(f'{{"time":"{t}","event":"callsign","my":"C{r}X{i:04d}","suffix":"","ur":"CQCQCQ",'
                        f'"rpt1":"N0RPT  B","rpt2":"N0RPT  G"}}\n')
        records.append(path)
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        port = s.getsockname()[1]
    err = open(os.path.join(folder, 'err'), 'w+')
    mon = subprocess.Popen([args.monitor, '--heard', *records, '--web', str(port)],
                           stdout=subprocess.DEVNULL, stderr=err)
    try:
        for _ in range(200):
            err.seek(0)
            if 'the last-heard page is at' in err.read():
                break
            time.sleep(0.05)
        poll = connect(port)
        ask(poll, '/api/heard?limit=1')
        answer(poll, 30)  # the records read
        size = 0
        with connect(port) as one:
            ask(one, '/api/heard')
            one.settimeout(30)
            data = b''
            while True:
                chunk = one.recv(1 << 20)
                if not chunk:
                    break
                data += chunk
                if data.endswith(b']}') or b'"next"' in data[-200:]:
                    break
            size = len(data)
        for path in ('/api/heard', '/api/heard.csv'):
            poll = hold_and_poll(args, port, poll, mon.pid, path,
                                 f'first page of /api/heard {size // 1024} KiB of 20,000 rows'
                                 if path == '/api/heard' else 'the whole list, one copy for every client')

        # 1 MiB appended at once to a followed record, a client reading the stream.
        live = connect(port, '127.0.0.200')
        ask(live, '/api/events')
        live.settimeout(5)
        live.recv(65536)
        stamp = local_stamp(datetime.now())
        lines = ''.join(f'{{"time":"{stamp}","event":"message","text":"burst {i:06d} ' + 'x' * 20 + '"}\n'
                        for i in range(16000))
        with open(records[0], 'a') as f:
            f.write(lines)
        got, end = 0, time.monotonic() + 20
        dropped = False
        live.settimeout(1)
        while time.monotonic() < end:
            try:
                chunk = live.recv(1 << 20)
            except socket.timeout:
                if got > (1 << 20):
                    break
                continue
            if not chunk:
                dropped = True
                break
            got += len(chunk)
        print(f'hostile: a reader of 1 MiB appended at once\t{"dropped" if dropped else "kept"}, {got // 1024} KiB\t'
              f'kept\t(the stream carries each line as a record and a row)')
    finally:
        mon.terminate()
        mon.wait()


if __name__ == '__main__':
    sys.exit(main())
