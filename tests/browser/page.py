"""The real monitor with --web, fed by radio-sim, read by a real headless
Chromium: what the browser tests share.

Each script is run as
    /usr/bin/python3 SCRIPT --monitor BUILD/ic9100-monitor --radio-sim BUILD/radio-sim --shots DIR
and ends with status 0 when every check held. Everything it starts (radio-sim,
the monitor, Chromium) is ended however the script ends.
"""

import argparse
import contextlib
import ctypes
import fcntl
import json
import os
import pty
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 20  # seconds a condition may take before the check fails

ARGS = None


def parse_args():
    global ARGS
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, '..', '..', 'build')
    p = argparse.ArgumentParser()
    p.add_argument('--monitor', default=os.environ.get('IC9100_MONITOR', os.path.join(build, 'ic9100-monitor')))
    p.add_argument('--radio-sim', default=os.path.join(build, 'radio-sim'))
    p.add_argument('--shots', default=os.path.join(build, 'browser-shots'))
    p.add_argument('--chromium', default='/usr/bin/chromium')
    p.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    # The Windows .exe beside the native monitor, under Wine, in a prefix
    # made for it (scripts/wine-prefix.sh), where radio-sim's lines go too.
    p.add_argument('--windows-monitor')
    p.add_argument('--wine-prefix')
    ARGS = p.parse_args()
    os.makedirs(ARGS.shots, exist_ok=True)
    return ARGS


def quoted(text):
    """A scenario string: the radio's bytes (Shift-JIS for text) in double quotes."""
    raw = text.encode('cp932') if isinstance(text, str) else text
    out = '"'
    for b in raw:
        if b in (0x22, 0x5C) or b < 0x20 or b > 0x7E:
            out += '\\x%02X' % b
        else:
            out += chr(b)
    return out + '"'


def callsign(my, suffix, ur, rpt1, rpt2, mark='00'):
    return 'callsign %s %s %s %s %s %s\n' % (mark, quoted(my), quoted(suffix), quoted(ur), quoted(rpt1), quoted(rpt2))


def message(text):
    return 'message %s\n' % quoted(text)



def flood(calls):
    """radio-sim's scenario for a flood: each call and a message of its own,
    played in a loop at the rate the test asks."""
    text = 'await 2\n'
    for i, call in enumerate(calls):
        text += callsign(call, '9100', 'CQCQCQ', 'N0RPT  B', 'N0RPT  G') + message('flood %d' % i)
    return text

