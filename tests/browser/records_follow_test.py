"""A dashboard of record files (--heard FILE... --web): each file is a
station named after it, followed as tail -F follows it: lines appended
while it runs, a line written in two pieces, a rotation that renames the
file and creates a new one, one that copies and truncates it, and a file
that appears only after the start. Each line counts once."""

import datetime
import json
import os
import shutil
import subprocess
import sys

import page


def now():
    return datetime.datetime.now().astimezone().isoformat(timespec='milliseconds')


def line(my, text=None):
    e = {'time': now(), 'event': 'callsign', 'my': my, 'suffix': '', 'ur': 'CQCQCQ', 'rpt1': 'JP1YIU B',
         'rpt2': 'JP1YIU G', 'mark': None, 'ur_kind': 'cq', 'frame': 'FEFE' + my.encode().hex().upper()}
    out = json.dumps(e, ensure_ascii=False) + '\n'
    if text is not None:
        out += json.dumps({'time': now(), 'event': 'message', 'text': text, 'frame': 'FEFE'}, ensure_ascii=False) + '\n'
    return out


def append(path, text):
    with open(path, 'a', encoding='utf-8') as f:
        f.write(text)


def heard(port):
    return {x['call']: (x['times'], [h['station'] for h in x['heard_by']], x['message'])
            for x in page.api(port, '/api/heard')['stations']}


def wait_heard(port, what, predicate):
    return page.wait_until(what, lambda: (lambda h: h if predicate(h) else None)(heard(port)))


def check_followed_records(s):
    shack = s.path('shack.jsonl')
    later = s.path('later.jsonl')
    append(shack, line('JA1OLD', 'from the record'))
    port = page.free_port()
    dash = s.monitor(['--heard', shack, later, '--web', '127.0.0.1:%d' % port, '--watch', 'JA1N*'])
    page.wait_serving(dash, port)

    # What the record held: the station is the file's name.
    wait_heard(port, 'the record read', lambda h: h.get('JA1OLD') == (1, ['shack'], 'from the record'))
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)

    # Appended live, one line in two writes: on the page, once.
    text = line('JA1NEW', 'live')
    append(shack, text[:40])
    append(shack, text[40:])
    got = page.wait_rows(d, 'the appended line', lambda r: r and r[0]['call'] == 'JA1NEW' and r[0]['message'] == 'live')
    # The dashboard marks the stations of its --watch, as a monitor's page does.
    assert [r['call'] for r in got if r['watched']] == ['JA1NEW'], got

    # logrotate's default: renamed, a new file created. What the old file
    # got last is read too.
    append(shack, line('JA1ROT'))
    os.rename(shack, shack + '.1')
    append(shack, line('JA1CRE'))
    wait_heard(port, 'both sides of a rotation', lambda h: 'JA1ROT' in h and 'JA1CRE' in h)

    # copytruncate: copied, then cut back to nothing, then written again.
    shutil.copy(shack, shack + '.2')
    with open(shack, 'r+') as f:
        f.truncate(0)
    append(shack, line('JA1CUT'))
    wait_heard(port, 'the line after copytruncate', lambda h: 'JA1CUT' in h)

    # A record that appears after the start.
    append(later, line('JA2LAT'))
    h = wait_heard(port, 'the later file', lambda h: 'JA2LAT' in h)
    assert h['JA2LAT'][1] == ['later'], h
    assert all(times == 1 for times, _, _ in h.values()), h
    assert sorted(h) == ['JA1CRE', 'JA1CUT', 'JA1NEW', 'JA1OLD', 'JA1ROT', 'JA2LAT'], h
    stations = {m['station']: m['source'] for m in page.api(port, '/api/status')['stations']}
    assert stations == {'shack': 'record', 'later': 'record'}, stations
    assert not page.console_problems(d), page.console_problems(d)


def check_files_printed_as_before(s):
    """Without --web and without a broker, --heard is what it always was."""
    rec = s.path('night.jsonl')
    append(rec, line('JA1ONE', 'hello'))
    out = subprocess.run([page.ARGS.monitor, '--heard', rec, '--csv'], capture_output=True, timeout=30)
    assert out.returncode == 0, out
    assert out.stdout.decode().split('\r\n')[1].startswith('JA1ONE,,1,'), out.stdout


if __name__ == '__main__':
    sys.exit(page.run([check_followed_records, check_files_printed_as_before]))
