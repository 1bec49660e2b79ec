// The web page as the house's network sees it, under attack: the real
// program on 192.0.2.1 in a network namespace of the test's own, the
// attacking clients (tests/web/attack.mjs) in a second one joined to it by a
// veth pair, both removed at the end. Each case measures the program's tick
// periods (from its port trace), its resident memory and its open files
// while the attack runs, and fails past the figures below.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ScriptedLog, prepareFolder, sleep } from './harness.mjs';

const build = path.resolve(process.env.FLUVERT_BUILD_DIR || 'build');
const clickLib = process.env.FLUVERT_CLICK_FILE_LIB;
const attackScript = path.join(path.dirname(new URL(import.meta.url).pathname), 'attack.mjs');
const id = process.pid % 100000;
const SERVER_NS = `fluvert-s${id}`;
const CLIENT_NS = `fluvert-c${id}`;
const HOST = '192.0.2.1';
const PORT = 8080;
const GUESSERS = 200;  // addresses of the clients' namespace, 192.0.2.10 on
const COOL = [60.12, 61.34, 62.56, 20.78, 21.0];

// The figures a case fails past.
const LIMITS = {
  tickOffMs: 40,        // the worst tick period, off its 1000 ms
  bodiesRssMb: 40,      // resident memory gained while 300 MB bodies are sent
  urlsRssMb: 40,        // ... while 50 MB URLs and headers are sent
  socketsRssMb: 60,     // ... while 1000 pages connect
  socketsKeptMb: 15,    // ... and kept 3 s after they left
  openFiles: 400,       // the program's open files with 1100 idle connections
  wrongPerSecond: 6,    // wrong tokens looked at per second, from all addresses
};

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();

function makeNetwork() {
  ip('netns', 'add', SERVER_NS);
  ip('netns', 'add', CLIENT_NS);
  ip('link', 'add', 'fvs', 'netns', SERVER_NS, 'type', 'veth', 'peer', 'name', 'fvc', 'netns', CLIENT_NS);
  ip('-n', SERVER_NS, 'addr', 'add', `${HOST}/24`, 'dev', 'fvs');
  const batch = ['addr add 192.0.2.2/24 dev fvc'];
  for (let i = 0; i < GUESSERS; ++i) batch.push(`addr add 192.0.2.${10 + i}/24 dev fvc`);
  execFileSync('ip', ['-n', CLIENT_NS, '-batch', '-'], { input: batch.join('\n') + '\n' });
  for (const [ns, dev] of [[SERVER_NS, 'fvs'], [CLIENT_NS, 'fvc']]) {
    ip('-n', ns, 'link', 'set', 'lo', 'up');
    ip('-n', ns, 'link', 'set', dev, 'up');
  }
}

function removeNetwork() {
  for (const ns of [SERVER_NS, CLIENT_NS]) {
    try { ip('netns', 'del', ns); } catch { /* not made */ }
  }
}

// One client's run in the clients' namespace; its JSON line.
function attack(what, arg = 0, token = '') {
  return new Promise((resolve, reject) => {
    const child = spawn('ip', ['netns', 'exec', CLIENT_NS, process.execPath, attackScript, what, HOST, String(PORT), token, String(arg)],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => {
      try { resolve(JSON.parse(out.trim().split('\n').pop())); } catch { reject(new Error(`${what}: exit ${code}\n${out}\n${err}`)); }
    });
  });
}

const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const openFiles = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

// The tick starts in the trace: a write more than 500 ms after the one
// before it (the other writes of a tick follow it within a few hundred ms).
function tickStarts(trace) {
  const starts = [];
  let last = -1e9;
  for (const line of fs.readFileSync(trace, 'utf8').split('\n')) {
    const t = Number(line.split(' ')[0]);
    if (!line || Number.isNaN(t)) continue;
    if (t - last > 500) starts.push(t);
    last = t;
  }
  return starts;
}

// A run ended from outside (ctest's timeout) still removes its namespaces.
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    removeNetwork();
    process.exit(1);
  });
}

