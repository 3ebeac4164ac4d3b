// The last-heard page. Everything the radio sent is someone else's text:
// it reaches the document through textContent only, never as markup, and
// never as an attribute value.
'use strict';

const WORDS = {
  en: {
    title: 'last heard', line: 'line', broker: 'broker', last_report: 'last report', page: 'page',
    filter: 'call-sign prefix', csv: 'CSV', heard: 'Last heard', recent: 'Recent transmissions',
    activity: 'Activity, last 24 hours', busiest: 'Busiest stations', nothing: 'Nothing heard yet.',
    time: 'time', call: 'call', ur: 'UR', rpt1: 'RPT1', rpt2: 'RPT2', mark: 'mark',
    message: 'message', today: 'today', switch_to: '日本語',
    waiting: 'waiting for the port', setup: 'setting up', ready: 'ready', lost: 'lost',
    lost_since: (t) => `lost since ${t}`, away_since: (t) => `away since ${t}`,
    connected: 'connected', away: 'away', live: 'live', reconnecting: 'reconnecting',
    none: '—', just_now: 'just now', min_ago: (n) => `${n} min ago`, h_ago: (n) => `${n} h ago`,
    d_ago: (n) => `${n} d ago`,
    kind: { cq: 'CQ', link: (t) => `link to ${t}`, unlink: 'unlink', echo: 'echo', info: 'info',
      repeater: (t) => `to repeater ${t}`, station: 'a station' },
    times: (n) => `${n}×`, chart: (n, h) => `${n} transmissions, per 10 minutes at most ${h}`,
    hours_ago: (n) => `−${n} h`, now: 'now',
    stations: 'Stations', heard_by: 'heard by', all_stations: 'every station', online: 'online',
    offline: 'offline', offline_since: (t) => `offline since ${t}`, record: 'record file',
    unknown: 'state not known', calls: (n) => `${n} calls`,
  },
  ja: {
    title: 'ラストハード', line: '回線', broker: 'ブローカー', last_report: '最終受信', page: 'ページ',
    filter: '絞り込み', csv: 'CSV', heard: 'ラストハード', recent: '最近の受信',
    activity: '24時間の受信数', busiest: 'よく聞こえた局', nothing: 'まだ何も受信していません。',
    time: '時刻', call: 'コールサイン', ur: 'UR', rpt1: 'RPT1', rpt2: 'RPT2', mark: 'マーク',
    message: 'メッセージ', today: '今日', switch_to: 'English',
    waiting: 'ポート待ち', setup: '設定中', ready: '受信中', lost: '回線断',
    lost_since: (t) => `${t}から回線断`, away_since: (t) => `${t}から切断`,
    connected: '接続中', away: '切断', live: 'ライブ', reconnecting: '再接続中',
    none: '—', just_now: 'たった今', min_ago: (n) => `${n}分前`, h_ago: (n) => `${n}時間前`,
    d_ago: (n) => `${n}日前`,
    kind: { cq: 'CQ', link: (t) => `${t}へリンク`, unlink: 'リンク解除', echo: 'エコー', info: '情報',
      repeater: (t) => `${t}エリアへ`, station: '局宛' },
    times: (n) => `${n}回`, chart: (n, h) => `受信 ${n} 回、10分ごとの最大 ${h} 回`,
    hours_ago: (n) => `${n}時間前`, now: '今',
    stations: '受信局', heard_by: '受信した局', all_stations: 'すべての局', online: 'オンライン',
    offline: 'オフライン', offline_since: (t) => `${t}からオフライン`, record: '記録ファイル',
    unknown: '状態不明', calls: (n) => `${n}局`,
  },
};

const RECENT_MAX = 100;
const MESSAGE_WINDOW_MS = 60000;   // a message belongs to the call before it for this long
const BUCKETS = 144;
const BUCKET_MS = 600000;
const LATER_MS = 200;      // how long a burst's repeated work waits to be done once

const state = {
  lang: 'en',
  status: null,
  skew: 0,                 // the monitor's clock minus ours
  stations: [],            // newest first, as /api/heard
  recent: [],              // transmissions, oldest first: {call: event|null, msg: event|null}
  activity: null,          // {end: ms, counts: [...], busiest: [{call, times}]}
  lastCall: null,          // {station, tx, at}: where the next message belongs
  lastCalls: {},           // a dashboard's: the same, for each receiving station
  rowOf: new Map(),        // a dashboard's: each call's row in the table
  loading: false,
  queued: [],
  live: false,
};