def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_until(what, condition, seconds=WAIT):
    """Polls a condition of something outside the browser (a process, a file)."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.02)


class Session:
    """A private Wine prefix (the COM links), and whatever was started in it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='ic9100-browser-')
        self.prefix = ARGS.wine_prefix or self.dir
        os.makedirs(os.path.join(self.prefix, 'dosdevices'), exist_ok=True)
        self.radios, self.monitors, self.browsers, self.brokers = [], [], [], []
        self.count = 0

    def close(self):
        for b in self.browsers:
            with contextlib.suppress(Exception):
                b.quit()
        for m in self.monitors:
            m.stop()
        for r in self.radios:
            r.stop()
        for b in self.brokers:
            stop(b)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    # --- radio-sim -------------------------------------------------------

    def radio(self, scenario, com=None, options=()):
        self.count += 1
        file = self.path('scenario-%d' % self.count)
        with open(file, 'w', encoding='ascii') as f:
            f.write(scenario)
        argv = [ARGS.radio_sim, '--prefix', self.prefix, '--no-echo']
        if com:
            argv += ['--com', str(com)]
        r = Radio(argv + list(options) + [file])
        self.radios.append(r)
        return r

    # --- Mosquitto ------------------------------------------------------------

    def broker(self, port, more=''):
        """A Mosquitto of its own on 127.0.0.1:port, once it accepts; more
        is further lines of its configuration (a bridge)."""
        conf = self.path('mosquitto-%d.conf' % port)
        with open(conf, 'w') as f:
            # as root it would drop to a user that cannot read this folder
            f.write('user root\nlistener %d 127.0.0.1\nallow_anonymous true\n' % port + more)
        program = next((p for p in ('/usr/sbin/mosquitto', '/usr/bin/mosquitto') if os.path.exists(p)), 'mosquitto')
        with open(self.path('mosquitto.log'), 'ab') as log:
            b = subprocess.Popen([program, '-c', conf], stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                                 preexec_fn=ends_with_us)
        self.brokers.append(b)

        def accepts():
            if b.poll() is not None:
                raise AssertionError('mosquitto ended: ' + open(self.path('mosquitto.log')).read())
            with contextlib.suppress(OSError), socket.create_connection(('127.0.0.1', port), timeout=1):
                return True
            return False
        wait_until('mosquitto on port %d' % port, accepts)
        return b

    # --- the monitor --------------------------------------------------------

    def monitor(self, args, windows=False):
        """The monitor with args; with windows, the .exe under Wine."""
        self.count += 1
        program = ['wine', ARGS.windows_monitor] if windows else [ARGS.monitor]
        m = Monitor(program + list(args), self.prefix, self.path('monitor-%d' % self.count))
        self.monitors.append(m)
        return m

    # --- Chromium ------------------------------------------------------------

    def browser(self, languages='en-US,en', phone=False, clock_ahead_ms=None, zone=None):
        """Chromium; with clock_ahead_ms its pages run on a clock of their
        own (CLOCK_JS), that far ahead of this machine's, which
        shiftClock moves on; with zone, in that time zone (a viewer
        abroad)."""
        o = webdriver.ChromeOptions()
        o.binary_location = ARGS.chromium
        for a in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--window-size=1280,900', '--lang=' + languages.split(',')[0]):
            o.add_argument(a)
        o.add_argument('--user-data-dir=' + tempfile.mkdtemp(prefix='profile-', dir=self.dir))
        o.add_experimental_option('prefs', {'intl.accept_languages': languages})
        o.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        o.set_capability('unhandledPromptBehavior', 'ignore')
        d = webdriver.Chrome(service=Service(ARGS.chromedriver), options=o)
        self.browsers.append(d)
        if clock_ahead_ms is not None:
            d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': CLOCK_JS % clock_ahead_ms})
        if zone:
            d.execute_cdp_cmd('Emulation.setTimezoneOverride', {'timezoneId': zone})
        if phone:
            d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                              {'width': 390, 'height': 844, 'deviceScaleFactor': 2, 'mobile': True})
            d.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True})
        return d


# A page's clock that a test moves instead of waiting for the wall clock:
# Date (Date.now() and new Date()) runs ahead of the machine's by an
# amount the test sets, and shiftClock(ms) moves it on and runs the page's
# interval timers at once, as that much time passing would. A phone whose
# clock differs from the monitor's is the same clock set ahead.
CLOCK_JS = """
(() => {
  const RealDate = Date, realNow = RealDate.now.bind(RealDate), timers = [];
  let ahead = %d;
  class PageDate extends RealDate {
    constructor(...a) { if (a.length) super(...a); else super(realNow() + ahead); }
    static now() { return realNow() + ahead; }
  }
  window.Date = PageDate;
  const every = window.setInterval.bind(window);
  window.setInterval = (f, ms, ...rest) => {
    if (typeof f === 'function') timers.push(() => f(...rest));
    return every(f, ms, ...rest);
  };
  window.shiftClock = (ms) => { ahead += ms; for (const t of timers) t(); };
})();
"""


def age_page_clock(d, time, age_ms):
    """Moves the page's clock (a browser made with clock_ahead_ms) on until
    the report of time (the record's form) is age_ms old by it."""
    d.execute_script('shiftClock(arguments[1] - (Date.now() - Date.parse(arguments[0])));', time, age_ms)


LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def ends_with_us():
    """In the child before exec: it gets SIGTERM when this script ends in any
    way (a time-out's SIGKILL included), so that no monitor is left holding
    a line or a port for the next test."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        process.wait(10)


class Radio:
    def __init__(self, argv):
        self.log = b''
        self.p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  preexec_fn=ends_with_us)
        self.com = None
        while b'type ' not in self.log:
            chunk = self.p.stdout.read1(4096)
            if not chunk:
                raise AssertionError('radio-sim did not start: ' + self.log.decode(errors='replace'))
            self.log += chunk
        for line in self.log.decode().splitlines():
            if 'is on COM' in line:
                self.com = int(line.split('is on COM')[1].split()[0])
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        with contextlib.suppress(Exception):
            while chunk := self.p.stdout.read1(4096):
                self.log += chunk

    def stop(self):
        stop(self.p)


class Monitor:
    """The monitor as an operator runs it: its console a pseudo-terminal,
    reports and notices going to files."""

    def __init__(self, argv, prefix, base):
        self.out_path, self.err_path = base + '.out', base + '.err'
        console, terminal = pty.openpty()
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, b'\x19\x00\x50\x00\x00\x00\x00\x00')  # 80 x 25
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all', LANG='C.UTF-8')
        env.pop('LC_ALL', None)
        with open(self.out_path, 'wb') as out, open(self.err_path, 'wb') as err:
            self.p = subprocess.Popen(
                argv, stdin=terminal, stdout=out, stderr=err, env=env,
                start_new_session=True, preexec_fn=lambda: (ends_with_us(), fcntl.ioctl(0, termios.TIOCSCTTY, 0)))
        os.close(terminal)
        self.console = console
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        with contextlib.suppress(OSError):
            while os.read(self.console, 4096):
                pass

    def err(self):
        with open(self.err_path, 'rb') as f:
            return f.read().decode('utf-8', errors='replace')

    def out(self):
        with open(self.out_path, 'rb') as f:
            return f.read()

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        with contextlib.suppress(OSError):
            os.close(self.console)
        self.console = -1


class Proxy:
    """A stretch of network between the browser and the monitor that can be
    cut: every connection through it dropped, new ones closed at once,
    until it is mended. With piece and every_s, a slow one: what the
    monitor sends comes on piece bytes every every_s seconds."""

    def __init__(self, target, piece=65536, every_s=0):
        self.target, self.up, self.open = target, True, []
        self.piece, self.every_s = piece, every_s
        self.lock = threading.Lock()
        self.listener = socket.create_server(('127.0.0.1', 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        with contextlib.suppress(OSError):
            while True:
                near, _ = self.listener.accept()
                if not self.up:
                    near.close()
                    continue
                far = socket.create_connection(('127.0.0.1', self.target))
                with self.lock:
                    self.open += [near, far]
                threading.Thread(target=self._pump, args=(near, far), daemon=True).start()
                threading.Thread(target=self._pump, args=(far, near, self.piece, self.every_s), daemon=True).start()

    @staticmethod
    def _pump(src, dst, piece=65536, every_s=0):
        with contextlib.suppress(OSError):
            while data := src.recv(piece):
                dst.sendall(data)
                if every_s:
                    time.sleep(every_s)
        with contextlib.suppress(OSError):
            dst.shutdown(socket.SHUT_WR)

    def cut(self):
        self.up = False
        with self.lock:
            for c in self.open:
                with contextlib.suppress(OSError):
                    c.shutdown(socket.SHUT_RDWR)
                c.close()
            self.open = []

    def mend(self):
        self.up = True

    def close(self):
        self.cut()
        self.listener.close()


# Every EventSource a page makes, with what befalls it: opened, failed (a
# dropped stream fails before it reconnects), its rows taken and the
# resyncs it was told. Put before the page's own scripts, so that the
# page's stream is one of them.
STREAM_HOOK = """
(() => {
  const Real = window.EventSource;
  const seen = window.streamSeen = { made: 0, opens: 0, errors: 0, rows: 0, resyncs: 0 };
  window.EventSource = class extends Real {
    constructor(...args) {
      super(...args);
      seen.made += 1;
      this.addEventListener('open', () => { seen.opens += 1; });
      this.addEventListener('error', () => { seen.errors += 1; });
      this.addEventListener('row', () => { seen.rows += 1; });
      this.addEventListener('resync', () => { seen.resyncs += 1; });
    }
  };
})();
"""


def serving(port):
    """True once the monitor's page answers."""
    try:
        with urllib.request.urlopen('http://127.0.0.1:%d/api/status' % port, timeout=2) as r:
            return r.status == 200
    except OSError:
        return False


def wait_serving(monitor, port):
    def up():
        if monitor.p.poll() is not None:
            raise AssertionError('the monitor ended: ' + monitor.err())
        return serving(port)
    wait_until('the page on port %d' % port, up)