describe('the web page on the house network, under attack', () => {
  let dir, log, child, pid, token, trace;

  before(async () => {
    if (process.getuid() !== 0) throw new Error('the network test makes network namespaces: run it as root (CI does)');
    if (!clickLib) throw new Error('FLUVERT_CLICK_FILE_LIB names no library: run the test through ctest');
    removeNetwork();
    makeNetwork();
    dir = prepareFolder();
    log = new ScriptedLog(path.join(dir, 'keeper.log'), COOL);
    trace = path.join(dir, 'port.trace');
    const clicks = path.join(dir, 'clicks');
    fs.writeFileSync(clicks, '');
    child = spawn('ip', ['netns', 'exec', SERVER_NS, path.join(build, 'fluvert'), '--port=none', '--port-trace', 'port.trace', '--web', `${HOST}:${PORT}`], {
      cwd: dir,
      env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', LD_PRELOAD: clickLib, FLUVERT_TEST_CLICK_FILE: clicks },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    pid = child.pid;  // ip netns exec runs the program in its own place
    for (let i = 0; i < 100 && !fs.existsSync(path.join(dir, 'web.token')); ++i) await sleep(100);
    token = fs.readFileSync(path.join(dir, 'web.token'), 'utf8').trim();
    assert.equal((await attack('wait', 0, token)).up, true, 'the program answers');
    fs.appendFileSync(clicks, 'Start_sys_button\n');
    for (let i = 0; i < 50 && tickStarts(trace).length < 4; ++i) await sleep(200);
    assert.ok(tickStarts(trace).length >= 4, 'the system runs and ticks');
  });

  after(async () => {
    if (child && child.exitCode === null) {
      child.kill('SIGTERM');
      await Promise.race([new Promise((done) => child.on('exit', done)), sleep(5000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    log?.stop();
    removeNetwork();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Runs an attack while the program's memory and open files are sampled
  // every 100 ms; the tick periods are those that ended during it.
  async function measured(what, arg) {
    const rss0 = rssKb(pid);
    let rssMax = rss0;
    let filesMax = openFiles(pid);
    const sampler = setInterval(() => {
      rssMax = Math.max(rssMax, rssKb(pid));
      filesMax = Math.max(filesMax, openFiles(pid));
    }, 100);
    const ticks0 = tickStarts(trace).length;
    const result = await attack(what, arg, token);
    await sleep(2100);  // a whole tick after it too
    clearInterval(sampler);
    const starts = tickStarts(trace).slice(Math.max(0, ticks0 - 1));
    const off = starts.slice(1).map((t, i) => Math.abs(t - starts[i] - 1000));
    const m = {
      result, rssBeforeMb: Math.round(rss0 / 1024), rssGainMb: Math.round((rssMax - rss0) / 1024),
      openFilesMax: filesMax, periods: off.length, worstTickOffMs: Math.max(0, ...off),
      within2ms: off.filter((d) => d <= 2).length,
    };
    console.log(`# ${what} ${arg}: ${JSON.stringify(m)}`);
    assert.ok(m.periods >= 1, `ticks ran during ${what}`);
    assert.ok(m.worstTickOffMs <= LIMITS.tickOffMs, `a tick ${m.worstTickOffMs} ms off during ${what}`);
    return m;
  }

  test('1100 idle connections: capped, closed after 10 s, the log and a page still open', async () => {
    const m = await measured('idle', 1100);
    assert.ok(m.openFilesMax <= LIMITS.openFiles, `${m.openFilesMax} open files`);
    assert.ok(m.result.closedIn2s >= 500, `past the cap closed at once: ${m.result.closedIn2s}`);
    assert.equal(m.result.leftOpen, 0, 'none left open past the header timeout');
    assert.ok(m.result.heldLongestMs <= 11500, `held ${m.result.heldLongestMs} ms`);
    assert.equal(m.result.statusDuring, 200, 'a page with the token gets in meanwhile');
    assert.ok(m.result.readingAgeDuring < 3000, `the reading ${m.result.readingAgeDuring} ms old`);
  });

  test('300 MB bodies, three with a length and one chunked: 413 before they are read', async () => {
    const m = await measured('bodies', 300);
    assert.ok(m.rssGainMb <= LIMITS.bodiesRssMb, `+${m.rssGainMb} MB`);
    for (const r of m.result.runs) {
      assert.ok(r.status === 413 || r.status === null, `answered ${r.status}`);
      assert.ok(r.sentMb < 50, `the server took ${r.sentMb} MB before it closed`);
    }
    assert.equal(m.result.announced, 413, 'the 413 as a client sees it');
    assert.equal(m.result.statusAfter, 200);
  });

  test('four 50 MB URLs and headers at once: 414 and 431, the tick on time', async () => {
    const m = await measured('urls', 50);
    assert.ok(m.rssGainMb <= LIMITS.urlsRssMb, `+${m.rssGainMb} MB`);
    assert.deepEqual(m.result.statuses.map((s) => (typeof s === 'number' ? s : 'reset')).map((s) => [414, 431, 'reset'].includes(s)), [true, true, true, true], JSON.stringify(m.result.statuses));
    assert.ok(m.result.statuses.includes(414), 'a client sees the 414');
    assert.equal(m.result.statusAfter, 200);
  });

  test('1000 pages connecting at once: capped and rate-limited, their memory given back', async () => {
    const m = await measured('sockets', 1000);
    assert.ok(m.rssGainMb <= LIMITS.socketsRssMb, `+${m.rssGainMb} MB`);
    assert.ok((m.result.counts.history || 0) >= 1 && m.result.counts.history <= 64, JSON.stringify(m.result.counts));
    assert.ok((m.result.counts['refused 503'] || 0) >= 900, JSON.stringify(m.result.counts));
    await sleep(3000);
    const kept = Math.round(rssKb(pid) / 1024) - m.rssBeforeMb;
    console.log(`# sockets: ${kept} MB kept 3 s after`);
    assert.ok(kept <= LIMITS.socketsKeptMb, `${kept} MB kept after the pages left`);
  });

  test(`wrong tokens from ${GUESSERS} addresses: a budget for all, the right token still heard`, async () => {
    const m = await measured('guesses', GUESSERS);
    assert.ok(m.result.wrongHeardPerSecond <= LIMITS.wrongPerSecond, JSON.stringify(m.result));
    assert.ok((m.result.counts[429] || 0) > 100, JSON.stringify(m.result));
    assert.equal(m.result.rightTokenFromAGuesser, 200);
  });
});