const $ = (id) => document.getElementById(id);
const w = () => WORDS[state.lang];

// Controls, and the marks that turn text around (an override shows
// "exe.png" as "gnp.exe"): each a dot, as the heard list shows them.
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/g;
const plain = (text) => String(text).replace(HIDDEN, '.');

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = plain(text);
  return e;
}

// --- language ---------------------------------------------------------------

function chooseLanguage() {
  let saved = null;
  try { saved = localStorage.getItem('lang'); } catch (e) { /* storage off */ }
  if (saved === 'ja' || saved === 'en') return saved;
  for (const l of navigator.languages || [navigator.language || 'en']) {
    const base = String(l).toLowerCase().slice(0, 2);
    if (base === 'ja' || base === 'en') return base;
  }
  return 'en';
}

function applyLanguage() {
  document.documentElement.lang = state.lang;
  for (const node of document.querySelectorAll('[data-t]')) {
    const t = w()[node.dataset.t];
    if (typeof t === 'string') node.textContent = t;
  }
  $('lang').textContent = w().switch_to;
  renderAll();
}

// --- time -------------------------------------------------------------------

const ms = (time) => (time ? Date.parse(time) : NaN);
const clockOf = (time) => (time ? time.slice(11, 19) : '');   // the monitor's local time
const dayOf = (time) => (time ? time.slice(0, 10) : '');
const monitorNow = () => Date.now() + state.skew;

function ago(time) {
  const t = ms(time);
  if (Number.isNaN(t)) return '';
  const min = Math.floor((monitorNow() - t) / 60000);
  if (min < 1) return w().just_now;
  if (min < 60) return w().min_ago(min);
  if (min < 48 * 60) return w().h_ago(Math.floor(min / 60));
  return w().d_ago(Math.floor(min / 1440));
}

function stamp(time) {
  if (!time) return w().none;
  return monitorNow() - ms(time) > 86400000 ? time.slice(0, 16).replace('T', ' ') : clockOf(time);
}

// --- what UR asks for -------------------------------------------------------

function urKind(ur, kind) {
  const k = w().kind;
  const text = ur || '';
  switch (kind) {
    case 'cq': return k.cq;
    case 'link': return k.link(text.slice(0, -1).replace(/ +$/, ''));
    case 'unlink': return k.unlink;
    case 'echo': return k.echo;
    case 'info': return k.info;
    case 'repeater': return k.repeater(text);
    default: return k.station;
  }
}

// --- the status bar -----------------------------------------------------------

function renderStatus() {
  const s = state.status;
  $('station').textContent = s ? plain(s.station) : '';
  document.title = (s && s.station ? s.station + ' · ' : '') + 'IC-9100 ' + w().title;
  $('version').textContent = s && s.version ? 'ic9100-monitor ' + s.version : '';
  $('line-item').hidden = dashboard();
  const line = $('line');
  const ls = s && s.line ? s.line.state : null;
  line.dataset.state = ls || 'unknown';
  line.textContent = !ls ? w().none
    : ls === 'lost' && s.line.since ? w().lost_since(stamp(s.line.since)) : (w()[ls] || ls);
  line.title = ls && s.line.port ? s.line.port : '';
  const b = s ? s.broker : null;
  $('broker-item').hidden = !b;
  if (b) {
    $('broker').dataset.state = b.state;
    $('broker').textContent = b.state === 'away' && b.since ? w().away_since(stamp(b.since)) : (w()[b.state] || b.state);
    $('broker').title = b.url || '';
  }
  const last = s ? s.last_report : null;
  $('last-report').textContent = last ? `${stamp(last)} (${ago(last)})` : w().none;
  $('conn').dataset.state = state.live ? 'live' : 'reconnecting';
  $('conn').textContent = state.live ? w().live : w().reconnecting;
}

// --- a dashboard: the stations that hear ----------------------------------------

function dashboard() {
  return !!(state.status && state.status.dashboard);
}

