// The web page in Debian's chromium against the real program: what the page
// shows is what the core has, it follows every tick, the stop button stops a
// running system, and a page without the right token or from a foreign site
// changes nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { Program, ScriptedLog, freePort, launchBrowser, prepareFolder, sleep } from './harness.mjs';

const COOL = [60.12, 61.34, 62.56, 20.78, 21.0];
const TICK_MS = 1000;

// What a WebSocket client gets: 'refused' (HTTP status or closed before any
// message) or the type of the first message.
function firstMessage(url, options = {}) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url, options);
    const done = (v) => { ws.terminate(); resolve(v); };
    ws.on('unexpected-response', (req, res) => done(`refused ${res.statusCode}`));
    ws.on('message', (m) => done(JSON.parse(String(m)).type));
    ws.on('close', () => done('refused'));
    ws.on('error', () => done('refused'));
  });
}

// A POST with headers that fetch() would not send as given (Host).
function rawPost(port, urlPath, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method: 'POST', headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res));
    });
    req.on('error', reject);
    req.end('{}');
  });
}

const rowReading = (page, row) => page.locator(`#rows .row[data-row="${row}"] .reading`);

describe('on a loopback address, without a token', () => {
  let dir, program, log, browser, page;

  before(async () => {
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), COOL);
    program = new Program(dir, await freePort());
    await program.start();
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 375, height: 812 }, deviceScaleFactor: 2 });
    await page.goto(program.base + '/');
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
    log?.stop();
  });

  test('the page shows the readings, thresholds and state the core has', async () => {
    await page.locator('#state_word', { hasText: 'ОСТАНОВЛЕНА' }).waitFor({ timeout: TICK_MS });
    // Before the first reading: no number, no countdown on a placeholder, nothing to stop.
    assert.equal((await program.status()).reading_age_ms, -1);
    for (const text of await page.locator('#rows .reading').allTextContents()) assert.equal(text, '—');
    assert.equal(await page.locator('#stop').isDisabled(), true, 'a stopped system has nothing to stop');
    // The log is read on the ticks of a running system.
    program.click('Start_sys_button');
    const s = await program.waitFor('readings', (x) => x.rows[0].reading.startsWith('60.1'));
    assert.equal(s.tick_period_s, 1);
    for (const r of s.rows.filter((x) => x.in_use)) {
      await assert.doesNotReject(
        rowReading(page, r.row).filter({ hasText: r.reading }).waitFor({ timeout: 2 * TICK_MS + 1000 }),
        `row ${r.row} shows ${r.reading}`);
      const threshold = await page.locator(`#rows .row[data-row="${r.row}"] .threshold`).textContent();
      assert.match(threshold, new RegExp(r.threshold.toFixed(1).replace('.', '\\.')));
    }
    await page.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: TICK_MS });
    assert.equal(await page.locator('#valve').textContent(),
      s.valve_open ? 'открыт' : s.valve_known ? 'закрыт' : 'неизвестно');
    assert.equal(await page.locator('#mode').textContent(), 'Жидкость');
    assert.equal(await page.locator('#link').isHidden(), true);
    assert.equal(await page.locator('#stop').isDisabled(), false);
    assert.equal(await page.locator('#news_label').textContent(), 'Сообщения программы');
  });

  test('a new reading shows within a tick of the core taking it', async () => {
    log.set([60.12, 66.66, 62.56, 20.78, 21.0]);
    await program.waitFor('core reads 66.66', (x) => x.rows[1].reading.startsWith('66.66'), 3 * TICK_MS);
    await rowReading(page, 2).filter({ hasText: '66.66' }).waitFor({ timeout: TICK_MS });
  });

  test('the stop button stops the running system with its own reason', async () => {
    await program.waitFor('running', (x) => x.running);
    await page.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: TICK_MS });
    await page.click('#stop');
    await page.locator('#confirm_text').waitFor();
    // Not before the confirmation.
    await sleep(300);
    assert.equal((await program.status()).running, true);
    await page.click('#confirm_yes');
    const s = await program.waitFor('stopped', (x) => !x.running, 2000);
    assert.equal(s.stop_reason, 'Остановлено удалённо');
    assert.equal(s.valve_open, false);
    await page.locator('#state_reason', { hasText: 'Остановлено удалённо' }).waitFor({ timeout: TICK_MS });
  });

  test('a stop countdown shows while it runs; a safety stop with its reason, marked on the chart', async () => {
    program.click('Start_sys_button');
    await program.waitFor('running', (x) => x.running);
    await page.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: TICK_MS });
    // The cooler's output above its stop limit: the countdown to the stop runs.
    log.set([60.12, 61.34, 62.56, 46.5, 21.0]);
    const counting = await program.waitFor('countdown', (x) => x.countdowns.some((c) => c.id === 'net_vodi'), 3 * TICK_MS);
    const limit = counting.countdowns.find((c) => c.id === 'net_vodi').limit;
    await page.locator('#countdowns div[data-id="net_vodi"]', { hasText: `Остановка «${limit}» через` }).waitFor({ timeout: TICK_MS });
    log.set([60.12, 61.34, 96.5, 20.78, 21.0]);
    const s = await program.waitFor('tank stop', (x) => !x.running, 5 * TICK_MS);
    assert.equal(s.stop_reason, 'Достигнут предел температуры бака');
    await page.locator('#state_word', { hasText: 'ОСТАНОВЛЕНА' }).waitFor({ timeout: TICK_MS });
    await page.locator('#state_reason', { hasText: s.stop_reason }).waitFor({ timeout: TICK_MS });
    assert.equal(await page.locator('#countdowns div').count(), 0, 'no countdown after the stop');
    const marks = await page.evaluate('stops.map((m) => m.reason)');
    assert.deepEqual(marks.slice(-2), ['Остановлено удалённо', 'Достигнут предел температуры бака']);
    log.set(COOL);
  });

  test('the journal downloads as CSV', async () => {
    const r = await fetch(program.base + '/journal.csv');
    assert.equal(r.status, 200);
    assert.match(r.headers.get('content-type'), /^text\/csv/);
    assert.match(r.headers.get('content-disposition'), /attachment; filename="\d{4}-\d\d-\d\d\.csv"/);
    assert.match(await r.text(), /Остановлено удалённо/);
  });

  test('a foreign site reaches neither the WebSocket nor the stop, and no CORS header is sent', async () => {
    const ws = `ws://127.0.0.1:${program.port}/ws`;
    const cases = [
      { name: 'own page', options: { origin: program.base }, expect: 'history' },
      { name: 'a program without Origin', options: {}, expect: 'history' },
      { name: 'foreign Origin', options: { origin: 'http://evil.example' }, expect: 'refused 403' },
      { name: 'own port, other host', options: { origin: `http://192.0.2.1:${program.port}` }, expect: 'refused 403' },
      { name: 'foreign Host (a name pointed at loopback)', options: { headers: { Host: `evil.example:${program.port}` }, origin: `http://evil.example:${program.port}` }, expect: 'refused 403' },
    ];
    for (const c of cases) assert.equal(await firstMessage(ws, c.options), c.expect, c.name);

    program.click('Start_sys_button');
    await program.waitFor('running', (x) => x.running);
    const posts = [
      { name: 'foreign Origin', headers: { Origin: 'http://evil.example' } },
      { name: 'foreign Host', headers: { Host: `evil.example:${program.port}` } },
    ];
    for (const p of posts) {
      const r = await rawPost(program.port, '/api/stop', p.headers);
      assert.equal(r.statusCode, 403, p.name);
      assert.equal(r.headers['access-control-allow-origin'], undefined);
    }
    const pre = await fetch(program.base + '/api/stop', { method: 'OPTIONS', headers: { Origin: 'http://evil.example', 'Access-Control-Request-Method': 'POST' } });
    assert.equal(pre.headers.get('access-control-allow-origin'), null);
    assert.equal((await program.status()).running, true);
  });

  test('a page that loses the program says so at once, shows its data as old, and comes back with it', async () => {
    if (!(await program.status()).running) program.click('Start_sys_button');
    await program.waitFor('running', (x) => x.running);
    await page.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: 3 * TICK_MS });
    await page.click('#stop');  // the confirmation is open as the link goes
    const dataTime = (await program.status()).t;
    await program.stop();
    await page.locator('#link').waitFor({ state: 'visible', timeout: 1500 });
    // On the screen wherever the page is scrolled, the state greyed with the time of its data.
    await page.locator('#journal').scrollIntoViewIfNeeded();
    const banner = await page.locator('#link').boundingBox();
    assert.ok(banner.y >= 0 && banner.y < 5, `the banner at ${banner.y} px`);
    assert.match(await page.locator('#link').textContent(), /^Нет связи с программой: данные на \d\d:\d\d:\d\d/);
    assert.equal(await page.evaluate('document.body.classList.contains("lost")'), true);
    const reason = await page.locator('#state_reason').textContent();
    assert.match(reason, /^данные на \d\d:\d\d:\d\d/);
    const shown = new Date(dataTime);
    assert.ok(Math.abs(new Date(shown).setHours(...reason.slice(10, 18).split(':').map(Number)) - dataTime) < 3000, reason);
    assert.equal(await page.evaluate("getComputedStyle(document.getElementById('state')).backgroundColor"), 'rgb(119, 119, 119)');
    const elapsed = await page.locator('#elapsed').textContent();
    await page.click('#confirm_yes');
    await page.locator('#stop_result', { hasText: 'Не остановлено: нет связи с программой' }).waitFor({ timeout: 2000 });
    await page.click('#confirm_no');
    assert.equal(await page.locator('#stop').isDisabled(), true);
    await sleep(1100);
    assert.equal(await page.locator('#elapsed').textContent(), elapsed, 'the run time does not go on');
    const file = process.env.FLUVERT_WEB_LOST_SCREENSHOT || path.join(os.tmpdir(), `fluvert-web-lost-${process.pid}.png`);
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
    if (!process.env.FLUVERT_WEB_LOST_SCREENSHOT) fs.rmSync(file);
    await program.start();
    await page.locator('#link').waitFor({ state: 'hidden', timeout: 8000 });
    program.click('Start_sys_button');
    await rowReading(page, 1).filter({ hasText: '60.12' }).waitFor({ timeout: 2 * TICK_MS + 1000 });
    assert.equal(await page.evaluate('document.body.classList.contains("lost")'), false);
  });

  test('the alarm sounds until it is tapped off, also for a link lost a while', async () => {
    const context = await browser.newContext({ viewport: { width: 375, height: 812 } });
    // Every tone the page makes, counted.
    await context.addInitScript(() => {
      window.tones = 0;
      const make = AudioContext.prototype.createOscillator;
      AudioContext.prototype.createOscillator = function () { window.tones += 1; return make.call(this); };
    });
    const p = await context.newPage();
    await p.clock.install();
    await p.goto(program.base + '/');
    await p.click('#sound');
    await p.locator('#sound.on').waitFor({ timeout: 2000 });
    // Started once only: a click still on its way would start it again after the stop.
    if (!(await program.status()).running) program.click('Start_sys_button');
    await program.waitFor('running', (x) => x.running);
    await p.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: 3 * TICK_MS });
    const awake = await p.evaluate("wakeLock !== null || !document.getElementById('awake').hidden");
    assert.equal(awake, true, 'the screen kept on, or the page says it cannot be');
    assert.equal((await (await fetch(program.base + '/api/stop', { method: 'POST', body: '{}' })).json()).result, 'stopped');
    await p.locator('#state_word', { hasText: 'ОСТАНОВЛЕНА' }).waitFor({ timeout: 3 * TICK_MS });
    assert.equal(await p.evaluate('tones'), 3, 'three tones at the stop');
    await p.clock.runFor(4000);
    assert.equal(await p.evaluate('tones'), 6, 'and again until tapped off');
    assert.equal(await p.locator('#sound').textContent(), 'ТРЕВОГА — нажмите, чтобы выключить звук');
    await p.click('#sound');
    await p.clock.runFor(4000);
    assert.equal(await p.evaluate('tones'), 6, 'silent once tapped');
    assert.match(await p.locator('#sound').textContent(), /^Звук тревоги включён/);

    await program.stop();
    await p.locator('#link').waitFor({ state: 'visible', timeout: 1500 });
    await p.clock.runFor(10000);
    assert.equal(await p.evaluate('tones'), 6, 'a short loss is not an alarm');
    await p.clock.runFor(7000);
    assert.ok(await p.evaluate('tones') > 6, 'a loss that lasts is');
    await program.start();
    await context.close();
  });

  test('a page of another site cannot frame the page; every answer says so', async () => {
    const frame = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!doctype html><iframe id="f" src="${program.base}/" width="375" height="600"></iframe>`);
    });
    await new Promise((done) => frame.listen(0, '127.0.0.1', done));
    try {
      const p = await browser.newPage();
      await p.goto(`http://localhost:${frame.address().port}/`);
      const framed = p.frames().find((f) => f !== p.mainFrame());
      await framed.waitForLoadState();
      // The browser shows its own error page in the frame instead.
      assert.match(framed.url(), /^chrome-error:/, 'the frame is refused');
      assert.equal(await framed.locator('#stop').count(), 0, 'the stop button is not shown in the frame');
      await p.close();
    } finally {
      frame.close();
    }
    for (const url of ['/', '/api/status', '/nothing', '/favicon.ico']) {
      const r = await fetch(program.base + url);
      assert.equal(r.headers.get('content-security-policy'), "default-src 'self'; frame-ancestors 'none'", url);
      assert.equal(r.headers.get('x-frame-options'), 'DENY', url);
      assert.equal(r.headers.get('x-content-type-options'), 'nosniff', url);
      assert.equal(r.headers.get('referrer-policy'), 'no-referrer', url);
    }
    const icon = await fetch(program.base + '/favicon.ico');
    assert.equal(icon.status, 200);
    assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
  });

});

