// The phone's view of the column: a WebSocket brings the history once and
// then every snapshot; the page draws the state, the rows, the countdowns and
// the chart, sounds the alarm and sends the stop. It changes nothing else.
'use strict';

// Every text the page shows, in one place.
const TEXT = {
  running: 'РАБОТАЕТ',
  stopped: 'ОСТАНОВЛЕНА',
  never: 'Система не запускалась',
  link_lost: 'Нет связи с программой — переподключение…',
  link_lost_at: (t) => `Нет связи с программой: данные на ${t}, переподключение…`,
  data_at: (t) => `данные на ${t}`,
  sound_off: 'Нажмите, чтобы включить звук тревоги',
  sound_on: 'Звук тревоги включён: остановка, отсчёт до остановки, потеря связи',
  sound_blocked: 'Браузер не даёт странице звучать: нажмите здесь, чтобы включить звук тревоги',
  alarm_on: 'ТРЕВОГА — нажмите, чтобы выключить звук',
  awake_off: 'Экран может погаснуть: этот браузер не даёт странице держать его включённым',
  no_reading: '—',
  mode: 'Отбор',
  valve: 'Клапан',
  valve_open: 'открыт',
  valve_closed: 'закрыт',
  valve_unknown: 'неизвестно',
  elapsed: 'Время работы',
  age: 'Последнее показание',
  age_none: 'нет',
  age_stale: 'устарело',
  seconds_ago: 'с назад',
  threshold: 'порог',
  cooler_stop: 'отключение',
  cooler_cooling: 'охлаждение',
  not_read: 'ошибка чтения',
  countdown: (limit, ticks, s) => `До остановки «${limit}»: ${ticks} такт. (${Math.round(s)} с)`,
  span_hour: 'Последний час',
  span_run: 'Весь цикл',
  news: 'Сообщения программы',
  stop: 'Стоп системы',
  confirm: 'Остановить систему? Отбор закроется, нагрев отключится.',
  confirm_yes: 'Да, остановить',
  confirm_no: 'Отмена',
  stop_failed: 'Не остановлено: ',
  stop_no_link: 'нет связи с программой',
  stop_no_answer: 'нет ответа',
  journal: 'Журнал за сегодня (CSV)',
  chart_hint: 'Нажмите на ряд, чтобы убрать его с графика или вернуть: шкала подстроится под остальные. Полоса внизу — клапан: зелёная открыт, красная закрыт.',
  modes: { liquid: 'Жидкость', steam: 'Пар', pwm: 'Широтно-импульсное управление' },
};

const ROW_COLOURS = ['#1f5fbf', '#d62728', '#2a9d3a', '#8a3fbf'];
const HOUR_S = 3600;
const MAX_POINTS = 200000;

const $ = (id) => document.getElementById(id);
const token = new URLSearchParams(location.search).get('token') || '';
const withToken = (path) => (token ? `${path}?token=${encodeURIComponent(token)}` : path);
// The answer to this page set the cookie that keeps the token: the address
// bar and the browser's history lose it.
if (token) history.replaceState(null, '', location.pathname);
const LINK_ALARM_MS = 15000;  // a loss of the link this long sounds the alarm

let status = null;        // the latest snapshot
let receivedAt = 0;       // when it came, by this phone's clock
let clockOffset = 0;      // the program's clock minus this phone's
let lastMessageAt = 0;
let span = 'hour';
let socket = null;
let retryMs = 500;
let audio = null;
let alarmedCountdowns = new Set();
let linkDown = false;     // no word from the program: what the page shows is old
let linkDownSince = 0;
let linkAlarmed = false;
let alarming = false;     // sounding until the operator taps it off
let alarmTimer = null;
let wakeLock = null;
let wakeAsked = false;

// Chart data in columns: time in seconds, four rows, four thresholds, cooling.
const data = { t: [], v: [[], [], [], []], th: [[], [], [], []], cool: [], valve: [], run: [] };
let stops = [];
let runStarted = null;
let plot = null;
const hiddenRows = new Set();  // rows the operator took off the chart

