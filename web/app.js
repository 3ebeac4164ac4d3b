// The last-heard page. Everything the radio sent is someone else's text:
// it reaches the document through textContent only, never as markup, and
// never as an attribute value.
'use strict';

// Day and month names the page writes itself, whatever the browser's
// locale: a date reads the same on every machine.
const EN_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const EN_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const JA_DAYS = ['日', '月', '火', '水', '木', '金', '土'];

const WORDS = {
  en: {
    title: 'last heard', line: 'radio', broker: 'broker', last_report: 'last report', page: 'page',
    zone: 'time zone', filter: 'call-sign prefix', csv: 'CSV', heard: 'Last heard', recent: 'Recent transmissions',
    activity: 'Activity, last 24 hours', busiest: 'Busiest stations', nothing: 'Nothing heard yet.',
    hint: 'Calls show here while the radio receives D-STAR: in DV mode, on a D-STAR repeater\'s output '
      + 'or a simplex frequency where D-STAR is in use.',
    legend: 'Ports: A 1200 MHz, B 430 MHz, C 144 MHz, G gateway. RPT?, UR?: the flags the radio reports in '
      + 'the header, "repeater disabled" and "receive no reply".',
    time: 'time', call: 'call', ur: 'UR', rpt1: 'RPT1', rpt2: 'RPT2', mark: 'mark',
    message: 'message', today: 'calls today', switch_to: '日本語',
    waiting: 'waiting for the port', setup: 'setting up', ready: 'listening', lost: 'line lost',
    lost_since: (t) => `line lost since ${t}`, away_since: (t) => `away since ${t}`,
    connected: 'connected', away: 'away', live: 'live', reconnecting: 'reconnecting',
    none: '—', just_now: 'just now', min_ago: (n) => `${n} min ago`, h_ago: (n) => `${n} h ago`,
    d_ago: (n) => `${n} d ago`,
    day: { today: 'Today', yesterday: 'Yesterday',
      week: (d) => `${EN_DAYS[d.weekday]} ${d.day} ${EN_MONTHS[d.month - 1]}`,
      date: (d) => `${d.day} ${EN_MONTHS[d.month - 1]} ${d.year}`,
      full: (d, zone) => `${EN_DAYS[d.weekday]} ${d.date} ${d.clock} ${zone}` },
    kind: { cq: 'CQ', link: (t) => `link to ${t}`, unlink: 'unlink', echo: 'echo test', info: 'repeater info',
      repeater: (t) => `area CQ ${t}`, station: 'individual call' },
    via_gateway: 'via gateway',
    times: (n) => `${n}×`, chart: (n, h) => `${n} transmissions, per 10 minutes at most ${h}`,
    hours_ago: (n) => `−${n} h`, now: 'now',
    stations: 'Stations', heard_by: 'heard by', all_stations: 'every station', online: 'online',
    offline: 'offline', offline_since: (t) => `offline since ${t}`, record: 'record file',
    unknown: 'state not known', calls: (n) => `${n} stations heard`,
    on_air: 'on the air', last_heard: 'last heard', secs: (n) => `${n} s`, nobody: 'nothing heard yet',
    pause: 'pause', paused: (n) => `paused, ${n} waiting`, alert: 'alert',
    alert_hint: 'a sound and a notification when a watched station calls',
    alert_title: 'Watched station on the air',
    more: (n) => `${n} more rows not shown here: the call-sign prefix searches them all.`,
    caption: 'Each station\'s last call, newest first', watched_heard: (c) => `Watched station heard: ${c}`,
    chart_table: 'Transmissions per 10 minutes',
    close: 'close', loading: 'loading…', detail_title: (c) => `${c}: recent transmissions`,
    detail_count: (n) => `The last ${n} transmissions, newest first (50 at most)`,
    detail_none: 'No transmission of this call is held.',
    marks: 'RPT? and UR? today, per repeater port', marks_none: 'No RPT? or UR? today.',
    matrix: 'calls by receiver', matrix_title: 'Calls by receiver', matrix_only_label: 'show',
    matrix_all: 'every call', matrix_only: (n) => `heard only by ${n}`,
    matrix_count: (n, more) => (n === 1 ? '1 call' : `${n} calls`) + (more ? `, and ${more} more not shown here` : ''),
  },
  ja: {
    title: 'ラストハード', line: '無線機', broker: 'ブローカー', last_report: '最終受信', page: 'ページ',
    zone: 'タイムゾーン', filter: '絞り込み', csv: 'CSV', heard: 'ラストハード', recent: '受信履歴',
    activity: '24時間の受信数', busiest: '受信回数の多い局', nothing: 'まだ何も受信していません。',
    hint: '無線機がDVモードでD-STARの電波（D-STARレピータの送信周波数か、D-STARのシンプレックス周波数）を'
      + '受信すると、ここに表示されます。',
    legend: 'ポート：A 1200MHz、B 430MHz、C 144MHz、G ゲートウェイ。RPT?・UR?：無線機が知らせるヘッダーのフラグ'
      + '（英語版の説明書の「Repeater disabled」「Receive no reply」）。',
    time: '時刻', call: 'コールサイン', ur: 'UR', rpt1: 'RPT1', rpt2: 'RPT2', mark: 'マーク',
    message: 'メッセージ', today: '今日の回数', switch_to: 'English',
    waiting: 'ポート待ち', setup: '設定中', ready: '待受中', lost: '接続断',
    lost_since: (t) => `${t}から接続断`, away_since: (t) => `${t}から切断`,
    connected: '接続中', away: '切断', live: '自動更新中', reconnecting: '再接続中',
    none: '—', just_now: 'たった今', min_ago: (n) => `${n}分前`, h_ago: (n) => `${n}時間前`,
    d_ago: (n) => `${n}日前`,
    day: { today: '今日', yesterday: '昨日',
      week: (d) => `${d.month}/${d.day}(${JA_DAYS[d.weekday]})`,
      date: (d) => `${d.year}/${d.month}/${d.day}`,
      full: (d, zone) => `${d.date}(${JA_DAYS[d.weekday]}) ${d.clock} ${zone}` },
    kind: { cq: 'CQ', link: (t) => `${t}へリンク`, unlink: 'リンク解除', echo: 'エコーテスト', info: 'レピータ情報',
      repeater: (t) => `${t} エリアCQ`, station: '個別呼出' },
    via_gateway: 'ゲート越え',
    times: (n) => `${n}回`, chart: (n, h) => `受信 ${n} 回、10分ごとの最大 ${h} 回`,
    hours_ago: (n) => `${n}時間前`, now: '現在',
    stations: '受信点', heard_by: '受信点', all_stations: 'すべての受信点', online: 'オンライン',
    offline: 'オフライン', offline_since: (t) => `${t}からオフライン`, record: '記録ファイル',
    unknown: '状態不明', calls: (n) => `${n}局を受信`,
    on_air: 'オンエア中', last_heard: 'ラストハード', secs: (n) => `${n}秒`, nobody: 'まだ受信なし',
    pause: '一時停止', paused: (n) => `一時停止中・${n}件待ち`, alert: '通知',
    alert_hint: 'ウォッチ局が呼び出したら音と通知で知らせます',
    alert_title: 'ウォッチ局をオンエア中',
    more: (n) => `ほかに${n}行あります（ここには表示していません。絞り込みはすべての行から探します）。`,
    caption: '各局の最新の受信（新しい順）', watched_heard: (c) => `ワッチ局を受信: ${c}`,
    chart_table: '10分ごとの受信数',
    close: '閉じる', loading: '読み込み中…', detail_title: (c) => `${c} の最近の交信`,
    detail_count: (n) => `直近${n}回の送信（新しい順、最大50回）`,
    detail_none: 'この局の送信は残っていません。',
    marks: '今日のRPT?・UR?（レピータのポートごと）', marks_none: '今日のRPT?・UR?はありません。',
    matrix: '受信点別', matrix_title: '受信点ごとの受信', matrix_only_label: '表示',
    matrix_all: 'すべての局', matrix_only: (n) => `${n}だけが受信`,
    matrix_count: (n, more) => `${n}局` + (more ? `（ほかに${more}局、ここには表示していません）` : ''),
  },
};

