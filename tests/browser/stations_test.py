"""Many stations, one page: three monitors with radio-sims publishing to a
real Mosquitto, one dashboard (--heard mqtt://... --web) read by a real
headless Chromium. Who heard each row, the stations' states (a monitor
killed goes offline through its last will), the filter by station, a
broker restarted without anything shown twice, a QoS 1 redelivery counted
once, two brokers bridged as a club and a region would, and the list a
script asks for (--heard mqtt://... without --web)."""

import datetime
import json
import signal
import subprocess
import sys

import page
from page import callsign, message

PREFIX = 'club'
# Each station hears its own caller and the one station every receiver hears.
STATIONS = {
    'tokyo': ('JA1AAA', 'from Tokyo'),
    'osaka': ('JA3BBB', 'from Osaka'),
    'rptsite': ('JA2CCC', 'from the hill'),
}
EVERYONE = ('JA1ZZZ', 'heard by all')


def scenario(own):
    my, text = own
    return ('await 2\npause 200\n' + callsign(my, '', 'CQCQCQ', 'JP1YIU B', 'JP1YIU G') + message(text) +
            'pause 200\n' + callsign(EVERYONE[0], 'ID51', 'CQCQCQ', 'JP1YIU B', 'JP1YIU G') + message(EVERYONE[1]))


def start_stations(s, broker_port, names=STATIONS):
    monitors = {}
    for com, name in enumerate(names, start=11):
        s.radio(scenario(STATIONS[name]), com=com)
        monitors[name] = s.monitor(['--com', str(com), '--mqtt', 'mqtt://127.0.0.1:%d/%s' % (broker_port, PREFIX),
                                    '--station', name])
    return monitors


def dashboard(s, broker_port, options=()):
    port = page.free_port()
    mon = s.monitor(['--heard', 'mqtt://127.0.0.1:%d/%s' % (broker_port, PREFIX), '--web', '127.0.0.1:%d' % port]
                    + list(options))
    page.wait_serving(mon, port)
    return mon, port


STATIONS_JS = """
return [...document.querySelectorAll('#stations li')].map(li => ({
  station: li.querySelector('.name').textContent, state: li.dataset.state,
  shown: li.querySelector('.state').textContent,
}));
"""
HEARD_BY_JS = """
return Object.fromEntries([...document.querySelectorAll('#heard tbody tr')].map(tr =>
  [tr.querySelector('td.call .my').textContent,
   [...tr.querySelectorAll('td.heard_by .by .name')].map(n => n.textContent).sort()]));
"""


def states(d):
    return {x['station']: x['state'] for x in d.execute_script(STATIONS_JS)}


def heard_by(d):
    return d.execute_script(HEARD_BY_JS)


def wait_heard_by(d, want):
    page.wait_for(d, 'who heard each row: %r' % want, lambda drv: heard_by(drv) == want)


def all_heard():
    want = {call: [name] for name, (call, _) in STATIONS.items()}
    want[EVERYONE[0]] = sorted(STATIONS)
    return want


def publish(port, topic, payload, retain=False):
    argv = ['mosquitto_pub', '-h', '127.0.0.1', '-p', str(port), '-q', '1', '-t', topic, '-m', payload]
    subprocess.run(argv + (['-r'] if retain else []), check=True, timeout=20)


def event(my, time, frame):
    return json.dumps({'time': time, 'event': 'callsign', 'my': my, 'suffix': '', 'ur': 'CQCQCQ',
                       'rpt1': 'JP1YIU B', 'rpt2': 'JP1YIU G', 'mark': None, 'ur_kind': 'cq', 'frame': frame})


def retained(broker, name):
    """The station's retained snapshot, as a subscriber gets it first."""
    return subprocess.run(['mosquitto_sub', '-h', '127.0.0.1', '-p', str(broker), '-t', '%s/%s/heard' % (PREFIX, name),
                           '-C', '1', '-W', '5'], capture_output=True, timeout=20).stdout.decode()