function stationItem(m) {
  const li = el('li', 'station');
  const st = m.state || (m.source === 'record' ? 'record' : 'unknown');
  li.dataset.state = ['online', 'offline', 'record'].includes(st) ? st : 'unknown';
  li.stationName = m.station;
  li.appendChild(el('span', 'name', m.station)).title = m.station;
  li.appendChild(el('span', 'state', st === 'offline' && m.since ? w().offline_since(stamp(m.since)) : w()[st] || w().unknown));
  const last = m.last_report;
  li.appendChild(el('span', 'last', last ? `${w().last_report} ${stamp(last)} (${ago(last)})` : w().none));
  li.appendChild(el('span', 'calls muted', w().calls(m.calls || 0)));
  return li;
}

function renderStations() {
  const on = dashboard();
  $('stations-section').hidden = !on;
  $('station-filter-item').hidden = !on;
  document.body.classList.toggle('dashboard', on);
  if (!on) return;
  const list = Array.isArray(state.status.stations) ? state.status.stations : [];
  $('stations').replaceChildren(...list.map(stationItem));
  // the filter's choices: every station, then each by name
  const select = $('station-filter');
  const chosen = filterStation();
  const names = list.map((m) => m.station);
  const have = [...select.options].slice(1).map((o) => o.stationName);
  if (names.join('\n') !== have.join('\n')) {
    while (select.options.length > 1) select.remove(1);
    for (const name of names) {
      const o = el('option', null, name);
      o.stationName = name;
      select.appendChild(o);
    }
    select.selectedIndex = Math.max(0, names.indexOf(chosen) + 1);
  }
}

// One station changed: its own entry alone, unless it is a new one.
function onStation(m) {
  if (!state.status || !m || typeof m.station !== 'string') return;
  const list = Array.isArray(state.status.stations) ? state.status.stations : (state.status.stations = []);
  const i = list.findIndex((x) => x.station === m.station);
  if (m.last_report && !(ms(m.last_report) < ms(state.status.last_report))) state.status.last_report = m.last_report;
  const old = i >= 0 ? [...$('stations').children].find((li) => li.stationName === m.station) : null;
  if (old) {
    list[i] = m;
    old.replaceWith(stationItem(m));
  } else {
    if (i >= 0) list[i] = m; else { list.push(m); list.sort((a, b) => (a.station < b.station ? -1 : 1)); }
    renderStations();
  }
  later(renderStatus);
}

// Work a burst of events asks for again and again, done once for the burst.
const pending = new Set();
function later(render) {
  if (pending.has(render)) return;
  pending.add(render);
  setTimeout(() => { pending.delete(render); render(); }, LATER_MS);
}

// A row as the dashboard merged it: in its place by time, newest first.
// A busy network changes rows many times a second: they are put in place
// together, a few times a second, so that a long table is laid out once
// for the lot rather than once for each.
const rowsDue = new Map();
function onRow(st) {
  if (!st || typeof st.call !== 'string') return;
  rowsDue.set(st.call, st);
  later(placeRows);
}

function placeRows() {
  const body = $('heard').tBodies[0];
  for (const st of rowsDue.values()) {
    const old = state.stations.findIndex((x) => x.call === st.call);
    if (old >= 0) state.stations.splice(old, 1);
    let at = state.stations.findIndex((x) => !(ms(x.time) > ms(st.time)));
    if (at < 0) at = state.stations.length;
    state.stations.splice(at, 0, st);
    const prev = state.rowOf.get(st.call);
    if (prev) prev.remove();
    const tr = stationRow(st);
    state.rowOf.set(st.call, tr);
    body.insertBefore(tr, body.rows[at] || null);
    if (at === 0) {
      tr.classList.add('fresh');
      tr.addEventListener('animationend', () => tr.classList.remove('fresh'), { once: true });
    }
  }
  rowsDue.clear();
  $('heard-empty').hidden = state.stations.length > 0;
}

// --- last heard ---------------------------------------------------------------

function filterPrefix() {
  return $('filter').value.trim().toUpperCase();
}

function filterStation() {
  const select = $('station-filter');
  const o = select.options[select.selectedIndex];
  return o && o.stationName !== undefined ? o.stationName : null;
}

function shown(call, stations) {
  const p = filterPrefix();
  const only = dashboard() ? filterStation() : null;
  if (only !== null && !(stations || []).includes(only)) return false;
  return !p || String(call || '').toUpperCase().startsWith(p);
}