// The page keeps no model of its own: the server sends each row, each
// transmission (its call paired with its message by the server's rule),
// the activity and the status as it makes them, and the same in its
// answers after a reload. What is keyed by a station's or a call's name
// (text from the air or any publisher) is in a Map, never a plain object.
const LATER_MS = 200;      // how long a burst's repeated work waits to be done once
// A table of thousands of rows costs seconds to lay out, and again at each
// change and each tick: the page draws the newest hundred that the filter
// keeps and holds the rest as data, which the filter searches.
const DRAWN_ROWS = 100;
const MOST_ROWS = 20000;   // the rows a dashboard holds at most; a monitor holds fewer

const state = {
  lang: 'en',
  status: null,
  skew: 0,                 // the monitor's clock minus ours
  zone: null,              // the monitor's offset from UTC in minutes, as its clock says
  stations: [],            // every row, newest first, as /api/heard
  recent: new Map(),       // transmissions by id, as the server made them
  activity: null,          // /api/activity as last sent
  rowOf: new Map(),        // each drawn call's row in the table
  pages: 0,                // counts reloads: a later one ends an earlier one's fetching
  loading: false,
  again: false,            // a resync came while loading: load once more after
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
  $('lang').lang = state.lang === 'ja' ? 'en' : 'ja';
  renderAll();
  renderOnAir();
  renderPause();
  renderAlert();
  renderDetail();
  renderMatrix();
}

// --- time -------------------------------------------------------------------

// Each time is shown as the monitor wrote it: its date and clock in the
// zone its offset names, so that a viewer abroad sees the station's clock,
// and its day reckoned in that zone. The ages are the monitor's clock's
// (ours corrected by the skew), never the browser's zone.
const ms = (time) => (time ? Date.parse(time) : NaN);
const monitorNow = () => Date.now() + state.skew;
const DAY_MS = 86400000;
const STAMP = /^(\d{4})-(\d\d)-(\d\d)[T ](\d\d:\d\d:\d\d)(?:\.\d+)?(Z|[+-]\d\d:\d\d)?$/;

function partsOf(time) {
  const m = STAMP.exec(typeof time === 'string' ? time : '');
  if (!m) return null;
  const z = m[5];
  const offset = !z ? (state.zone || 0) : z === 'Z' ? 0
    : (z[0] === '-' ? -1 : 1) * (Number(z.slice(1, 3)) * 60 + Number(z.slice(4, 6)));
  const year = Number(m[1]), month = Number(m[2]), day = Number(m[3]);
  const dayMs = Date.UTC(year, month - 1, day);
  return { year, month, day, weekday: new Date(dayMs).getUTCDay(), dayMs,
    date: `${m[1]}-${m[2]}-${m[3]}`, clock: m[4], offset, zoned: !!z };
}

// How many days before the monitor's today, in the time's own zone.
function daysBefore(p) {
  const now = new Date(monitorNow() + p.offset * 60000);
  return Math.round((Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()) - p.dayMs) / DAY_MS);
}

function dayWord(p) {
  const d = w().day, n = daysBefore(p);
  if (n === 0) return d.today;
  if (n === 1) return d.yesterday;
  return n > 1 && n < 7 ? d.week(p) : d.date(p);
}

function zoneName(minutes) {
  const a = Math.abs(minutes), two = (n) => String(n).padStart(2, '0');
  return `UTC${minutes < 0 ? '-' : '+'}${two(Math.floor(a / 60))}:${two(a % 60)}`;
}

function zoneOf(time) {
  const p = partsOf(time);
  return p && p.zoned ? p.offset : null;
}

function ago(time) {
  const t = ms(time);
  if (Number.isNaN(t)) return '';
  const min = Math.floor((monitorNow() - t) / 60000);
  if (min < 1) return w().just_now;
  if (min < 60) return w().min_ago(min);
  if (min < 48 * 60) return w().h_ago(Math.floor(min / 60));
  return w().d_ago(Math.floor(min / 1440));
}

// A time in a line of text: its day and its clock.
function stamp(time) {
  if (!time) return w().none;
  const p = partsOf(time);
  return p ? `${dayWord(p)} ${p.clock}` : String(time);
}

// A time on its own: its day (kept current by tick) and its clock, the
// whole stamp with its zone on hover.
function timeEl(cls, time) {
  const e = el('span', cls + ' when');
  e.stamp = time;
  fillTime(e);
  return e;
}

function fillTime(e) {
  const p = partsOf(e.stamp);
  if (!p) { e.textContent = e.stamp ? plain(e.stamp) : w().none; return; }
  const word = dayWord(p);
  if (e.firstChild && e.firstChild.textContent === word) return;
  e.replaceChildren(el('span', 'day', word), ` ${p.clock}`);
  e.title = w().day.full(p, zoneName(p.offset));
}

