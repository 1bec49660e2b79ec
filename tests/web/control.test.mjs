// The page as the operator's panel (--web-control), in Debian's chromium
// against the real program on a scripted log: a whole run operated from the
// phone alone without a window, a window and two pages at once, commands
// without the token or from a foreign site refused, and a port that fails
// without a window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Program, ScriptedLog, freePort, launchBrowser, prepareFolder, sleep } from './harness.mjs';

const TICK_MS = 1000;
// The packing below its threshold: automatic take-off is open.
const TEMPS = [60.12, 70.34, 62.56, 20.78, 21.0];
const PHONE = { viewport: { width: 375, height: 812 }, deviceScaleFactor: 2 };

async function command(program, name, body, headers = {}) {
  return fetch(`${program.base}/api/control/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
}
const bearer = (program) => ({ Authorization: `Bearer ${program.token()}` });
// What the operator sets, leaving out what the regulation moves itself.
const settable = (s) => ({
  mode: s.mode, target: s.target, running: s.running, valve: s.controls.valve_command,
  thresholds: s.controls.thresholds, tick: s.controls.tick_period, tolerance: s.controls.tolerance,
  manual: s.controls.manual_on, rate: s.controls.manual_rate,
});

// A POST with headers that fetch() would not send as given (Origin, Host).
function rawPost(port, urlPath, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method: 'POST', headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const traceLines = (dir) => fs.readFileSync(path.join(dir, 'port.trace'), 'utf8').trim().split('\n');
const journalText = (dir) =>
  fs.readdirSync(path.join(dir, 'journal')).map((f) => fs.readFileSync(path.join(dir, 'journal', f), 'utf8')).join('');
// A line of mytunes.log, 1 the first.
const settingsLine = (dir, k) => fs.readFileSync(path.join(dir, 'mytunes.log'), 'latin1').split('\r\n')[k - 1].trim();
// The register bits of a pin role's checked items (lines 7.. of mytunes.log,
// eight per role: ps valve open, pf valve close).
function roleBits(dir, role) {
  const first = { ps: 7, pf: 15 }[role];
  let bits = 0;
  for (let i = 0; i < 8; ++i) if (settingsLine(dir, first + i) === 'True') bits |= 1 << i;
  return bits;
}

async function openPanel(browser, program, withToken = true) {
  const page = await browser.newPage(PHONE);
  await page.goto(program.base + '/' + (withToken ? `?token=${program.token()}` : ''));
  return page;
}

describe('without a window, operated from the phone alone', () => {
  let dir, program, log, browser, page;

  before(async () => {
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), TEMPS);
    program = new Program(dir, await freePort(), ['--headless', '--web-control']);
    await program.start();
    browser = await launchBrowser();
    page = await openPanel(browser, program);
    await page.locator('#control').waitFor({ state: 'visible', timeout: 5000 });
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
    log?.stop();
  });

  test('a whole run: mode, packing threshold, start, valve held, rate nudged, stop', async () => {
    await page.click('#ctl_mode_pwm');
    await program.waitFor('PWM take-off', (s) => s.mode === 'pwm');
    await page.locator('#ctl_mode_pwm.on').waitFor({ timeout: TICK_MS });

    // The packing's threshold: the slider, then a tenth up with the button.
    await page.locator('#ctl_v2').fill('785');
    await program.waitFor('785', (s) => s.controls.thresholds[1].value === 785);
    await page.locator('#ctl_v2_value', { hasText: '78.5' }).waitFor({ timeout: TICK_MS });
    await page.click('#ctl_v2_up');
    await program.waitFor('786', (s) => s.controls.thresholds[1].value === 786);
    await page.locator('#ctl_v2_value', { hasText: '78.6' }).waitFor({ timeout: TICK_MS });
    assert.equal(settingsLine(dir, 69), '786', 'V(2) in mytunes.log');

    // The start shows what the run will use and waits for the operator.
    await page.click('#ctl_start');
    const text = await page.locator('#ctl_confirm_text').textContent();
    assert.match(text, /Широтно-импульсное управление/);
    assert.match(text, /Насадка: 78\.6 °C/);
    assert.equal((await program.status()).running, false);
    await page.click('#ctl_start_yes');
    await program.waitFor('running', (s) => s.running);
    await page.locator('#ctl_confirm').waitFor({ state: 'hidden', timeout: TICK_MS });
    assert.equal(await page.locator('#ctl_start').isDisabled(), true, 'a start while running');

    // Held closed, the valve's close pin rises in the port trace and the
    // valve stays closed over the ticks (PWM take-off would open it for a
    // share of each).
    const closeBits = roleBits(dir, 'pf');
    assert.ok(closeBits, 'the settings give the valve a close pin');
    const before = traceLines(dir).length;
    await page.click('#ctl_valve_closed');
    await program.waitFor('valve held closed', (s) => s.controls.valve_command === 'closed' && !s.valve_open);
    for (let i = 0; i < 6; ++i) {
      await sleep(TICK_MS / 2);
      const held = await program.status();
      assert.equal(held.valve_open, false, 'the held valve opened');
      assert.equal(held.running, true);
    }
    assert.ok(traceLines(dir).slice(before).some((l) => Number(l.split(' ')[1]) & closeBits), 'the close pin in the trace');
    await page.locator('#ctl_valve_closed.on').waitFor({ timeout: TICK_MS });

    // The rate buttons work in automatic: one percent more.
    await page.click('#ctl_valve_auto');
    await program.waitFor('automatic', (s) => s.controls.valve_command === 'auto' && s.controls.rate_up_enabled);
    const rate = (await program.status()).controls.pwm_rate_percent;
    await page.locator('#ctl_rate_up:not([disabled])').waitFor({ timeout: TICK_MS });
    await page.click('#ctl_rate_up');
    await program.waitFor('rate up', (s) => s.controls.pwm_rate_percent >= Math.min(100, rate + 1) - 1e-9);

    // The page's stop.
    await page.click('#stop');
    await page.click('#confirm_yes');
    await program.waitFor('stopped', (s) => !s.running);

    const journal = journalText(dir);
    for (const what of ['127.0.0.1 mode {""mode"":""pwm""}', '127.0.0.1 threshold {""row"":2,""value"":786}',
      '127.0.0.1 start', '127.0.0.1 valve {""command"":""closed""}', '127.0.0.1 rate_up', 'system start']) {
      assert.ok(journal.includes(what), `the journal has ${what}`);
    }
  });

  test('a command from a foreign site is refused, with the right token too', async () => {
    const s0 = await program.status();
    const headers = { ...bearer(program), 'Content-Type': 'application/json', Host: `127.0.0.1:${program.port}` };
    const foreign = await rawPost(program.port, '/api/control/mode', { ...headers, Origin: 'http://evil.example' }, '{"mode":"steam"}');
    assert.equal(foreign.statusCode, 403);
    const named = await rawPost(program.port, '/api/control/mode', { ...headers, Host: `evil.example:${program.port}` }, '{"mode":"steam"}');
    assert.ok(named.statusCode === 403 || named.statusCode === 401, `a foreign Host: ${named.statusCode}`);
    assert.equal((await program.status()).mode, s0.mode);
    const own = await rawPost(program.port, '/api/control/mode',
      { ...headers, Origin: `http://127.0.0.1:${program.port}` }, '{"mode":"steam"}');
    assert.equal(own.statusCode, 200);
  });

  test('without the token every command is refused and changes nothing', async () => {
    const s0 = await program.status();
    const cases = [
      ['no token', {}, 401],
      ['a wrong token', { Authorization: 'Bearer 0123456789abcdef0123456789abcdef' }, 403],
    ];
    for (const [name, headers, code] of cases) {
      for (const [cmd, body] of [['mode', { mode: 'steam' }], ['threshold', { row: 2, value: 700 }],
        ['valve', { command: 'open' }], ['tick_period', { value: 9 }]]) {
        const r = await command(program, cmd, body, headers);
        // After a wrong token the peer waits: 429 is a refusal too.
        assert.ok(r.status === code || r.status === 429, `${name} ${cmd}: HTTP ${r.status}`);
      }
    }
    await sleep(TICK_MS);
    assert.deepEqual(settable(await program.status()), settable(s0));
    // A page without the token watches and has no panel.
    const bare = await openPanel(browser, program, false);
    await bare.locator('#rows .row').first().waitFor({ timeout: 3 * TICK_MS });
    assert.equal(await bare.locator('#control').isHidden(), true);
    await bare.close();
    assert.ok(journalText(dir).includes('web command refused'));
  });

});

