// The real program for the browser tests: a folder with settings for the
// simulated column's plumbing, a log the test writes itself, the program
// offscreen on 127.0.0.1 at a free port, and the browser.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.env.FLUVERT_BUILD_DIR || path.join(repo, 'build'));
const clickLib = process.env.FLUVERT_CLICK_FILE_LIB;

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function two(n) { return String(n).padStart(2, '0'); }

// TempKeeper's line: the time, then five readings of nine characters.
export function logLine(temps, date = new Date()) {
  let line = `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
  for (const t of temps) line += ' ' + t.toFixed(2).padStart(9);
  return line + '\r\n';
}

// A log that gets a line every 250 ms with the readings the test sets.
export class ScriptedLog {
  constructor(file, temps) {
    this.file = file;
    this.temps = temps;
    this.write();
    this.timer = setInterval(() => this.write(), 250);
  }
  set(temps) { this.temps = temps; this.write(); }
  write() { fs.appendFileSync(this.file, logLine(this.temps)); }
  stop() { clearInterval(this.timer); }
}

// The folders made for the programs, removed when the test file's process ends.
const folders = [];
process.on('exit', () => {
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

// A folder with the settings the simulated column uses, a tick a second and
// a logger program that does nothing (the test is the logger).
export function prepareFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fluvert-web-'));
  folders.push(dir);
  execFileSync('bash', [path.join(repo, 'scripts/demo-prepare.sh'), dir, '--reset-settings'], {
    env: { ...process.env, FLUVERT_BUILD_DIR: build }, stdio: 'ignore',
  });
  fs.writeFileSync(path.join(dir, 'tempkeeper'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  const settings = path.join(dir, 'mytunes.log');
  const lines = fs.readFileSync(settings, 'latin1').split('\r\n');
  lines[73] = ' 1 '; // Interval: one tick a second
  fs.writeFileSync(settings, lines.join('\r\n'), 'latin1');
  return dir;
}

export class Program {
  constructor(dir, port, extra = []) {
    this.dir = dir;
    this.port = port;
    this.extra = extra;
    this.base = `http://127.0.0.1:${port}`;
    this.clicks = path.join(dir, 'clicks');
  }

  async start() {
    if (!clickLib) throw new Error('FLUVERT_CLICK_FILE_LIB names no library: run the test through ctest');
    fs.writeFileSync(this.clicks, '');
    this.output = '';
    this.child = spawn(path.join(build, 'fluvert'),
      ['--port=none', '--port-trace', 'port.trace', '--web', `127.0.0.1:${this.port}`, ...this.extra], {
        cwd: this.dir,
        env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', LD_PRELOAD: clickLib, FLUVERT_TEST_CLICK_FILE: this.clicks },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
    this.child.stdout.on('data', (d) => { this.output += d; });
    this.child.stderr.on('data', (d) => { this.output += d; });
    this.exited = new Promise((done) => this.child.on('exit', done));
    for (let i = 0; i < 100; ++i) {
      if (this.child.exitCode !== null) break;
      try {
        const r = await fetch(`${this.base}/api/status`, { headers: this.authHeaders() });
        if (r.status === 200) return;
      } catch { /* not listening yet */ }
      await sleep(100);
    }
    throw new Error(`the program did not come up:\n${this.output}`);
  }

  token() {
    const f = path.join(this.dir, 'web.token');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').trim() : '';
  }

  authHeaders() {
    const t = this.extra.includes('--web-require-token') ? this.token() : '';
    return t ? { Authorization: `Bearer ${t}` } : {};
  }

  async status() {
    const r = await fetch(`${this.base}/api/status`, { headers: this.authHeaders() });
    if (r.status !== 200) throw new Error(`status: HTTP ${r.status}`);
    return r.json();
  }

  async waitFor(what, test, timeoutMs = 5000) {
    const until = Date.now() + timeoutMs;
    let s;
    while (Date.now() < until) {
      s = await this.status();
      if (test(s)) return s;
      await sleep(100);
    }
    throw new Error(`${what}: not so within ${timeoutMs} ms; last status ${JSON.stringify(s)}`);
  }

  click(name) { fs.appendFileSync(this.clicks, name + '\n'); }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    process.kill(this.child.pid, 'SIGTERM');
    await Promise.race([this.exited, sleep(5000)]);
    if (this.child.exitCode === null && this.child.signalCode === null) process.kill(this.child.pid, 'SIGKILL');
  }
}

// Debian's chromium, found on PATH. A missing browser fails the test.
export function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, 'chromium');
    if (fs.existsSync(p)) return p;
  }
  throw new Error('chromium is missing: install the Debian package chromium (scripts/deps.sh does)');
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}