// Today's count, while the row's last call is of the monitor's today: at
// its midnight the count goes, as the server's would.
function todayOf(st) {
  const p = partsOf(st.time);
  return p && daysBefore(p) === 0 && st.today ? String(st.today) : '';
}

// Written only when it changes: a write lays the table out again.
function fillToday(td, st) {
  const text = plain(todayOf(st));
  if (td.textContent !== text) td.textContent = text;
  const label = text ? w().today : '';
  if (td.dataset.label !== label) td.dataset.label = label;
}

// --- what UR asks for -------------------------------------------------------

// An area call's "/JP3YHHB": the repeater, padded to six, then its port.
function area(text) {
  const rest = text.slice(1);
  return rest.length === 7 ? `${rest.slice(0, 6).trimEnd()} ${rest[6]}` : rest.trim();
}

function urKind(ur, kind) {
  const k = w().kind;
  const text = ur || '';
  switch (kind) {
    case 'cq': return k.cq;
    case 'link': return k.link(text.slice(0, -1).replace(/ +$/, ''));
    case 'unlink': return k.unlink;
    case 'echo': return k.echo;
    case 'info': return k.info;
    case 'repeater': return k.repeater(area(text));
    default: return text ? k.station : '';
  }
}

// The raw UR only where it says more than the words: the station called.
const urCall = (ur, kind) => (kindClass(kind) === 'station' ? ur || '' : '');

// RPT1 on a repeater's gateway port: the call came in over the network.
const viaGateway = (rpt1) => typeof rpt1 === 'string' && rpt1.length === 8 && rpt1[7] === 'G';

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
  tell(line, !ls ? w().none
    : ls === 'lost' && s.line.since ? w().lost_since(stamp(s.line.since)) : (w()[ls] || ls));
  line.title = ls && s.line.port ? s.line.port : '';
  const b = s ? s.broker : null;
  $('broker-item').hidden = !b;
  if (b) {
    $('broker').dataset.state = b.state;
    tell($('broker'), b.state === 'away' && b.since ? w().away_since(stamp(b.since)) : (w()[b.state] || b.state));
    $('broker').title = b.url || '';
  }
  const last = s ? s.last_report : null;
  $('last-report').textContent = last ? `${stamp(last)} (${ago(last)})` : w().none;
  $('zone').textContent = state.zone === null ? w().none : zoneName(state.zone);
  $('conn').dataset.state = state.live ? 'live' : 'reconnecting';
  tell($('conn'), state.live ? w().live : w().reconnecting);
}

// A state a screen reader is told of (a live region): its text is put
// anew only when it changed, so that the same state is not said again
// on each report.
function tell(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

// A watched station heard is said (politely, in a region of its own),
// once for each call: not again for the message that follows it, nor
// for the rows the page loaded. The table is never read out.
function tellWatched(st) {
  if (!st.watched) return;
  const had = rowsDue.get(st.call) || (state.rowOf.get(st.call) || {}).row ||
    state.stations.find((x) => x.call === st.call);
  if (!(had && had.time === st.time)) $('watch-news').textContent = w().watched_heard(plain(st.call));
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
  $('matrix-open').hidden = !on;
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

// Work a burst of events asks for again and again: done at once for the
// first, then at most once each LATER_MS for the rest of the burst.
const pending = new Set();
const doneAt = new Map();
function later(render) {
  if (pending.has(render)) return;
  const run = () => { pending.delete(render); doneAt.set(render, performance.now()); render(); };
  const wait = LATER_MS - (performance.now() - (doneAt.has(render) ? doneAt.get(render) : -Infinity));
  if (wait <= 0) { run(); return; }
  pending.add(render);
  setTimeout(run, wait);
}

// A row as the dashboard merged it: in its place by time, newest first.
// A busy network changes rows many times a second: they are put in place
// together, a few times a second, so that a long table is laid out once
// for the lot rather than once for each.
// A row or a few at a time are put in place at once.
const BURST_ROWS = 10;
const rowsDue = new Map();
const burst = { since: -Infinity, rows: 0 };
function onRow(st) {
  if (!st || typeof st.call !== 'string') return;
  tellWatched(st);
  if (st.call === detail.call && $('detail').open) later(loadDetail);
  rowsDue.set(st.call, st);
  const now = performance.now();
  if (now - burst.since > LATER_MS) { burst.since = now; burst.rows = 0; }
  if (burst.rows < BURST_ROWS && !pending.has(placeRows)) {
    burst.rows += rowsDue.size;
    placeRows();
  } else {
    later(placeRows);
  }
}

function placeRows() {
  const lit = new Set();
  for (const st of rowsDue.values()) {
    const old = state.stations.findIndex((x) => x.call === st.call);
    const moved = old < 0 || state.stations[old].time !== st.time;
    if (old >= 0) state.stations.splice(old, 1);
    const t = ms(st.time);
    let at = state.stations.findIndex((x) => !(ms(x.time) > t));
    if (at < 0) at = state.stations.length;
    state.stations.splice(at, 0, st);
    const prev = state.rowOf.get(st.call);
    // a row changed again while still lit (its message came) stays lit
    if (at === 0 && (moved || (!!prev && prev.classList.contains('fresh')))) lit.add(st.call);
  }
  if (state.stations.length > MOST_ROWS) state.stations.length = MOST_ROWS;
  rowsDue.clear();
  drawHeard(lit);
  if ($('matrix').open) later(renderMatrix);
}

// The empty list says what the radio must be set to; the legend explains rows.
function showEmpty() {
  const empty = state.stations.length === 0;
  $('heard-empty').hidden = !empty;
  $('heard-hint').hidden = !empty;
  $('legend').hidden = empty;
}

// The table shows the first DRAWN_ROWS rows the filter keeps, in the data's
// order, and says how many more it keeps. A row whose data is the same
// object as when it was drawn is kept as it is: a change redraws the rows
// it changed and moves the others, and the rest of the table is not touched.
// The calls in lit light up as new.
function drawHeard(lit) {
  const body = $('heard').tBodies[0];
  const prefix = filterPrefix();
  const only = dashboard() ? filterStation() : null;
  let want, more;
  if (!prefix && only === null) {
    want = state.stations.slice(0, DRAWN_ROWS);
    more = state.stations.length - want.length;
  } else {
    want = [];
    more = 0;
    for (const st of state.stations) {
      if (!keeps(st, prefix, only)) continue;
      if (want.length < DRAWN_ROWS) want.push(st); else more++;
    }
  }
  const drawn = new Map();
  for (const st of want) {
    const tr = state.rowOf.get(st.call);
    drawn.set(st.call, tr && tr.row === st && !(lit && lit.has(st.call)) ? tr : stationRow(st));
  }
  for (const [call, tr] of state.rowOf) {
    if (drawn.get(call) !== tr) tr.remove();
  }
  let at = body.firstChild;
  for (const tr of drawn.values()) {
    if (tr === at) at = at.nextSibling;
    else body.insertBefore(tr, at);
  }
  state.rowOf = drawn;
  for (const call of lit || []) {
    const tr = drawn.get(call);
    if (!tr) continue;
    tr.classList.add('fresh');
    tr.addEventListener('animationend', () => tr.classList.remove('fresh'), { once: true });
  }
  const note = $('heard-more');
  const text = more > 0 ? w().more(more) : '';
  if (note.textContent !== text) note.textContent = text;
  note.hidden = !text;
  showEmpty();
  if (!body.querySelector('span.callbtn[tabindex="0"]')) {
    const first = body.querySelector('span.callbtn');
    if (first) first.tabIndex = 0;
  }
}

// The table's calls by keyboard: the arrows, Home and End move the one
// Tab stop among them; Enter or Space opens the call, as a button's would.
function callKeys(e) {
  const b = e.target.closest && e.target.closest('span.callbtn');
  if (!b) return;
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    openDetail(b.closest('tr').callsign, b);
    return;
  }
  const all = [...$('heard').tBodies[0].querySelectorAll('span.callbtn')];
  const i = all.indexOf(b);
  const to = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: all.length - 1 }[e.key];
  if (to === undefined || !all[to]) return;
  e.preventDefault();
  for (const x of all) x.tabIndex = -1;
  all[to].tabIndex = 0;
  all[to].focus();
}