describe('a window and two pages at once', () => {
  let dir, program, log, browser, one, two;

  before(async () => {
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), TEMPS);
    program = new Program(dir, await freePort(), ['--web-control']);
    await program.start();
    browser = await launchBrowser();
    one = await openPanel(browser, program);
    two = await openPanel(browser, program);
    for (const p of [one, two]) await p.locator('#control').waitFor({ state: 'visible', timeout: 5000 });
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
    log?.stop();
  });

  // What the window shows of a control, asked through the click library.
  async function shown(name) {
    const out = program.clicks + '.out';
    const start = fs.existsSync(out) ? fs.readFileSync(out, 'utf8').length : 0;
    program.click('?' + name);
    for (let i = 0; i < 50; ++i) {
      await sleep(100);
      const added = fs.existsSync(out) ? fs.readFileSync(out, 'utf8').slice(start) : '';
      const m = added.match(new RegExp(`^${name}=(.*)$`, 'm'));
      if (m) return m[1];
    }
    throw new Error(`the window did not say what ${name} shows`);
  }

  test('a click in the window shows on both pages, a page\'s command in the window and the other page', async () => {
    program.click('par');
    for (const p of [one, two]) await p.locator('#ctl_mode_steam.on').waitFor({ timeout: 2 * TICK_MS });

    await one.click('#ctl_target_packing');
    await two.locator('#ctl_target_packing.on').waitFor({ timeout: 2 * TICK_MS });
    assert.equal(await shown('opstop_2'), '1');

    // The packing governs now; its threshold from the other page.
    await two.locator('#ctl_v2').fill('772');
    await one.locator('#ctl_v2_value', { hasText: '77.2' }).waitFor({ timeout: 2 * TICK_MS });
    assert.equal(await shown('V_2'), String(200 + 1000 - 772));
    assert.equal(await one.locator('#ctl_v1').isDisabled(), true, 'the condenser left out, as in the window');

    // Started in the window, the pages' start is greyed; stopped from a page.
    program.click('Start_sys_button');
    for (const p of [one, two]) await p.locator('#ctl_start[disabled]').waitFor({ timeout: 2 * TICK_MS });
    const r = await command(program, 'start', { confirm: {} }, bearer(program));
    assert.equal(r.status, 409, 'a start while running');
    assert.equal((await command(program, 'stop', {}, bearer(program))).status, 200);
    await program.waitFor('stopped', (s) => !s.running && s.stop_reason === 'Остановлено пользователем');
  });

  test('the panel greys while the link is lost', async () => {
    await program.stop();
    await one.locator('#link').waitFor({ state: 'visible', timeout: 10 * TICK_MS });
    assert.equal(await one.locator('#ctl_mode_pwm').isDisabled(), true);
    assert.equal(await one.locator('#ctl_v2').isDisabled(), true);
  });
});