def now():
    return datetime.datetime.now().astimezone().isoformat(timespec='milliseconds')


def recent_calls(port):
    return [e['my'] for e in page.api(port, '/api/recent')['events'] if e['event'] == 'callsign']


def check_three_stations(s):
    broker = page.free_port()
    s.broker(broker)
    dash, port = dashboard(s, broker)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    monitors = start_stations(s, broker)

    # Each row says who heard it; every station is online.
    wait_heard_by(d, all_heard())
    page.wait_for(d, 'three stations online', lambda drv: states(drv) == {n: 'online' for n in STATIONS})
    assert not d.execute_script("return document.getElementById('stations-section').hidden;")
    # A message comes after its call: the rows show it once it is there.
    def messages(drv):
        rows = {r['call']: r for r in page.rows(drv)}
        return rows.get('JA1ZZZ', {}).get('message') == EVERYONE[1] and rows.get('JA3BBB', {}).get('message') == 'from Osaka'
    page.wait_for(d, 'the messages with their calls', messages)
    # With rows, no word that nothing was heard.
    assert d.execute_script("return document.getElementById('heard-empty').hidden;")
    page.screenshot(d, 'stations.png')

    # The filter by station keeps the rows that station heard.
    d.execute_script("""
const s = document.getElementById('station-filter');
s.selectedIndex = [...s.options].findIndex(o => o.stationName === 'osaka');
s.dispatchEvent(new Event('change'));""")
    page.wait_rows(d, "osaka's rows only",
                   lambda r: sorted(x['call'] for x in r if not x['hidden']) == ['JA1ZZZ', 'JA3BBB'])
    recent = d.execute_script("return [...document.querySelectorAll('#recent li')].filter(li => !li.hidden)"
                              ".map(li => li.querySelector('.head .by').textContent);")
    assert recent and set(recent) == {'osaka'}, recent

    # A monitor killed outright: the broker's last will turns it offline.
    monitors['osaka'].p.send_signal(signal.SIGKILL)
    page.wait_for(d, 'osaka offline', lambda drv: states(drv).get('osaka') == 'offline')
    shown = {x['station']: x['shown'] for x in d.execute_script(STATIONS_JS)}
    assert shown['osaka'].startswith('offline since '), shown
    assert states(d)['tokyo'] == 'online'
    page.screenshot(d, 'stations-offline.png')
    assert not page.console_problems(d), page.console_problems(d)

    # A script asks the network who was heard: the retained snapshots.
    # Each monitor keeps its snapshot within a few seconds of its last
    # report; osaka's, killed, is the last it sent.
    for name, (call, _) in STATIONS.items():
        calls = [call] if name == 'osaka' else [call, EVERYONE[0]]
        page.wait_until('the snapshot of ' + name, lambda: all(c in retained(broker, name) for c in calls))
    out = subprocess.run([page.ARGS.monitor, '--heard', 'mqtt://127.0.0.1:%d/%s' % (broker, PREFIX), '--csv'],
                         capture_output=True, timeout=30)
    assert out.returncode == 0, out
    lines = out.stdout.decode().split('\r\n')
    assert lines[0] == 'call,suffix,times,first,last,ur,ur_kind,rpt1,message', lines
    calls = sorted(line.split(',')[0] for line in lines[1:] if line)
    assert calls == sorted(all_heard()), calls
    ja1zzz = next(line for line in lines if line.startswith('JA1ZZZ,'))
    assert ja1zzz.split(',')[2] == '1', ja1zzz  # one transmission, heard three times
    dash.stop()