// --- one call's last transmissions ------------------------------------------------

// What the server keeps of the call (/api/station), asked anew when it
// opens and when the call's row changes while it is open.
const detail = { call: null, from: null, data: null, asked: 0 };

function openDetail(call, from) {
  detail.call = call;
  detail.from = from;
  detail.data = undefined;
  renderDetail();
  if (!$('detail').open) $('detail').showModal();
  $('detail-close').focus();
  loadDetail();
}

async function loadDetail() {
  const asked = ++detail.asked;
  let d = null;
  try { d = await getJSON('/api/station?call=' + encodeURIComponent(detail.call)); } catch (err) { d = null; }
  if (asked !== detail.asked || !$('detail').open) return;
  detail.data = d;
  renderDetail();
}

function renderDetail() {
  if (detail.call === null) return;
  $('detail-title').textContent = w().detail_title(plain(detail.call));
  const d = detail.data;
  const list = d && Array.isArray(d.transmissions) ? d.transmissions : [];
  $('detail-note').textContent = d === undefined ? w().loading : list.length ? w().detail_count(list.length) : w().detail_none;
  $('detail-list').replaceChildren(...list.map(pastItem));
}

function pastItem(tx) {
  const li = el('li');
  const head = li.appendChild(el('div', 'head'));
  head.appendChild(timeEl('clock', tx.time));
  if (typeof tx.station === 'string') head.appendChild(el('span', 'by', tx.station)).title = tx.station;
  const called = urCall(tx.ur, tx.ur_kind);
  if (called) head.appendChild(el('span', 'urtext', called));
  head.appendChild(el('span', 'kind kind-' + kindClass(tx.ur_kind), urKind(tx.ur, tx.ur_kind)));
  head.appendChild(el('span', 'rpt1', tx.rpt1));
  head.appendChild(el('span', 'rpt2', tx.rpt2));
  if (tx.mark) head.appendChild(el('span', 'mark flagged', tx.mark));
  if (viaGateway(tx.rpt1)) head.appendChild(el('span', 'via', w().via_gateway));
  for (const text of Array.isArray(tx.messages) ? tx.messages : []) li.appendChild(el('div', 'msg', text));
  return li;
}

// --- a dashboard: the calls by receiver ---------------------------------------

// Rows are the calls the page holds, newest first, at most MATRIX_ROWS of
// them; columns the receivers; a cell when that receiver last heard the
// call and how often (its heard_by entry). The filter keeps the calls one
// receiver alone heard.
const MATRIX_ROWS = 300;

function matrixOnly() {
  const select = $('matrix-only');
  const o = select.options[select.selectedIndex];
  return o && o.stationName !== undefined ? o.stationName : null;
}

function renderMatrix() {
  if (!$('matrix').open) return;
  const names = (Array.isArray(state.status && state.status.stations) ? state.status.stations : []).map((m) => m.station);
  const select = $('matrix-only');
  const chosen = matrixOnly();
  const have = [...select.options].slice(1).map((o) => o.stationName);
  if (names.join('\n') !== have.join('\n') || select.options[1] && select.options[1].textContent !== plain(w().matrix_only(names[0]))) {
    while (select.options.length > 1) select.remove(1);
    for (const name of names) {
      const o = el('option', null, w().matrix_only(name));
      o.stationName = name;
      select.appendChild(o);
    }
    select.selectedIndex = Math.max(0, names.indexOf(chosen) + 1);
  }
  const only = matrixOnly();
  const head = el('tr');
  head.appendChild(el('th', null, w().call)).scope = 'col';
  for (const name of names) {
    const th = head.appendChild(el('th', 'name', name));
    th.scope = 'col';
  }
  const rows = [];
  let more = 0;
  for (const st of state.stations) {
    const by = Array.isArray(st.heard_by) ? st.heard_by : [];
    if (only !== null && !(by.length === 1 && by[0].station === only)) continue;
    if (rows.length >= MATRIX_ROWS) { more++; continue; }
    const tr = el('tr');
    tr.appendChild(el('th', 'call', st.call)).scope = 'row';
    for (const name of names) {
      const td = tr.appendChild(el('td', 'heard'));
      const h = by.find((x) => x.station === name);
      if (!h) continue;
      td.appendChild(timeEl('clock', h.time));
      if (Number.isSafeInteger(h.times)) td.appendChild(el('span', 'times', w().times(h.times)));
    }
    rows.push(tr);
  }
  const table = $('matrix-table');
  table.tHead.replaceChildren(head);
  table.tBodies[0].replaceChildren(...rows);
  $('matrix-note').textContent = w().matrix_count(rows.length, more);
}

function openMatrix() {
  $('matrix').showModal();
  renderMatrix();
  $('matrix-close').focus();
}