function two(n) { return String(n).padStart(2, '0'); }
function clockTime(ms) { const d = new Date(ms); return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`; }
function duration(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

function setTexts() {
  for (const [id, key] of [['mode_label', 'mode'], ['valve_label', 'valve'], ['elapsed_label', 'elapsed'],
    ['age_label', 'age'], ['span_hour', 'span_hour'], ['span_run', 'span_run'], ['news_label', 'news'],
    ['stop', 'stop'], ['confirm_text', 'confirm'], ['confirm_yes', 'confirm_yes'],
    ['confirm_no', 'confirm_no'], ['journal', 'journal'], ['link', 'link_lost'], ['sound', 'sound_off'],
    ['chart_hint', 'chart_hint']]) {
    $(id).textContent = TEXT[key];
  }
  $('journal').href = withToken('journal.csv');
}

// ---- the state ----

function render() {
  if (!status) return;
  const s = status;
  document.body.classList.toggle('lost', linkDown);
  const state = $('state');
  state.className = 'state ' + (linkDown ? 'lost' : s.running ? 'running' : 'stopped');
  $('state_word').textContent = s.running ? TEXT.running : TEXT.stopped;
  const reason = s.running ? ''
    : s.stop_reason ? `${s.stop_reason}${s.stopped_at ? ' · ' + clockTime(s.stopped_at) : ''}` : TEXT.never;
  $('state_reason').textContent = linkDown ? TEXT.data_at(clockTime(s.t)) + (reason ? ` · ${reason}` : '') : reason;
  // A stopped system has nothing to stop; a page without the link does not know.
  $('stop').disabled = !s.running || linkDown;
  keepAwake();
  $('mode').textContent = TEXT.modes[s.mode] || s.mode;
  const valve = $('valve');
  valve.textContent = s.valve_open ? TEXT.valve_open : s.valve_known ? TEXT.valve_closed : TEXT.valve_unknown;
  valve.className = 'value ' + (s.valve_open ? 'open' : s.valve_known ? 'closed' : '');
  renderRows(s);
  renderCountdowns(s);
  $('news').textContent = s.news.replace(/\r\n/g, '\n');
  renderClock();
}

function renderRows(s) {
  const box = $('rows');
  box.replaceChildren();
  for (const r of s.rows) {
    if (!r.in_use) continue;
    const row = document.createElement('div');
    row.className = 'row';
    row.dataset.row = r.row;
    row.style.background = r.colour;
    row.style.borderLeft = `8px solid ${hiddenRows.has(r.row) ? '#ccc' : ROW_COLOURS[r.row - 1]}`;
    row.addEventListener('click', () => toggleRow(r.row));
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = r.name;
    const reading = document.createElement('span');
    reading.className = 'reading';
    // Before the first reading the caption holds a placeholder, not a temperature.
    reading.textContent = s.reading_age_ms < 0 ? TEXT.no_reading : r.read_error ? TEXT.not_read : r.reading;
    const th = document.createElement('span');
    th.className = 'threshold';
    th.textContent = r.cooling_threshold !== null
      ? `${TEXT.cooler_stop} ${r.threshold.toFixed(1)}, ${TEXT.cooler_cooling} ${r.cooling_threshold.toFixed(1)} °C`
      : `${TEXT.threshold} ${r.threshold.toFixed(1)} °C`;
    row.append(name, reading, th);
    box.append(row);
  }
}

function renderCountdowns(s) {
  const box = $('countdowns');
  box.replaceChildren();
  const now = new Set();
  for (const c of s.countdowns) {
    const d = document.createElement('div');
    d.dataset.id = c.id;
    d.textContent = c.text || TEXT.countdown(c.limit, c.ticks, c.seconds);
    box.append(d);
    now.add(c.id);
    if (!alarmedCountdowns.has(c.id)) alarm();
  }
  alarmedCountdowns = now;
  // The run phase and the air pressure: what the take-off waits for, no alarm.
  for (const line of [s.phase && s.running ? s.phase.text : '', s.pressure ? s.pressure.text : '']) {
    if (!line) continue;
    const d = document.createElement('div');
    d.className = 'phase';
    d.textContent = line;
    box.append(d);
  }
}

// The run's time and the reading's age go on between snapshots.
function renderClock() {
  // Without the link the times stay as the last data had them.
  if (!status || linkDown) return;
  const since = Date.now() - receivedAt;
  $('elapsed').textContent = duration(status.run_elapsed_ms + (status.running ? since : 0));
  const age = $('age');
  const rows = $('rows');
  if (status.reading_age_ms < 0) {
    age.textContent = TEXT.age_none;
    age.className = 'value stale';
    rows.classList.add('stale');
    return;
  }
  const ms = status.reading_age_ms + since;
  // The controller marks the readings old from the first log read that fails.
  const stale = status.readings_stale || ms > 3 * status.tick_period_s * 1000 + 2000;
  age.textContent = stale ? `${TEXT.age_stale}: ${Math.round(ms / 1000)} ${TEXT.seconds_ago}`
    : `${Math.round(ms / 1000)} ${TEXT.seconds_ago}`;
  age.className = 'value' + (stale ? ' stale' : '');
  rows.classList.toggle('stale', stale);
}

function toggleRow(row) {
  if (hiddenRows.has(row)) hiddenRows.delete(row); else hiddenRows.add(row);
  if (plot) applyHidden();
  render();
}

function applyHidden() {
  for (let i = 0; i < 4; ++i) {
    const show = !hiddenRows.has(i + 1);
    plot.setSeries(1 + i, { show });
    plot.setSeries(5 + i, { show });
    if (i === 3) plot.setSeries(9, { show });
  }
}

// ---- the alarm ----

// Three tones; again every few seconds until the operator taps the banner.
function beep() {
  if (navigator.vibrate) navigator.vibrate([300, 150, 300]);
  if (!audio || audio.state !== 'running') return;
  const t0 = audio.currentTime;
  for (let i = 0; i < 3; ++i) {
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.0001, t0 + i * 0.5);
    gain.gain.exponentialRampToValueAtTime(0.6, t0 + i * 0.5 + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t0 + i * 0.5 + 0.35);
    osc.connect(gain).connect(audio.destination);
    osc.start(t0 + i * 0.5);
    osc.stop(t0 + i * 0.5 + 0.4);
  }
}

function alarm() {
  alarming = true;
  beep();
  if (!alarmTimer) alarmTimer = setInterval(beep, 3000);
  soundBanner();
}

function acknowledge() {
  alarming = false;
  clearInterval(alarmTimer);
  alarmTimer = null;
  soundBanner();
}

// What the banner says: the alarm, or whether the page may sound at all.
function soundBanner() {
  const b = $('sound');
  const sounding = audio && audio.state === 'running';
  b.textContent = alarming ? TEXT.alarm_on : !audio ? TEXT.sound_off : sounding ? TEXT.sound_on : TEXT.sound_blocked;
  b.classList.toggle('alarm', alarming);
  b.classList.toggle('on', !alarming && sounding);
}

function soundTapped() {
  // A browser lets a page sound only after a tap on it.
  if (!audio) {
    audio = new (window.AudioContext || window.webkitAudioContext)();
    audio.onstatechange = soundBanner;
  }
  audio.resume().then(soundBanner, soundBanner);
  if (alarming) acknowledge(); else soundBanner();
}

// The screen stays on while a run is on and the page is shown, where the
// browser lets a page keep it on; where it does not, the page says so.
async function keepAwake() {
  const want = !!(status && status.running && !document.hidden);
  const note = $('awake');
  if (!('wakeLock' in navigator)) { note.hidden = !want; return; }
  if (want && !wakeLock && !wakeAsked) {
    wakeAsked = true;
    try {
      wakeLock = await navigator.wakeLock.request('screen');
      wakeLock.addEventListener('release', () => { wakeLock = null; wakeAsked = false; });
      note.hidden = true;
    } catch {
      note.hidden = false;
    }
  } else if (!want && wakeLock) {
    const lock = wakeLock;
    wakeLock = null;
    wakeAsked = false;
    lock.release();
    note.hidden = true;
  } else if (!want) {
    note.hidden = true;
  }
}

// ---- the chart ----

function addPoint(p) {
  data.t.push(p[0] / 1000);
  for (let i = 0; i < 4; ++i) { data.v[i].push(p[1 + i]); data.th[i].push(p[5 + i]); }
  data.cool.push(p[9]);
  data.valve.push(p[10]);
  data.run.push(p[11]);
  if (data.t.length > MAX_POINTS) {
    for (const a of [data.t, ...data.v, ...data.th, data.cool, data.valve, data.run]) a.shift();
  }
}

function chartColumns() {
  return [data.t, ...data.v, ...data.th, data.cool];
}

function xRange() {
  const now = (Date.now() + clockOffset) / 1000;
  // The last hour, or less when there is less to show.
  if (span === 'hour') return [Math.max(now - HOUR_S, Math.min(data.t.length ? data.t[0] : now, now - 60)), now];
  const first = runStarted !== null ? runStarted / 1000 : (data.t.length ? data.t[0] : now - HOUR_S);
  return [Math.min(first, now - 60), now];
}

// The valve as a band along the bottom (green open, red closed) and every
// stop as a line with its reason.
const bandPx = () => Math.max(6, Math.round(8 * devicePixelRatio));

function drawBands(u) {
  const ctx = u.ctx;
  const { left, top, width, height } = u.bbox;
  const band = bandPx();
  ctx.save();
  for (let i = 0; i < data.t.length; ++i) {
    const x0 = u.valToPos(data.t[i], 'x', true);
    const x1 = i + 1 < data.t.length ? u.valToPos(data.t[i + 1], 'x', true) : left + width;
    if (x1 < left || x0 > left + width) continue;
    ctx.fillStyle = data.valve[i] ? '#2a9d3a' : '#c62828';
    ctx.fillRect(Math.max(x0, left), top + height - band, Math.min(x1, left + width) - Math.max(x0, left), band);
  }
  ctx.font = `${Math.round(11 * devicePixelRatio)}px sans-serif`;
  for (const m of stops) {
    const x = u.valToPos(m.t / 1000, 'x', true);
    if (x < left || x > left + width) continue;
    ctx.strokeStyle = '#000';
    ctx.lineWidth = 2 * devicePixelRatio;
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    ctx.fillStyle = '#000';
    ctx.textAlign = x > left + width / 2 ? 'right' : 'left';
    ctx.fillText(m.reason, x + (ctx.textAlign === 'left' ? 4 : -4), top + 14 * devicePixelRatio);
  }
  ctx.restore();
}

function makePlot() {
  const names = status.rows.map((r) => r.name);
  const series = [{}];
  for (let i = 0; i < 4; ++i) series.push({ label: names[i], stroke: ROW_COLOURS[i], width: 2, spanGaps: false });
  for (let i = 0; i < 4; ++i) series.push({ label: `${TEXT.threshold}: ${names[i]}`, stroke: ROW_COLOURS[i], dash: [8, 5], width: 1 });
  series.push({ label: TEXT.cooler_cooling, stroke: ROW_COLOURS[3], dash: [2, 4], width: 1 });
  const box = $('chart');
  plot = new uPlot({
    width: box.clientWidth || 360,
    height: 240,
    series,
    scales: {
      x: { time: true, range: () => xRange() },
      // Tight around what is shown, so that a tenth of a degree shows.
      // The scale's foot is kept free for the valve's band, so that the
      // lowest line is never under it.
      y: { range: (u, min, max) => {
        if (min === null || max === null) return [0, 100];
        const pad = Math.max(0.1, (max - min) * 0.05);
        const plotPx = u.bbox && u.bbox.height > 0 ? u.bbox.height : 190 * devicePixelRatio;
        const share = (bandPx() + 3 * devicePixelRatio) / plotPx;
        const span = max - min + 2 * pad;
        return [min - pad - span * share / (1 - share), max + pad];
      } },
    },
    axes: [{ values: (u, ticks) => ticks.map((t) => clockTime(t * 1000).slice(0, u.scales.x.max - u.scales.x.min < 300 ? 8 : 5)) }, { size: 44, values: (u, v) => v.map((x) => x.toFixed(Math.abs(u.scales.y.max - u.scales.y.min) < 3 ? 1 : 0)) }],
    legend: { show: false },
    // Room on the right for half of the last time label.
    padding: [8, 28, null, null],
    hooks: { draw: [drawBands] },
  }, chartColumns(), box);
  applyHidden();
}

// The chart waits for the first snapshot, which names the rows.
function redraw() {
  if (!status) return;
  if (!plot) makePlot();
  plot.setData(chartColumns());
}

// ---- the link ----

function linkLost() {
  if (!linkDown) {
    linkDown = true;
    linkDownSince = Date.now();
  }
  const banner = $('link');
  banner.textContent = status ? TEXT.link_lost_at(clockTime(status.t)) : TEXT.link_lost;
  banner.hidden = false;
  render();
}

function linkBack() {
  $('link').hidden = true;
  if (!linkDown) return;
  linkDown = false;
  linkAlarmed = false;
  render();
}

function connect() {
  const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws${token ? '?token=' + encodeURIComponent(token) : ''}`;
  const ws = new WebSocket(url);
  socket = ws;
  ws.onopen = () => { retryMs = 500; };
  ws.onmessage = (e) => {
    lastMessageAt = Date.now();
    const m = JSON.parse(e.data);
    if (m.type !== 'history') linkDown = false;
    $('link').hidden = true;
    linkAlarmed = false;
    if (m.type === 'history') {
      for (const a of [data.t, ...data.v, ...data.th, data.cool, data.valve, data.run]) a.length = 0;
      for (const p of m.points) addPoint(p);
      stops = m.stops;
      runStarted = m.run_started;
      redraw();
      return;
    }
    const wasRunning = status ? status.running : null;
    status = m.status;
    receivedAt = Date.now();
    clockOffset = status.t - receivedAt;
    if (status.run_started !== null && status.running) runStarted = status.run_started;
    if (m.point) addPoint(m.point);
    if (m.stop) stops.push(m.stop);
    // A page that fell behind gets what it missed at once.
    for (const p of m.points || []) addPoint(p);
    for (const x of m.stops || []) stops.push(x);
    if (wasRunning === true && !status.running) alarm();
    render();
    window.dispatchEvent(new CustomEvent('fluvert:status', { detail: status }));
    if (m.point || m.stop || m.points || !plot) redraw();
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    linkLost();
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 5000);
  };
}