def check_broker_restart(s):
    broker = page.free_port()
    b = s.broker(broker)
    dash, port = dashboard(s, broker)
    monitors = start_stations(s, broker, ['tokyo'])
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    wait_heard_by(d, {'JA1AAA': ['tokyo'], 'JA1ZZZ': ['tokyo']})

    # A QoS 1 redelivery is the same message again: counted once.
    dup = event('JA3DUP', now(), 'FEFE01')
    publish(broker, PREFIX + '/tokyo/events', dup)
    publish(broker, PREFIX + '/tokyo/events', dup)
    page.wait_rows(d, 'the redelivered event', lambda r: any(x['call'] == 'JA3DUP' for x in r))

    page.stop(b)
    s.brokers.remove(b)
    page.wait_for(d, 'the broker away', lambda drv: drv.execute_script(
        "return document.getElementById('broker').dataset.state;") == 'away')
    s.broker(broker)
    page.wait_for(d, 'the broker back', lambda drv: drv.execute_script(
        "return document.getElementById('broker').dataset.state;") == 'connected')
    page.wait_until('tokyo online again', lambda: any(
        m['station'] == 'tokyo' and m['state'] == 'online' for m in page.api(port, '/api/status')['stations']))
    # After the restart: what the monitor sends again (its status, its
    # snapshot) changes nothing, and a new event comes through once.
    publish(broker, PREFIX + '/tokyo/events', event('JA3NEW', now(), 'FEFE02'))
    page.wait_rows(d, 'the event after the restart', lambda r: r and r[0]['call'] == 'JA3NEW')
    calls = recent_calls(port)
    assert sorted(calls) == sorted(['JA1AAA', 'JA1ZZZ', 'JA3DUP', 'JA3NEW']), calls
    heard = {x['call']: x['times'] for x in page.api(port, '/api/heard')['stations']}
    assert heard == {'JA1AAA': 1, 'JA1ZZZ': 1, 'JA3DUP': 1, 'JA3NEW': 1}, heard
    assert [r['call'] for r in page.rows(d)].count('JA3DUP') == 1

    # A station's name comes from whoever may publish: text, never markup.
    hostile = '<img src=x onerror=alert(1)>'
    publish(broker, PREFIX + '/' + hostile + '/status', 'online', retain=True)
    page.wait_for(d, 'the hostile station shown as text', lambda drv: states(drv).get(hostile) == 'online')
    page.no_dialog(d)
    assert d.execute_script("return document.querySelectorAll('#stations img, #station-filter img').length;") == 0
    # Nor does a name or a message turn the text around or carry controls:
    # each such character is a dot.
    turned = 'evil\u202egnp.exe'
    publish(broker, PREFIX + '/' + turned + '/status', 'online', retain=True)
    page.wait_for(d, 'the turned name with a dot', lambda drv: states(drv).get('evil.gnp.exe') == 'online')
    publish(broker, PREFIX + '/' + turned + '/events', event('JA1\u202eRLO', now(), 'FEFE03'))
    publish(broker, PREFIX + '/' + turned + '/events',
            json.dumps({'time': now(), 'event': 'message', 'text': 'a\x1b[2J\u2066b\u2028', 'frame': 'FEFE04'}))
    page.wait_rows(d, 'the turned call and message with dots',
                   lambda r: any(x['call'] == 'JA1.RLO' and x['message'] == 'a.[2J.b.' for x in r))
    monitors['tokyo'].stop()
    dash.stop()


def check_bridged_brokers(s):
    region = page.free_port()
    club = page.free_port()
    s.broker(region)
    # The club's broker forwards everything under the prefix to the region's.
    s.broker(club, 'connection club-to-region\naddress 127.0.0.1:%d\ntopic %s/# out 1\n' % (region, PREFIX))
    monitors = start_stations(s, club)
    dash, port = dashboard(s, region)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    wait_heard_by(d, all_heard())
    page.wait_for(d, 'three stations online', lambda drv: states(drv) == {n: 'online' for n in STATIONS})
    monitors['tokyo'].p.send_signal(signal.SIGKILL)
    page.wait_for(d, 'tokyo offline', lambda drv: states(drv).get('tokyo') == 'offline')
    dash.stop()


if __name__ == '__main__':
    sys.exit(page.run([check_three_stations, check_broker_restart, check_bridged_brokers]))