describe('with the token', () => {
  let dir, program, log, browser;

  before(async () => {
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), COOL);
    program = new Program(dir, await freePort(), ['--web-require-token']);
    await program.start();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
    log?.stop();
  });

  test('the token is 128 random bits in a file only its owner reads, kept from run to run', async () => {
    const file = path.join(dir, 'web.token');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.match(program.token(), /^[0-9a-f]{32}$/);
    const before = program.token();
    await program.stop();
    await program.start();
    assert.equal(program.token(), before);
  });

  test('the page opened with the token shows the readings and stops the system', async () => {
    const page = await browser.newPage({ viewport: { width: 360, height: 740 } });
    // A refusal a phone can read, saying what to do.
    assert.equal((await page.goto(program.base + '/')).status(), 401);
    assert.equal(await page.locator('h1').textContent(), 'Нужен ключ доступа');
    assert.match(await page.locator('p').textContent(), /меню Version → «Веб-страница»/);
    assert.ok(await page.evaluate('document.documentElement.scrollWidth') <= 360, 'laid out at the phone\'s width');
    assert.equal((await page.goto(`${program.base}/?token=${program.token()}`)).status(), 200);
    // The token leaves the address bar once the cookie holds it.
    await page.waitForFunction(() => location.search === '');
    // The page keeps the token: the plain address (a bookmark) opens it from now on.
    assert.equal((await page.goto(program.base + '/')).status(), 200);
    program.click('Start_sys_button');
    await page.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: 3 * TICK_MS });
    await rowReading(page, 1).filter({ hasText: '60.12' }).waitFor({ timeout: 2 * TICK_MS + 1000 });
    await page.click('#stop');
    await page.click('#confirm_yes');
    const s = await program.waitFor('stopped', (x) => !x.running, 2000);
    assert.equal(s.stop_reason, 'Остановлено удалённо');
    await page.close();
  });

  test('without or with a wrong token the stop is refused, a guesser is slowed down, the right token is heard', async () => {
    program.click('Start_sys_button');
    await program.waitFor('running', (x) => x.running);
    const stop = (headers) => fetch(program.base + '/api/stop', { method: 'POST', headers, body: '{}' });
    const wrong = '0'.repeat(32);
    const right = { Authorization: `Bearer ${program.token()}` };
    assert.equal((await stop({})).status, 401, 'no token');
    assert.equal((await stop({ Authorization: `Bearer ${wrong}` })).status, 403, 'wrong token');
    assert.equal((await stop({ Authorization: `Bearer ${wrong}` })).status, 429, 'wrong again during its wait');
    const ws = `ws://127.0.0.1:${program.port}/ws`;
    assert.equal(await firstMessage(`${ws}?token=${wrong}`), 'refused 429', 'refused before the upgrade');
    await sleep(1100);
    assert.equal(await firstMessage(ws), 'refused 401', 'WebSocket without a token');
    assert.equal((await program.status()).running, true, 'nothing changed');
    assert.equal((await stop({ Authorization: `Bearer ${wrong}` })).status, 403, 'wrong token');
    // The right token is heard during the wait: a phone behind the guesser's router.
    assert.equal(await firstMessage(`${ws}?token=${program.token()}`), 'history');
    const first = await stop(right);
    assert.equal(first.status, 200);
    assert.equal((await first.json()).result, 'stopped');
    const stopped = await program.waitFor('stopped', (x) => !x.running, 2000);
    assert.equal(stopped.stop_reason, 'Остановлено удалённо');
  });

  test('a stop of a stopped system says so and keeps the reason and time of its stop', async () => {
    const before = await program.waitFor('stopped', (x) => !x.running);
    await sleep(1100);
    const r = await fetch(program.base + '/api/stop', {
      method: 'POST', headers: { Authorization: `Bearer ${program.token()}` }, body: '{}',
    });
    assert.equal(r.status, 200);
    const answer = await r.json();
    assert.equal(answer.result, 'already_stopped');
    assert.equal(answer.message, 'Система уже остановлена');
    const after = await program.status();
    assert.equal(after.stop_reason, before.stop_reason);
    assert.ok(Math.abs(after.stopped_at - before.stopped_at) < 100, 'the time of the stop');
  });
});