const heardBy = (st) => (Array.isArray(st.heard_by) ? st.heard_by.map((h) => h.station) : []);

function cell(row, cls, text) {
  const td = el('td', cls, text);
  td.dataset.label = w()[cls] || '';
  row.appendChild(td);
  return td;
}

function stationRow(st) {
  const tr = el('tr');
  tr.callsign = st.call;   // a property, not an attribute: text from the air stays out of the markup
  tr.stations = heardBy(st);
  if (st.watched) tr.classList.add('watched');
  if (!shown(st.call, tr.stations)) tr.hidden = true;
  const t = cell(tr, 'time');
  t.appendChild(el('span', 'clock', stamp(st.time)));
  t.appendChild(el('span', 'ago', ago(st.time)));
  t.stamp = st.time || '';
  const c = cell(tr, 'call');
  c.appendChild(el('span', 'my', st.call));
  if (st.suffix) c.appendChild(el('span', 'suffix', st.suffix));
  const u = cell(tr, 'ur');
  u.appendChild(el('span', 'urtext', st.ur));
  u.appendChild(el('span', 'kind kind-' + kindClass(st.ur_kind), urKind(st.ur, st.ur_kind)));
  cell(tr, 'rpt1', st.rpt1);
  cell(tr, 'rpt2', st.rpt2);
  const m = cell(tr, 'mark', st.mark || '');
  if (st.mark) m.classList.add('flagged');
  cell(tr, 'message', st.message);
  cell(tr, 'today', st.today);
  const by = cell(tr, 'heard_by');
  for (const h of Array.isArray(st.heard_by) ? st.heard_by : []) {
    const item = el('span', 'by');
    item.appendChild(el('span', 'name', h.station)).title = h.station;
    item.appendChild(el('span', 'clock', stamp(h.time)));
    by.appendChild(item);
  }
  return tr;
}

function kindClass(kind) {
  return ['cq', 'link', 'unlink', 'echo', 'info', 'repeater'].includes(kind) ? kind : 'station';
}

function renderHeard() {
  const body = $('heard').tBodies[0];
  body.replaceChildren(...state.stations.map(stationRow));
  state.rowOf = new Map([...body.rows].map((tr) => [tr.callsign, tr]));
  $('heard-empty').hidden = state.stations.length > 0;
}

function putStationOnTop(st, fresh) {
  const body = $('heard').tBodies[0];
  const old = [...body.rows].find((r) => r.callsign === st.call);
  const tr = stationRow(st);
  if (old) old.remove();
  body.prepend(tr);
  $('heard-empty').hidden = true;
  if (fresh) {
    tr.classList.add('fresh');
    tr.addEventListener('animationend', () => tr.classList.remove('fresh'), { once: true });
  }
}

// --- recent -------------------------------------------------------------------

function recentItem(tx) {
  const li = el('li');
  const call = tx.call ? tx.call.my : null;
  li.callsign = call || '';
  const first = tx.call || tx.msg;
  li.stations = typeof first.station === 'string' ? [first.station] : [];
  if (!shown(call, li.stations)) li.hidden = true;
  if (tx.call && tx.call.watched) li.classList.add('watched');
  const head = el('div', 'head');
  head.appendChild(el('span', 'clock', stamp(first.time)));
  if (li.stations.length) head.appendChild(el('span', 'by', li.stations[0])).title = li.stations[0];
  if (tx.call) {
    const e = tx.call;
    const line = el('span', 'csline');
    line.appendChild(el('span', 'my', e.my));
    if (e.suffix) line.appendChild(el('span', 'suffix', e.suffix));
    line.appendChild(el('span', 'urtext', e.ur));
    line.appendChild(el('span', 'rpt1', e.rpt1));
    line.appendChild(el('span', 'rpt2', e.rpt2));
    if (e.mark) line.appendChild(el('span', 'mark flagged', e.mark));
    head.appendChild(line);
  }
  li.appendChild(head);
  li.appendChild(el('div', 'msg', tx.msg ? tx.msg.text : ''));
  return li;
}

function renderRecent() {
  // newest first on the page, as the radio's receive history
  $('recent').replaceChildren(...state.recent.slice().reverse().map(recentItem));
}

// --- activity -----------------------------------------------------------------

const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
}