// A link that is open but silent is as good as lost: the program sends at
// least once a tick.
function watchLink() {
  renderClock();
  if (linkDown && !linkAlarmed && Date.now() - linkDownSince > LINK_ALARM_MS) {
    linkAlarmed = true;
    alarm();
  }
  if (!status || !socket) return;
  const quiet = Date.now() - lastMessageAt;
  if (quiet > 2 * status.tick_period_s * 1000 + 3000) {
    linkLost();
    const ws = socket;
    socket = null;
    ws.onclose = null;
    ws.close();
    connect();
  }
}

// ---- the stop ----

async function sendStop() {
  const result = $('stop_result');
  result.textContent = '';
  $('confirm_yes').disabled = true;
  try {
    for (let attempt = 0; attempt < 10; ++attempt) {
      const headers = { 'Content-Type': 'application/json' };
      if (token) headers.Authorization = `Bearer ${token}`;
      const r = await fetch('api/stop', { method: 'POST', headers, body: '{}' });
      if (r.ok) {
        const answer = await r.json();
        if (answer.result === 'stopped') { $('confirm').hidden = true; return; }
        result.textContent = answer.message;
        return;
      }
      if (r.status !== 503) { result.textContent = TEXT.stop_failed + (await r.text()); return; }
      await new Promise((done) => setTimeout(done, 1000));
    }
    result.textContent = TEXT.stop_failed + TEXT.stop_no_answer;
  } catch {
    // The browser's own words ("Failed to fetch") say nothing to the operator.
    result.textContent = TEXT.stop_failed + TEXT.stop_no_link;
  } finally {
    $('confirm_yes').disabled = false;
  }
}

function start() {
  setTexts();
  $('sound').addEventListener('click', soundTapped);
  document.addEventListener('visibilitychange', keepAwake);
  $('span_hour').addEventListener('click', () => { span = 'hour'; $('span_hour').classList.add('on'); $('span_run').classList.remove('on'); redraw(); });
  $('span_run').addEventListener('click', () => { span = 'run'; $('span_run').classList.add('on'); $('span_hour').classList.remove('on'); redraw(); });
  $('stop').addEventListener('click', () => { $('stop_result').textContent = ''; $('confirm').hidden = false; });
  $('confirm_no').addEventListener('click', () => { $('confirm').hidden = true; });
  $('confirm_yes').addEventListener('click', sendStop);
  window.addEventListener('resize', () => { if (plot) plot.setSize({ width: $('chart').clientWidth, height: 240 }); });
  setInterval(watchLink, 1000);
  connect();
}

start();