// Closed (Esc, the button, a click beside it): focus goes back to the
// call it was opened from, or that call's row as drawn now.
function closedDetail() {
  const back = detail.from && detail.from.isConnected ? detail.from
    : (state.rowOf.get(detail.call) || { querySelector: () => null }).querySelector('span.callbtn');
  detail.call = null;
  detail.data = null;
  ++detail.asked;
  if (back) back.focus();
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

// shown for a row of the heard list, the filter read once for them all.
function keeps(st, prefix, only) {
  if (only !== null && !(Array.isArray(st.heard_by) && st.heard_by.some((h) => h.station === only))) return false;
  return !prefix || String(st.call || '').toUpperCase().startsWith(prefix);
}


function cell(row, cls, text) {
  const td = el('td', cls, text);
  td.dataset.label = w()[cls] || '';
  row.appendChild(td);
  return td;
}

function stationRow(st) {
  const tr = el('tr');
  tr.callsign = st.call;   // a property, not an attribute: text from the air stays out of the markup
  tr.row = st;
  if (st.watched) tr.classList.add('watched');
  const t = cell(tr, 'time');
  t.appendChild(timeEl('clock', st.time));
  t.appendChild(el('span', 'ago', ago(st.time)));
  t.stamp = st.time || '';
  const c = cell(tr, 'call');
  // The call opens its last transmissions: text that acts as a button, as
  // a link is text (no box round each call of the table). One call of the
  // table is a Tab stop, the arrows move between them (callKeys).
  const open = c.appendChild(el('span', 'callbtn'));
  open.setAttribute('role', 'button');
  open.setAttribute('aria-haspopup', 'dialog');
  open.tabIndex = -1;
  open.appendChild(el('span', 'my', st.call));
  if (st.suffix) c.appendChild(el('span', 'suffix', st.suffix));
  if (viaGateway(st.rpt1)) c.appendChild(el('span', 'via', w().via_gateway));
  const u = cell(tr, 'ur');
  const called = urCall(st.ur, st.ur_kind);
  if (called) u.appendChild(el('span', 'urtext', called));
  u.appendChild(el('span', 'kind kind-' + kindClass(st.ur_kind), urKind(st.ur, st.ur_kind)));
  cell(tr, 'rpt1', st.rpt1);
  cell(tr, 'rpt2', st.rpt2);
  const m = cell(tr, 'mark', st.mark || '');
  if (st.mark) m.classList.add('flagged');
  cell(tr, 'message', st.message);
  fillToday(cell(tr, 'today'), st);
  const by = cell(tr, 'heard_by');
  for (const h of Array.isArray(st.heard_by) ? st.heard_by : []) {
    const item = el('span', 'by');
    item.appendChild(el('span', 'name', h.station)).title = h.station;
    item.appendChild(timeEl('clock', h.time));
    // Each station's own counts: the row's are the largest any one claims.
    const today = Number.isSafeInteger(h.today) && h.today > 0 ? `, ${w().today} ${h.today}` : '';
    if (Number.isSafeInteger(h.times)) item.title = `${h.station} ${w().times(h.times)}${today}`;
    by.appendChild(item);
  }
  return tr;
}

function kindClass(kind) {
  return ['cq', 'link', 'unlink', 'echo', 'info', 'repeater'].includes(kind) ? kind : 'station';
}

// Every drawn row anew (their words change with the language).
function renderHeard() {
  $('heard').tBodies[0].replaceChildren();
  state.rowOf = new Map();
  drawHeard();
}

// --- recent -------------------------------------------------------------------

function recentItem(tx) {
  const li = el('li');
  const call = tx.call && typeof tx.call === 'object' ? tx.call : null;
  const messages = Array.isArray(tx.messages) ? tx.messages : [];
  li.callsign = call ? call.my : '';
  li.stations = typeof tx.station === 'string' ? [tx.station] : [];
  li.txId = tx.id;
  if (!shown(li.callsign, li.stations)) li.hidden = true;
  if (call && call.watched) li.classList.add('watched');
  const first = call || messages[0] || {};
  const head = el('div', 'head');
  head.appendChild(timeEl('clock', first.time));
  if (li.stations.length) head.appendChild(el('span', 'by', li.stations[0])).title = li.stations[0];
  if (call) {
    const line = el('span', 'csline');
    line.appendChild(el('span', 'my', call.my));
    if (call.suffix) line.appendChild(el('span', 'suffix', call.suffix));
    line.appendChild(el('span', 'urtext', urCall(call.ur, call.ur_kind) || urKind(call.ur, call.ur_kind)));
    line.appendChild(el('span', 'rpt1', call.rpt1));
    line.appendChild(el('span', 'rpt2', call.rpt2));
    if (call.mark) line.appendChild(el('span', 'mark flagged', call.mark));
    if (viaGateway(call.rpt1)) line.appendChild(el('span', 'via', w().via_gateway));
    head.appendChild(line);
  }
  li.appendChild(head);
  // A call shows the message the server paired with it; messages that
  // followed no call show each.
  const texts = call ? [tx.message ? tx.message.text : ''] : messages.map((m) => m.text);
  for (const text of texts.length ? texts : ['']) li.appendChild(el('div', 'msg', text));
  return li;
}

function renderRecent() {
  // newest first on the page, as the radio's receive history
  const all = [...state.recent.values()].sort((a, b) => b.id - a.id);
  $('recent').replaceChildren(...all.map(recentItem));
}

// One transmission made or changed: its own item alone; those the server
// no longer holds leave.
function onTransmission(d) {
  const tx = d.transmission;
  if (!tx || typeof tx.id !== 'number') return;
  state.recent.set(tx.id, tx);
  const list = $('recent');
  const item = recentItem(tx);
  const old = [...list.children].find((li) => li.txId === tx.id);
  if (old) old.replaceWith(item);
  else list.insertBefore(item, [...list.children].find((li) => li.txId < tx.id) || null);
  for (const id of [...state.recent.keys()]) {
    if (id < d.oldest) state.recent.delete(id);
  }
  for (const li of [...list.children]) {
    if (li.txId < d.oldest) li.remove();
  }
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
  if (!a) { chart.replaceChildren(); $('busiest').replaceChildren(); renderMarks(null); return; }
  const counts = Array.isArray(a.counts) ? a.counts : [];
  const W = 288, H = 72, barW = W / Math.max(1, counts.length);
  const perHour = 60 / (a.bucket_minutes || 10);
  const top = Math.max(1, ...counts);
  const root = svg('svg', { viewBox: `0 0 ${W} ${H + 12}`, role: 'img', class: 'bars' });
  const label = svg('title', {});
  label.textContent = w().chart(counts.reduce((x, y) => x + y, 0), top);
  root.appendChild(label);
  root.appendChild(svg('line', { x1: 0, y1: H, x2: W, y2: H, class: 'axis' }));
  counts.forEach((n, i) => {
    if (!n) return;
    const h = Math.max(2, Math.round((n / top) * (H - 4)));
    const bar = svg('rect', { x: (i * barW).toFixed(2), y: H - h, width: (barW * 0.8).toFixed(2), height: h, class: 'bar' });
    const tip = document.createElementNS(SVG, 'title');
    tip.textContent = String(n);
    bar.appendChild(tip);
    root.appendChild(bar);
  });
  for (let hours = 24; hours >= 0; hours -= 6) {
    const x = W - (hours * perHour) * barW;
    const t = svg('text', { x: Math.min(W - 2, Math.max(2, x)), y: H + 10, class: 'tick',
      'text-anchor': hours === 24 ? 'start' : hours === 0 ? 'end' : 'middle' });
    t.textContent = hours ? w().hours_ago(hours) : w().now;
    root.appendChild(t);
  }
  chart.replaceChildren(root, chartTable(counts, a));
  renderMarks(a);
  $('busiest').replaceChildren(...(Array.isArray(a.busiest) ? a.busiest : []).map((b) => {
    const li = el('li');
    li.appendChild(el('span', 'my', b.call));
    li.appendChild(el('span', 'times', w().times(b.times)));
    return li;
  }));
}

// Today's RPT?/UR? per repeater port (and receiver, on a dashboard), as
// the server counted them since its midnight.
function renderMarks(a) {
  const marks = a && Array.isArray(a.marks) ? a.marks : [];
  $('marks').tBodies[0].replaceChildren(...marks.map((m) => {
    const tr = el('tr');
    const by = typeof m.station === 'string' ? m.station : '';
    tr.appendChild(el('td', 'heard_by', by)).title = by;
    tr.appendChild(el('td', 'rpt1', m.rpt1));
    tr.appendChild(el('td', 'count', Number.isSafeInteger(m.rpt) ? String(m.rpt) : ''));
    tr.appendChild(el('td', 'count', Number.isSafeInteger(m.ur) ? String(m.ur) : ''));
    return tr;
  }));
  $('marks').hidden = !marks.length;
  $('marks-none').hidden = !!marks.length;
}

// The chart's counts for a screen reader: each ten minutes that had
// transmissions, from its start on the monitor's clock, in a table.
function chartTable(counts, a) {
  const minutes = a.bucket_minutes || 10;
  const p = partsOf(a.end);
  const table = el('table');
  table.appendChild(el('caption', null, w().chart_table));
  const two = (n) => String(n).padStart(2, '0');
  const clock = (m) => { const d = ((m % 1440) + 1440) % 1440; return `${two(Math.floor(d / 60))}:${two(d % 60)}`; };
  const last = p ? Math.floor((Number(p.clock.slice(0, 2)) * 60 + Number(p.clock.slice(3, 5))) / minutes) * minutes : null;
  counts.forEach((n, i) => {
    if (!n || last === null) return;
    const start = last - (counts.length - 1 - i) * minutes;
    const tr = table.appendChild(el('tr'));
    tr.appendChild(el('th', null, `${clock(start)}–${clock(start + minutes)}`)).scope = 'row';
    tr.appendChild(el('td', null, w().times(n)));
  });
  const box = el('div', 'sr-only');
  box.appendChild(table);
  return box;
}

function onActivity(a) {
  if (state.activity && ms(a.end) < ms(state.activity.end)) return;
  state.activity = a;
  later(renderActivity);
}

function onReport(r) {
  if (!state.status) return;
  state.status.last_report = r.last_report;
  later(renderStatus);
}

// --- on the air now ------------------------------------------------------------

// The radio reports a transmission's header (the call) as it begins and its
// 20-character message once it has the whole of it: in the record the two
// come well within a second as a rule, a few seconds on a weak signal, and
// the server takes a message as the call's for up to 60 s. Nothing reports
// the end of a transmission. So the strip holds the latest call as on the
// air for ON_AIR_MS after the last report of it, long enough for a message
// that needed a few passes and for a short over, short enough that a
// station that has stopped is not shown talking; a message that comes later
// still (within the server's minute) brings it back. After that it stays,
// as what was last heard, until the next call.
const ON_AIR_MS = 15000;

const air = {
  tx: null,       // the latest transmission with a call, as the server sent it
  newest: -1,     // the highest transmission id seen: a higher one is a new call
};

const repeaterPort = (rpt) => (typeof rpt === 'string' && rpt.length === 8
  ? `${rpt.slice(0, 7).trimEnd()} ${rpt[7]}` : rpt || '');

// When the transmission was last reported: its call or its latest message.
function lastOf(tx) {
  const times = [tx.call.time, tx.message && tx.message.time,
    ...(Array.isArray(tx.messages) ? tx.messages.map((m) => m && m.time) : [])];
  return Math.max(...times.map(ms).filter((t) => !Number.isNaN(t)));
}

const hasCall = (tx) => !!tx && typeof tx.id === 'number' && !!tx.call && typeof tx.call === 'object';

// A transmission from the stream: the strip shows it if it is the latest
// call or that call's message; a new call (an id never seen) of a watched
// station may call the operator.
function onAir(d) {
  const tx = d && d.transmission;
  if (!tx || typeof tx.id !== 'number') return;
  const fresh = tx.id > air.newest;
  air.newest = Math.max(air.newest, tx.id);
  if (!hasCall(tx) || (air.tx && tx.id < air.tx.id)) return;
  air.tx = tx;
  renderOnAir();
  if (fresh) alertFor(tx);
}

// The answer of a reload: its newest call, and nothing in it is new.
function onAirFrom(list) {
  const txs = Array.isArray(list) ? list.filter(hasCall) : [];
  air.tx = txs.reduce((a, b) => (!a || b.id > a.id ? b : a), null);
  air.newest = Math.max(-1, ...(Array.isArray(list) ? list : []).map((tx) => (tx && typeof tx.id === 'number' ? tx.id : -1)));
  renderOnAir();
}

function renderOnAir() {
  const box = $('onair');
  const tx = air.tx;
  if (!tx) {
    box.dataset.state = 'none';
    box.replaceChildren(el('span', 'label', w().nobody));
    return;
  }
  const call = tx.call;
  const on = monitorNow() - lastOf(tx) < ON_AIR_MS;
  box.dataset.state = on ? 'on' : 'past';
  box.classList.toggle('watched', call.watched === true);
  const parts = [el('span', 'label', on ? w().on_air : w().last_heard)];
  const since = Math.max(0, Math.floor((monitorNow() - ms(call.time)) / 1000));
  if (on) parts.push(el('span', 'secs', Number.isNaN(since) ? '' : w().secs(since)));
  else parts.push(el('span', 'ago', ago(call.time)));
  parts.push(el('span', 'my', call.my));
  if (call.suffix) parts.push(el('span', 'suffix', call.suffix));
  if (viaGateway(call.rpt1)) parts.push(el('span', 'via', w().via_gateway));
  if (dashboard() && typeof tx.station === 'string') {
    const by = el('span', 'by', w().heard_by + ' ');
    by.appendChild(el('span', 'name', tx.station));
    parts.push(by);
  }
  const called = urCall(call.ur, call.ur_kind);
  if (called) parts.push(el('span', 'urtext', called));
  parts.push(el('span', 'kind kind-' + kindClass(call.ur_kind), urKind(call.ur, call.ur_kind)));
  parts.push(el('span', 'rpt', repeaterPort(call.rpt1)));
  if (tx.message && tx.message.text) parts.push(el('span', 'msg', tx.message.text));
  box.replaceChildren(...parts);
}

// --- pausing the lists ------------------------------------------------------------

// While the operator reads, the table and the recent list stand still: what
// the stream sends for them is kept, the latest of each row and each
// transmission (so that a long pause on a busy network holds no more than
// the lists would), and put in place on resume. The strip runs on.
const hold = { on: false, rows: new Map(), txs: new Map() };

function held(kind, e) {
  if (!hold.on || !e) return false;
  if (kind === 'row' && typeof e.call === 'string') {
    hold.rows.delete(e.call);
    hold.rows.set(e.call, e);
  } else if (kind === 'transmission' && e.transmission && typeof e.transmission.id === 'number') {
    hold.txs.set(e.transmission.id, e);
  }
  later(renderPause);
  return true;
}

// A reload's answers hold all that was kept before it.
function dropHeld() {
  hold.rows.clear();
  hold.txs.clear();
}

function setPaused(on) {
  hold.on = on;
  if (!on) {
    const rows = [...hold.rows.values()];
    const txs = [...hold.txs.values()].sort((a, b) => a.transmission.id - b.transmission.id);
    dropHeld();
    for (const r of rows) onRow(r);
    for (const t of txs) onTransmission(t);
  }
  renderPause();
}

// What waits: each row that will change, and each run of messages that
// followed no call (every call changes a row too).
function renderPause() {
  const button = $('pause');
  button.textContent = w().pause;
  button.setAttribute('aria-pressed', String(hold.on));
  const waiting = hold.rows.size + [...hold.txs.values()].filter((e) => !hasCall(e.transmission)).length;
  $('paused').hidden = !hold.on;
  $('paused').textContent = hold.on ? w().paused(waiting) : '';
  document.body.classList.toggle('paused', hold.on);
}

// --- calling the operator for a watched station ---------------------------------

// A watched station's new call, while the operator has the alert on: a beep
// and a notification, at most once in ALERT_EVERY_MS for a station, as the
// console's watch list does by default (--watch-every), so that a QSO's
// overs do not call again and again. A call older than that (a station's
// backlog coming in) calls nobody.
const ALERT_EVERY_MS = 10 * 60000;
const alerting = { on: false, audio: null, last: new Map() };

function chooseAlert() {
  try { return localStorage.getItem('alert') === 'on'; } catch (e) { return false; }
}

// The switch's click: the one place that asks for the browser's permission,
// and a gesture that lets the page make a sound.
function toggleAlert() {
  alerting.on = !alerting.on;
  try { localStorage.setItem('alert', alerting.on ? 'on' : 'off'); } catch (e) { /* storage off */ }
  if (alerting.on) {
    wakeAudio();
    if ('Notification' in window && Notification.permission === 'default') {
      try { Promise.resolve(Notification.requestPermission()).catch(() => {}); } catch (e) { /* none to ask */ }
    }
  }
  renderAlert();
}

// A browser lets a page sound only after the operator did something on it:
// the alert switched on, or, when it was left on, the first click or key.
function wakeAudio() {
  if (!alerting.on) return;
  if (alerting.audio) {
    if (alerting.audio.state === 'suspended') alerting.audio.resume().catch(() => {});
    return;
  }
  const Audio = window.AudioContext || window.webkitAudioContext;
  if (!Audio) return;
  try { alerting.audio = new Audio(); } catch (e) { alerting.audio = null; }
}

function renderAlert() {
  const button = $('alert');
  button.textContent = w().alert;
  button.title = w().alert_hint;
  button.setAttribute('aria-pressed', String(alerting.on));
}

// A short beep, made here: 880 Hz for a fifth of a second, faded in and out
// so that it does not click.
function beep() {
  const audio = alerting.audio;
  if (!audio) return;
  const t = audio.currentTime;
  const tone = audio.createOscillator();
  const gain = audio.createGain();
  tone.frequency.value = 880;
  gain.gain.setValueAtTime(0.0001, t);
  gain.gain.exponentialRampToValueAtTime(0.25, t + 0.02);
  gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.2);
  tone.connect(gain).connect(audio.destination);
  tone.start(t);
  tone.stop(t + 0.22);
}