function renderActivity() {
  const a = state.activity;
  const chart = $('chart');
  if (!a) { chart.replaceChildren(); $('busiest').replaceChildren(); return; }
  const W = 288, H = 72, barW = W / BUCKETS;
  const top = Math.max(1, ...a.counts);
  const root = svg('svg', { viewBox: `0 0 ${W} ${H + 12}`, role: 'img', class: 'bars' });
  const label = svg('title', {});
  label.textContent = w().chart(a.counts.reduce((x, y) => x + y, 0), top);
  root.appendChild(label);
  root.appendChild(svg('line', { x1: 0, y1: H, x2: W, y2: H, class: 'axis' }));
  a.counts.forEach((n, i) => {
    if (!n) return;
    const h = Math.max(2, Math.round((n / top) * (H - 4)));
    const bar = svg('rect', { x: (i * barW).toFixed(2), y: H - h, width: (barW * 0.8).toFixed(2), height: h, class: 'bar' });
    const tip = document.createElementNS(SVG, 'title');
    tip.textContent = String(n);
    bar.appendChild(tip);
    root.appendChild(bar);
  });
  for (let hours = 24; hours >= 0; hours -= 6) {
    const x = W - (hours * 6) * barW;
    const t = svg('text', { x: Math.min(W - 2, Math.max(2, x)), y: H + 10, class: 'tick',
      'text-anchor': hours === 24 ? 'start' : hours === 0 ? 'end' : 'middle' });
    t.textContent = hours ? w().hours_ago(hours) : w().now;
    root.appendChild(t);
  }
  chart.replaceChildren(root);
  $('busiest').replaceChildren(...a.busiest.map((b) => {
    const li = el('li');
    li.appendChild(el('span', 'my', b.call));
    li.appendChild(el('span', 'times', w().times(b.times)));
    return li;
  }));
}

function countActivity(e) {
  const a = state.activity;
  if (!a) return;
  const t = ms(e.time);
  if (Number.isNaN(t)) return;
  // buckets end where the monitor said; move the window on when time has
  const end = Math.floor(a.end / BUCKET_MS);
  const at = Math.floor(t / BUCKET_MS);
  if (at > end) {
    const shift = Math.min(BUCKETS, at - end);
    a.counts = a.counts.slice(shift).concat(new Array(shift).fill(0));
    a.end = t;
  }
  const i = BUCKETS - 1 - (Math.floor(a.end / BUCKET_MS) - at);
  if (i >= 0 && i < BUCKETS) a.counts[i] += 1;
  const b = a.busiest.find((x) => x.call === e.my);
  if (b) b.times += 1; else a.busiest.push({ call: e.my, times: 1 });
  a.busiest.sort((x, y) => y.times - x.times);
  a.busiest = a.busiest.slice(0, 10);
}

// --- events -------------------------------------------------------------------

function onCallsign(e) {
  let st = state.stations.find((s) => s.call === e.my);
  if (st) state.stations.splice(state.stations.indexOf(st), 1);
  const sameDay = st && dayOf(st.time) === dayOf(e.time);
  st = {
    call: e.my, suffix: e.suffix, ur: e.ur, ur_kind: e.ur_kind, rpt1: e.rpt1, rpt2: e.rpt2,
    mark: e.mark || null, message: '', time: e.time,
    first: st ? st.first : e.time.slice(0, 19).replace('T', ' '),
    last: e.time.slice(0, 19).replace('T', ' '),
    times: (st ? st.times : 0) + 1, today: (sameDay ? st.today : 0) + 1,
    watched: e.watched === true,
  };
  state.stations.unshift(st);
  const tx = { call: e, msg: null };
  state.recent.push(tx);
  if (state.recent.length > RECENT_MAX) state.recent.shift();
  state.lastCall = { station: st, tx, at: ms(e.time) };
  if (state.status) state.status.last_report = e.time;
  countActivity(e);
  putStationOnTop(st, true);
  const list = $('recent');
  list.prepend(recentItem(tx));
  while (list.children.length > RECENT_MAX) list.lastChild.remove();
  renderActivity();
  renderStatus();
}