describe('a port that fails, without a window', () => {
  let dir, program, log;

  before(async () => {
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), TEMPS);
    program = new Program(dir, await freePort(), ['--headless', '--web-control', '--port=missing']);
    await program.start();
  });
  after(async () => {
    await program?.stop();
    log?.stop();
  });

  test('keeps the ticks going (port trace) and shows the port\'s texts in News', async () => {
    const s0 = await program.status();
    const confirm = { mode: s0.mode, target: s0.target, thresholds: s0.controls.thresholds.map((b) => b.value) };
    assert.equal((await command(program, 'start', { confirm }, bearer(program))).status, 200);
    // Every tick reads the log: its time stamp moves while the ticks go on.
    const s1 = await program.waitFor('ticks', (s) => s.running && s.log_time !== '');
    const lines = traceLines(dir).length;
    const times = new Set();
    for (let i = 0; i < 8; ++i) {
      times.add((await program.status()).log_time);
      await sleep(TICK_MS / 2);
    }
    const s2 = await program.status();
    assert.ok(times.size >= 3, `the log was read at ${[...times]}`);
    assert.equal(s2.running, true);
    assert.ok(traceLines(dir).length >= lines + 3, 'the port trace goes on');
    assert.ok(s1.news.length > 0);
    assert.match(s2.news, /LPT driver error\r\nIstall ppdev or ioperm 0x378/);
    assert.match(program.output, /LPT driver error/);
    await program.stop();
    assert.equal(program.child.exitCode, 0);
    assert.ok(journalText(dir).includes('port message'));
  });
});

describe('the controls picture', () => {
  test('the panel at 375 px', async () => {
    const dir = prepareFolder();
    const log = new ScriptedLog(path.join(dir, 'keeper.log'), TEMPS);
    const program = new Program(dir, await freePort(), ['--headless', '--web-control']);
    const browser = await launchBrowser();
    try {
      await program.start();
      const page = await openPanel(browser, program);
      await page.locator('#control').waitFor({ state: 'visible', timeout: 5000 });
      await page.click('#ctl_mode_pwm');
      await page.locator('#ctl_mode_pwm.on').waitFor({ timeout: 2 * TICK_MS });
      const file = process.env.FLUVERT_WEB_CONTROL_SCREENSHOT || path.join(os.tmpdir(), `fluvert-web-control-${process.pid}.png`);
      await page.locator('#control').screenshot({ path: file });
      assert.ok(fs.statSync(file).size > 10000);
      if (!process.env.FLUVERT_WEB_CONTROL_SCREENSHOT) fs.rmSync(file);
    } finally {
      await browser.close();
      await program.stop();
      log.stop();
    }
  });
});
