"""A Linux station and a Windows station on one page: the native monitor and
the .exe under Wine, each with a radio-sim, publishing to a real Mosquitto;
the dashboard is the .exe too, read by a real headless Chromium. The same
transmission heard by both reaches the broker as the same bytes but for its
time and the line's name. Run as the other page scripts, with --windows-monitor BUILD-WIN/ic9100-monitor.exe
--wine-prefix PREFIX (a prefix made by scripts/wine-prefix.sh)."""

import json
import re
import subprocess
import sys

import page
from stations_test import EVERYONE, PREFIX, STATIONS, heard_by, scenario, states


def check_linux_and_windows_on_one_page(s):
    broker = page.free_port()
    s.broker(broker)
    # Every event either station sends, as the broker hands it on.
    sub = subprocess.Popen(['mosquitto_sub', '-h', '127.0.0.1', '-p', str(broker), '-v', '-t', PREFIX + '/+/events'],
                           stdout=open(s.path('events'), 'wb'), stderr=subprocess.DEVNULL)
    try:
        port = page.free_port()
        dash = s.monitor(['--heard', 'mqtt://127.0.0.1:%d/%s' % (broker, PREFIX), '--web', '127.0.0.1:%d' % port],
                         windows=True)
        page.wait_serving(dash, port)
        d = s.browser()
        d.get('http://127.0.0.1:%d/' % port)
        page.wait_live(d)
        for com, (name, windows) in enumerate([('tokyo', False), ('osaka', True)], start=11):
            s.radio(scenario(STATIONS[name]), com=com)
            s.monitor(['--com', str(com), '--mqtt', 'mqtt://127.0.0.1:%d/%s' % (broker, PREFIX), '--station', name],
                      windows=windows)
        want = {STATIONS['tokyo'][0]: ['tokyo'], STATIONS['osaka'][0]: ['osaka'], EVERYONE[0]: ['osaka', 'tokyo']}
        page.wait_for(d, 'who heard each row: %r' % want, lambda drv: heard_by(drv) == want)
        page.wait_for(d, 'both stations online', lambda drv: states(drv) == {'tokyo': 'online', 'osaka': 'online'})
        page.screenshot(d, 'linux-and-windows-stations.png')
        assert not page.console_problems(d), page.console_problems(d)
    finally:
        sub.terminate()
        sub.wait()

    # The one transmission both heard: the same object from both builds,
    # but for the time each heard it and the name of each one's line.
    heard = {}
    for line in open(s.path('events'), 'rb').read().decode().splitlines():
        topic, payload = line.split(' ', 1)
        if EVERYONE[0] in payload or EVERYONE[1] in payload:
            kind = json.loads(payload)['event']
            # Each station's own: when it heard it, and its line's name.
            own = re.sub(r'^\{"time":"[^"]*",', '{', payload)
            heard.setdefault(kind, {})[topic.split('/')[1]] = re.sub(r',"device":"(\\.|[^"\\])*"\}$', '}', own)
    for kind in ('callsign', 'message'):
        assert heard[kind]['tokyo'] == heard[kind]['osaka'], heard[kind]


if __name__ == '__main__':
    sys.exit(page.run([check_linux_and_windows_on_one_page]))