function onMessage(e) {
  const last = state.lastCall;
  if (state.status) state.status.last_report = e.time;
  if (last && !last.tx.msg && ms(e.time) - last.at <= MESSAGE_WINDOW_MS) {
    last.tx.msg = e;
    last.station.message = e.text;
    if (state.stations[0] === last.station) {
      const row = $('heard').tBodies[0].rows[0];
      if (row) row.querySelector('td.message').textContent = plain(e.text);
    } else {
      renderHeard();
    }
  } else {
    state.recent.push({ call: null, msg: e });
    if (state.recent.length > RECENT_MAX) state.recent.shift();
  }
  renderRecent();
  renderStatus();
}

// A frame cut short on the line: what follows it may be the cut report's
// own bytes, so no message after it belongs to the call before it.
const CUT_FRAME = 'cut_frame';

const LINE_EVENTS = { ready: 'ready', line_lost: 'lost', line_wait: 'waiting' };

// A dashboard's record: the recent list and the activity; the rows come
// merged, as their own events.
function onStationRecord(e) {
  const list = $('recent');
  const add = (tx) => {
    state.recent.push(tx);
    if (state.recent.length > RECENT_MAX) state.recent.shift();
    tx.li = recentItem(tx);
    list.prepend(tx.li);
    while (list.children.length > RECENT_MAX) list.lastChild.remove();
  };
  if (e.event === 'callsign') {
    const tx = { call: e, msg: null };
    add(tx);
    state.lastCalls[e.station] = { tx, at: ms(e.time) };
    countActivity(e);
    later(renderActivity);
  } else if (e.event === 'message') {
    const last = state.lastCalls[e.station];
    if (last && !last.tx.msg && ms(e.time) - last.at <= MESSAGE_WINDOW_MS) {
      last.tx.msg = e;
      if (last.tx.li) last.tx.li.querySelector('.msg').textContent = plain(e.text);
    } else {
      add({ call: null, msg: e });
    }
  } else if (e.event === CUT_FRAME) {
    delete state.lastCalls[e.station];
  }
}

function onRecord(e) {
  if (!e || typeof e !== 'object') return;
  if (dashboard() && typeof e.station === 'string') onStationRecord(e);
  else if (e.event === 'callsign') onCallsign(e);
  else if (e.event === 'message') onMessage(e);
  else if (e.event === CUT_FRAME) state.lastCall = null;
  else if (LINE_EVENTS[e.event] && state.status && state.status.line) {
    state.status.line.state = LINE_EVENTS[e.event];
    state.status.line.since = e.time;
    renderStatus();
  }
}

function eventKey(e) {
  return `${e.time}|${e.event}|${e.frame || ''}`;
}

// --- loading and the live stream ---------------------------------------------

async function getJSON(path) {
  const r = await fetch(path, { cache: 'no-store', credentials: 'omit' });
  if (!r.ok) throw new Error(`${path}: ${r.status}`);
  return r.json();
}

// Each message with the call before it from the same receiving station.
function pairTransmissions(events) {
  const out = [];
  const lasts = {};
  for (const e of events) {
    const by = typeof e.station === 'string' ? e.station : '';
    const last = lasts[by];
    if (e.event === 'callsign') {
      lasts[by] = { call: e, msg: null };
      out.push(lasts[by]);
    } else if (e.event === 'message') {
      if (last && !last.msg && ms(e.time) - ms(last.call.time) <= MESSAGE_WINDOW_MS) last.msg = e;
      else { out.push({ call: null, msg: e }); lasts[by] = null; }
    } else if (e.event === CUT_FRAME) {
      lasts[by] = null;
    }
  }
  return out.slice(-RECENT_MAX);
}