describe('the phone picture', () => {
  let dir, program, log, browser, page;

  before(async () => {
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), COOL);
    program = new Program(dir, await freePort());
    await program.start();
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 375, height: 812 }, deviceScaleFactor: 2 });
    await page.goto(program.base + '/');
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
    log?.stop();
  });

  test('the page at 375 x 812, the chart closed in on the top of the column', async () => {
    program.click('Start_sys_button');
    await program.waitFor('running', (x) => x.running);
    // The packing held about its threshold of 78.7, the rest warming.
    const packing = [78.52, 78.61, 78.7, 78.78, 78.84, 78.76, 78.66, 78.58, 78.63, 78.72, 78.81, 78.74];
    for (let i = 0; i < packing.length; ++i) {
      log.set([78.31 + i * 0.01, packing[i], 88.2 + i * 0.05, 24.4 + i * 0.1, 21.0]);
      await sleep(TICK_MS);
    }
    await page.locator('#state_word', { hasText: 'РАБОТАЕТ' }).waitFor({ timeout: TICK_MS });
    // The tank and the cooler taken off the chart: it closes in on the top of the column.
    const yRange = () => page.evaluate('plot.scales.y.max - plot.scales.y.min');
    const wide = await yRange();
    await page.click('#rows .row[data-row="3"]');
    await page.click('#rows .row[data-row="4"]');
    const close = await yRange();
    assert.ok(close < 2.5 && close < wide / 8, `the scale spans ${close} °C, was ${wide}`);
    // At 375 and at 360 px: the lowest line above the valve's band, the last time label inside.
    for (const width of [375, 360]) {
      await page.setViewportSize({ width, height: 812 });
      await sleep(200);
      const c = await page.evaluate(() => {
        let lowest = Infinity;
        for (let i = 1; i < plot.series.length; ++i) {
          if (!plot.series[i].show) continue;
          for (const v of plot.data[i]) if (v !== null && v !== undefined) lowest = Math.min(lowest, v);
        }
        return {
          lowestY: plot.valToPos(lowest, 'y', true),
          bandTop: plot.bbox.top + plot.bbox.height - bandPx(),
          rightRoom: (plot.ctx.canvas.width - plot.bbox.left - plot.bbox.width) / devicePixelRatio,
          chartWidth: document.getElementById('chart').clientWidth,
          canvasWidth: plot.ctx.canvas.width / devicePixelRatio,
        };
      });
      assert.ok(c.lowestY < c.bandTop, `${width} px: the lowest line at ${c.lowestY}, the band from ${c.bandTop}`);
      assert.ok(c.rightRoom >= 24, `${width} px: ${c.rightRoom} px right of the chart for the last label`);
      assert.ok(c.canvasWidth <= c.chartWidth, `${width} px: the chart fits`);
    }
    await page.setViewportSize({ width: 375, height: 812 });
    await sleep(200);
    const file = process.env.FLUVERT_WEB_SCREENSHOT || path.join(os.tmpdir(), `fluvert-web-phone-${process.pid}.png`);
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
    if (!process.env.FLUVERT_WEB_SCREENSHOT) fs.rmSync(file);
  });
});
