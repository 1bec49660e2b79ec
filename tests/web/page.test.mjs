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
    assert.equal(await page.locator('#mode').textContent(), 'Жидклсть');
    assert.equal(await page.locator('#link').isHidden(), true);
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

  test('a page that loses the program says so at once and comes back with it', async () => {
    await program.stop();
    await page.locator('#link').waitFor({ state: 'visible', timeout: 1500 });
    await program.start();
    await page.locator('#link').waitFor({ state: 'hidden', timeout: 8000 });
    program.click('Start_sys_button');
    await rowReading(page, 1).filter({ hasText: '60.12' }).waitFor({ timeout: 2 * TICK_MS + 1000 });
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
    const page = await browser.newPage();
    assert.equal((await page.goto(program.base + '/')).status(), 401);
    assert.equal((await page.goto(`${program.base}/?token=${program.token()}`)).status(), 200);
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
    assert.ok(close < 2 && close < wide / 10, `the scale spans ${close} °C, was ${wide}`);
    const file = process.env.FLUVERT_WEB_SCREENSHOT || path.join(os.tmpdir(), `fluvert-web-phone-${process.pid}.png`);
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
    if (!process.env.FLUVERT_WEB_SCREENSHOT) fs.rmSync(file);
  });
});