async function reload() {
  state.loading = true;
  state.queued = [];
  try {
    // one after the other: a page holds at most two of the server's few
    // connections, its stream and one of these
    const status = await getJSON('/api/status');
    const heard = await getJSON('/api/heard');
    const recent = await getJSON('/api/recent');
    const activity = await getJSON('/api/activity');
    state.status = status;
    if (status.now) state.skew = Date.parse(status.now) - Date.now();
    state.stations = Array.isArray(heard.stations) ? heard.stations : [];
    const events = Array.isArray(recent.events) ? recent.events : [];
    state.recent = pairTransmissions(events);
    const lastTx = state.recent[state.recent.length - 1];
    const cutLast = events.length > 0 && events[events.length - 1].event === CUT_FRAME;
    state.lastCall = lastTx && lastTx.call && !lastTx.msg && !cutLast
      ? { station: state.stations.find((s) => s.call === lastTx.call.my) || {}, tx: lastTx, at: ms(lastTx.call.time) }
      : null;
    state.lastCalls = {};
    for (const tx of state.recent) {
      if (tx.call && typeof tx.call.station === 'string') state.lastCalls[tx.call.station] = { tx, at: ms(tx.call.time) };
    }
    state.activity = {
      end: ms(activity.end), counts: (activity.counts || []).slice(-BUCKETS),
      busiest: Array.isArray(activity.busiest) ? activity.busiest : [],
    };
    while (state.activity.counts.length < BUCKETS) state.activity.counts.unshift(0);
    // What the stream brought while the lists were on their way: the
    // transmissions the lists do not hold yet, and anything newer than the status.
    const seen = new Set(events.map(eventKey));
    const asOf = ms(status.now);
    state.loading = false;
    renderAll();
    for (const [kind, e] of state.queued) {
      if (kind === 'row') onRow(e);
      else if (kind === 'station') onStation(e);
      else if (kind === 'status') { if (!(ms(e.now) < asOf)) onStatus(e); }
      else if (e.event === 'callsign' || e.event === 'message') { if (!seen.has(eventKey(e))) onRecord(e); }
      else if (!(ms(e.time) < asOf)) onRecord(e);
    }
  } catch (err) {
    // a server busy with other clients: keep what the stream brought, ask again soon
    state.loading = false;
    for (const [kind, e] of state.queued) {
      if (kind === 'status') onStatus(e); else if (kind === 'row') onRow(e);
      else if (kind === 'station') onStation(e); else onRecord(e);
    }
    setTimeout(() => { if (state.live && !state.loading) reload(); }, 2000 + Math.random() * 3000);
  }
  state.queued = [];
}

function onStatus(s) {
  state.status = s;
  if (s.now) state.skew = Date.parse(s.now) - Date.now();
  renderStations();
  renderStatus();
}

let source = null;

function connect() {
  if (source) source.close();
  source = new EventSource('/api/events');
  source.addEventListener('open', () => {
    state.live = true;
    document.body.dataset.live = 'yes';
    renderStatus();
    reload();
  });
  source.addEventListener('error', () => {
    state.live = false;
    document.body.dataset.live = 'no';
    renderStatus();
    // EventSource retries by itself unless the answer was no stream at all
    if (source.readyState === EventSource.CLOSED) setTimeout(connect, 2000);
  });
  source.addEventListener('record', (m) => {
    let e;
    try { e = JSON.parse(m.data); } catch (err) { return; }
    if (state.loading) state.queued.push(['record', e]); else onRecord(e);
  });
  for (const [name, take] of [['row', onRow], ['station', onStation]]) {
    source.addEventListener(name, (m) => {
      let e;
      try { e = JSON.parse(m.data); } catch (err) { return; }
      if (!e || typeof e !== 'object') return;
      if (state.loading) state.queued.push([name, e]); else take(e);
    });
  }
  source.addEventListener('status', (m) => {
    let s;
    try { s = JSON.parse(m.data); } catch (err) { return; }
    if (!s || typeof s !== 'object') return;
    if (state.loading) state.queued.push(['status', s]); else onStatus(s);
  });
}

// --- keeping "n min ago" current -----------------------------------------------

function tick() {
  for (const td of document.querySelectorAll('#heard td.time')) {
    td.querySelector('.clock').textContent = stamp(td.stamp);
    td.querySelector('.ago').textContent = ago(td.stamp);
  }
  renderStations();
  renderStatus();
}

function applyFilter() {
  for (const node of document.querySelectorAll('#heard tbody tr, #recent li')) {
    node.hidden = !shown(node.callsign, node.stations);
  }
}

function renderAll() {
  renderStations();
  renderStatus();
  renderHeard();
  renderRecent();
  renderActivity();
}

document.addEventListener('DOMContentLoaded', () => {
  state.lang = chooseLanguage();
  $('lang').addEventListener('click', () => {
    state.lang = state.lang === 'ja' ? 'en' : 'ja';
    try { localStorage.setItem('lang', state.lang); } catch (e) { /* storage off */ }
    applyLanguage();
  });
  $('filter').addEventListener('input', applyFilter);
  $('station-filter').addEventListener('change', applyFilter);
  applyLanguage();
  connect();
  setInterval(tick, 15000);
});