function alertFor(tx) {
  const call = tx.call;
  if (!alerting.on || call.watched !== true || typeof call.my !== 'string') return;
  if (!(monitorNow() - ms(call.time) < ALERT_EVERY_MS)) return;
  const now = Date.now();
  const last = alerting.last.get(call.my);
  if (last !== undefined && now - last < ALERT_EVERY_MS) return;
  alerting.last.set(call.my, now);
  if (alerting.last.size > 1000) {
    for (const [k, t] of alerting.last) if (now - t >= ALERT_EVERY_MS) alerting.last.delete(k);
  }
  beep();
  if (!('Notification' in window) || Notification.permission !== 'granted') return;
  // plain text, as the browser shows a notification's body
  const body = [call.my + (call.suffix ? '/' + call.suffix : ''), urCall(call.ur, call.ur_kind)
    || urKind(call.ur, call.ur_kind), repeaterPort(call.rpt1), dashboard() && tx.station ? `${w().heard_by} ${tx.station}` : '']
    .filter(Boolean).map(plain).join('  ');
  try { new Notification(w().alert_title, { body }); } catch (e) { /* a browser that shows them only from a worker */ }
}

// --- loading and the live stream ---------------------------------------------

async function getJSON(path) {
  const r = await fetch(path, { cache: 'no-store', credentials: 'omit' });
  if (!r.ok) throw new Error(`${path}: ${r.status}`);
  return r.json();
}