def api(port, path):
    with urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, path), timeout=5) as r:
        return json.loads(r.read().decode('utf-8'))


# --- what the page shows, read through the DOM ----------------------------------

ROWS_JS = """
return [...document.querySelectorAll('#heard tbody tr')].map(tr => ({
  call: tr.querySelector('td.call .my').textContent,
  suffix: (tr.querySelector('td.call .suffix') || {textContent: ''}).textContent,
  via: (tr.querySelector('td.call .via') || {textContent: ''}).textContent,
  ur: (tr.querySelector('td.ur .urtext') || {textContent: ''}).textContent,
  kind: tr.querySelector('td.ur .kind').textContent,
  rpt1: tr.querySelector('td.rpt1').textContent,
  rpt2: tr.querySelector('td.rpt2').textContent,
  mark: tr.querySelector('td.mark').textContent,
  message: tr.querySelector('td.message').textContent,
  today: tr.querySelector('td.today').textContent,
  clock: tr.querySelector('td.time .clock').textContent,
  day: (tr.querySelector('td.time .clock .day') || {textContent: ''}).textContent,
  title: tr.querySelector('td.time .clock').title,
  by: [...tr.querySelectorAll('td.heard_by .by .clock')].map(c => c.textContent),
  ago: tr.querySelector('td.time .ago').textContent,
  watched: tr.classList.contains('watched'),
  fresh: tr.classList.contains('fresh'),
  hidden: tr.hidden,
}));
"""

RECENT_JS = """
return [...document.querySelectorAll('#recent li')].map(li => ({
  call: (li.querySelector('.csline .my') || {textContent: ''}).textContent,
  line: (li.querySelector('.csline') || {textContent: ''}).textContent,
  message: li.querySelector('.msg').textContent,
}));
"""


def rows(d):
    return d.execute_script(ROWS_JS)


def recent(d):
    return d.execute_script(RECENT_JS)


def text_of(d, selector):
    return d.execute_script('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', selector)


def wait_for(d, what, condition, seconds=WAIT):
    """Waits in the browser for a condition on the page; the message says what."""
    last = [None]

    def check(driver):
        last[0] = condition(driver)
        return last[0]
    try:
        return WebDriverWait(d, seconds, poll_frequency=0.02).until(check)
    except TimeoutException:
        raise AssertionError('timed out waiting for %s; the page shows %r' % (what, rows(d))) from None


def wait_rows(d, what, predicate, seconds=WAIT):
    return wait_for(d, what, lambda drv: (lambda r: r if predicate(r) else None)(rows(drv)), seconds)


def line_state(d):
    return d.execute_script("return document.getElementById('line').dataset.state;")


def wait_line(d, state):
    wait_for(d, 'the line ' + state, lambda drv: line_state(drv) == state)


def wait_live(d):
    wait_for(d, 'the page live', lambda drv: drv.execute_script("return document.body.dataset.live === 'yes';"))


def no_dialog(d):
    try:
        alert = d.switch_to.alert
        text = alert.text
        alert.dismiss()
        raise AssertionError('a dialog opened: %r' % text)
    except NoAlertPresentException:
        pass


def screenshot(d, name):
    path = os.path.join(ARGS.shots, name)
    d.save_screenshot(path)
    print('screenshot:', path)
    return path


def console_problems(d):
    """What the browser's console said went wrong: refused scripts, errors."""
    return [e['message'] for e in d.get_log('browser') if e['level'] in ('SEVERE', 'WARNING')]


def run(checks):
    """Runs the checks in order, each given a fresh Session; prints each
    result and returns the script's status."""
    parse_args()
    failed = 0
    for check in checks:
        s = Session()
        try:
            check(s)
            print('ok  ', check.__name__)
        except Exception:
            failed += 1
            print('FAIL', check.__name__)
            traceback.print_exc()
            for m in s.monitors:
                print('--- monitor stderr:\n' + m.err())
                print('--- monitor stdout:\n' + m.out().decode('utf-8', errors='replace'))
            for d in s.browsers:
                with contextlib.suppress(Exception):
                    screenshot(d, 'failed-%s.png' % check.__name__)
        finally:
            s.close()
    print('%d of %d checks failed' % (failed, len(checks)) if failed else 'all %d checks passed' % len(checks))
    return 1 if failed else 0
