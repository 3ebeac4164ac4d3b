"""How long a report takes from the serial line to the page: from the write
of a call-sign report on the line to its row in the browser's DOM. Prints
p50, p99 and the worst; asserts nothing about them.

It plays the radio itself, on a pseudo-terminal of its own (answering the
setup frames with OK as radio-sim does), to know when each report went: the
same way the monitor's own benchmark times a frame."""

import os
import pty
import statistics
import sys
import threading
import time
import tty

import page

REPORTS = int(os.environ.get('LATENCY_REPORTS', '100'))

OBSERVE_JS = """
window.seen = {};
new MutationObserver(list => {
  const t = performance.timeOrigin + performance.now();
  for (const m of list) for (const n of m.addedNodes) {
    const my = n.querySelector && n.querySelector('td.call .my');
    if (my && !(my.textContent in window.seen)) window.seen[my.textContent] = t;
  }
}).observe(document.querySelector('#heard tbody'), {childList: true});
"""


def callsign_frame(my):
    field = lambda text, width: text.encode('ascii').ljust(width, b' ')
    return (bytes([0xFE, 0xFE, 0xE0, 0x7C, 0x20, 0x00, 0x01, 0x00, 0x00]) + field(my, 8) + field('', 4) +
            field('CQCQCQ', 8) + field('N0RPT  B', 8) + field('N0RPT  G', 8) + b'\xFD')


class Radio:
    """Answers each frame for the radio with OK, as the radio does."""

    def __init__(self, link):
        self.line, self.held = pty.openpty()
        tty.setraw(self.held)
        # held open here too: a line whose far side nobody holds reads as
        # an error until the monitor opens it
        os.symlink(os.ttyname(self.held), link)
        self.answered = 0
        threading.Thread(target=self._answer, daemon=True).start()

    def _answer(self):
        got = b''
        try:
            while True:
                got += os.read(self.line, 4096)
                while b'\xFD' in got:
                    frame, got = got.split(b'\xFD', 1)
                    if frame.startswith(b'\xFE\xFE\x7C\xE0'):
                        os.write(self.line, b'\xFE\xFE\xE0\x7C\xFB\xFD')
                        self.answered += 1
        except OSError:
            pass

    def send(self, data):
        t = time.time()
        os.write(self.line, data)
        return t


def measure(s):
    port = page.free_port()
    link = s.path('dosdevices/com9')
    radio = Radio(link)
    mon = s.monitor(['--device', link, '--web', '127.0.0.1:%d' % port])
    page.wait_serving(mon, port)
    page.wait_until('the setup frames answered', lambda: radio.answered >= 2)
    d = s.browser()
    d.get('http://127.0.0.1:%d/' % port)
    page.wait_live(d)
    page.wait_line(d, 'ready')
    d.execute_script(OBSERVE_JS)
    ms = []
    for i in range(REPORTS):
        my = 'LAT%05d' % i
        sent = radio.send(callsign_frame(my))
        shown = page.wait_for(d, my + ' on the page', lambda drv: drv.execute_script('return window.seen[arguments[0]];', my))
        ms.append(shown - sent * 1000)
    ms.sort()
    p50 = statistics.median(ms)
    p99 = ms[min(len(ms) - 1, int(round(0.99 * len(ms))) - 1)]
    print('latency, call-sign report written on the line to its row in the DOM, %d reports: '
          'p50 %.1f ms, p99 %.1f ms, worst %.1f ms, best %.1f ms' % (len(ms), p50, p99, ms[-1], ms[0]))
    os.close(radio.line)
    os.close(radio.held)


if __name__ == '__main__':
    sys.exit(page.run([measure]))