// Each delta the stream sends, by its name, and what the answers of a
// reload say of it ("change": the inputs taken when the answer was made).
const DELTAS = {
  row: (e) => held('row', e) || onRow(e),
  transmission: (e) => { onAir(e); if (!held('transmission', e)) onTransmission(e); },
  activity: (e) => onActivity(e),
  report: (e) => onReport(e),
  station: (e) => onStation(e),
  status: (e) => onStatus(e),
};

async function reload() {
  const reloads = ++state.pages;
  state.loading = true;
  state.queued = [];
  try {
    // one after the other: a page holds at most two of the server's few
    // connections, its stream and one of these
    const status = await getJSON('/api/status');
    // the rows drawn first, the rest once they are (fetchRest)
    const heard = await getJSON('/api/heard?limit=' + DRAWN_ROWS);
    const recent = await getJSON('/api/recent');
    const activity = await getJSON('/api/activity');
    state.status = status;
    setClock(status);
    state.stations = Array.isArray(heard.stations) ? heard.stations : [];
    state.recent = new Map();
    for (const tx of Array.isArray(recent.transmissions) ? recent.transmissions : []) {
      if (tx && typeof tx.id === 'number') state.recent.set(tx.id, tx);
    }
    state.activity = activity;
    // What the stream brought while the answers were on their way and
    // they do not hold yet: each delta newer than the answer of its kind.
    const asOf = {
      row: heard.change, transmission: recent.change, activity: activity.change,
      report: status.change, station: status.change, status: status.change,
    };
    state.loading = false;
    dropHeld();
    onAirFrom(recent.transmissions);
    renderAll();
    for (const [kind, e, id] of state.queued) {
      if (!(id <= asOf[kind])) DELTAS[kind](e);
    }
    if (typeof heard.next === 'string') fetchRest(heard.next, reloads);
  } catch (err) {
    // a server busy with other clients: keep what the stream brought, ask again soon
    state.loading = false;
    for (const [kind, e] of state.queued) DELTAS[kind](e);
    setTimeout(() => { if (state.live && !state.loading) reload(); }, 2000 + Math.random() * 3000);
    state.again = false;
  }
  state.queued = [];
  if (state.again) {
    state.again = false;
    reload();
  }
}

// The server left out events this page did not take in time (it was
// behind, not the page): the lists again, as after a reconnect; once
// more after the load under way, which may hold too little.
function resync() {
  if (state.loading) state.again = true; else reload();
}

// The rows past the first page, once the first are drawn: a page at a
// time, each under the rows held. A call held already is left as it is:
// the stream has brought it since, and the server's later pages hold only
// rows older than the page before.
async function fetchRest(next, reloads) {
  while (typeof next === 'string' && reloads === state.pages) {
    let heard;
    try {
      heard = await getJSON('/api/heard?after=' + encodeURIComponent(next));
    } catch (err) {
      // a server busy with other clients: the rest, a little later
      const from = next;
      setTimeout(() => fetchRest(from, reloads), 2000 + Math.random() * 3000);
      return;
    }
    if (reloads !== state.pages) return;
    const held = new Set(state.stations.map((x) => x.call));
    for (const st of Array.isArray(heard.stations) ? heard.stations : []) {
      if (state.stations.length >= MOST_ROWS) break;
      if (st && typeof st.call === 'string' && !held.has(st.call)) state.stations.push(st);
    }
    later(drawHeard);
    next = heard.next;
  }
}

// The monitor's clock and zone, from the time of its answer.
function setClock(s) {
  if (!s.now) return;
  state.skew = Date.parse(s.now) - Date.now();
  state.zone = zoneOf(s.now);
}

function onStatus(s) {
  state.status = s;
  setClock(s);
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
  source.addEventListener('resync', resync);
  for (const name of Object.keys(DELTAS)) {
    source.addEventListener(name, (m) => {
      let e;
      try { e = JSON.parse(m.data); } catch (err) { return; }
      if (!e || typeof e !== 'object') return;
      if (state.loading) state.queued.push([name, e, Number(m.lastEventId)]); else DELTAS[name](e);
    });
  }
}

// --- keeping "n min ago", the days and today's counts current --------------------

function tick() {
  for (const e of document.querySelectorAll('.when')) fillTime(e);
  for (const tr of state.rowOf.values()) {
    const a = tr.querySelector('td.time .ago'), text = ago(tr.row.time);
    if (a.textContent !== text) a.textContent = text;
    fillToday(tr.querySelector('td.today'), tr.row);
  }
  renderStations();
  renderStatus();
}

function applyFilter() {
  drawHeard();
  for (const node of document.querySelectorAll('#recent li')) {
    node.hidden = !shown(node.callsign, node.stations);
  }
  // The CSV holds the rows the filter shows, with a byte order mark so
  // that a spreadsheet opened by a double click reads it as UTF-8.
  const q = new URLSearchParams({ bom: '1' });
  if (filterPrefix()) q.set('prefix', filterPrefix());
  const only = dashboard() ? filterStation() : null;
  if (only !== null) q.set('station', only);
  $('csv').href = '/api/heard.csv?' + q.toString();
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
  $('pause').addEventListener('click', () => setPaused(!hold.on));
  $('alert').addEventListener('click', toggleAlert);
  const body = $('heard').tBodies[0];
  body.addEventListener('keydown', callKeys);
  body.addEventListener('click', (e) => {
    const b = e.target.closest && e.target.closest('span.callbtn');
    if (b) openDetail(b.closest('tr').callsign, b);
  });
  $('detail-close').addEventListener('click', () => $('detail').close());
  // a click on the backdrop, outside the dialog's box
  $('detail').addEventListener('click', (e) => { if (e.target === $('detail')) $('detail').close(); });
  $('detail').addEventListener('close', closedDetail);
  $('matrix-open').addEventListener('click', openMatrix);
  $('matrix-close').addEventListener('click', () => $('matrix').close());
  $('matrix').addEventListener('click', (e) => { if (e.target === $('matrix')) $('matrix').close(); });
  $('matrix').addEventListener('close', () => $('matrix-open').focus());
  $('matrix-only').addEventListener('change', renderMatrix);
  alerting.on = chooseAlert();
  for (const name of ['pointerdown', 'keydown']) document.addEventListener(name, wakeAudio, true);
  applyFilter();
  applyLanguage();
  connect();
  setInterval(tick, 15000);
  setInterval(renderOnAir, 1000);
});
