// A client of the house's network doing one thing to the web page and
// saying, as one line of JSON, what came of it. The network test runs it in
// the clients' namespace:
//   node attack.mjs WHAT HOST PORT TOKEN [ARG]
import net from 'node:net';
import WebSocket from 'ws';

const [what, host, portText, token, arg] = process.argv.slice(2);
const port = Number(portText);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// One request on a connection of its own: the status and the body, or the error.
function request(head, { body = null, local = undefined, timeoutMs = 5000 } = {}) {
  return new Promise((resolve) => {
    const s = net.connect({ host, port, localAddress: local });
    let got = '';
    const done = (v) => { s.destroy(); resolve(v); };
    s.setTimeout(timeoutMs, () => done({ error: 'timeout' }));
    s.on('connect', () => { s.write(head); if (body) s.write(body); });
    const answer = () => ({ status: Number(got.split(' ')[1]), head: got.split('\r\n\r\n')[0], body: got.split('\r\n\r\n').slice(1).join('\r\n\r\n') });
    s.on('data', (d) => {
      got += d.toString('latin1');
      // Whole when its length is in (a server that keeps the connection open).
      const end = got.indexOf('\r\n\r\n');
      const length = /\r\ncontent-length: *(\d+)/i.exec(got.slice(0, end));
      if (end >= 0 && length && got.length >= end + 4 + Number(length[1])) done(answer());
    });
    s.on('end', () => done(answer()));
    s.on('error', (e) => done(got ? { status: Number(got.split(' ')[1]), reset: true } : { error: e.code }));
  });
}

const get = (path, extra = '') => `GET ${path} HTTP/1.1\r\nHost: ${host}:${port}\r\nConnection: close\r\n${extra}\r\n`;
const withToken = `Authorization: Bearer ${token}\r\n`;

async function status() {
  const r = await request(get('/api/status', withToken));
  return r.status === 200 ? JSON.parse(Buffer.from(r.body, 'latin1').toString('utf8')) : null;
}

// Polls until the program answers.
async function waitUp() {
  for (let i = 0; i < 150; ++i) {
    const s = await status();
    if (s) return { up: true, running: s.running };
    await sleep(100);
  }
  return { up: false };
}

// n connections that send nothing, from 20 addresses: how many the server
// closed at once, how many were left open after the header timeout, and
// whether a page with the token (from another address) still gets in meanwhile.
async function idle(n) {
  const sockets = [];
  const from = Array.from({ length: 20 }, (_, i) => `192.0.2.${10 + i}`);
  const state = { closed: 0 };
  const opened = Date.now();
  for (let i = 0; i < n; ++i) {
    const s = net.connect({ host, port, localAddress: from[i % from.length] });
    s.on('connect', () => { s.connectedAt = Date.now(); });
    s.on('close', () => {
      s.closedAt = Date.now();
      state.closed++;
    });
    s.on('error', () => {});
    sockets.push(s);
    if (i % 100 === 99) await sleep(10);
  }
  const lastOpened = Date.now();
  await sleep(2000);
  const during = await status();
  const closedEarly = state.closed;
  // Until every one is closed, or the header timeout is well past for the
  // last that got through (one whose first try was dropped tries again later).
  const lastConnected = () => Math.max(...sockets.map((s) => s.connectedAt || 0));
  while (state.closed < n && Date.now() < Math.min(lastConnected() + 12000, opened + 30000)) await sleep(100);
  const open = sockets.filter((s) => s.connectedAt && !s.closedAt).length;
  const neverConnected = sockets.filter((s) => !s.connectedAt).length;
  const held = sockets.filter((s) => s.closedAt && s.connectedAt).map((s) => s.closedAt - s.connectedAt);
  for (const s of sockets) s.destroy();
  return {
    sockets: n, openingMs: lastOpened - opened, closedIn2s: closedEarly,
    leftOpen: open, neverConnected, heldLongestMs: Math.max(0, ...held), statusDuring: during ? 200 : 'refused',
    readingAgeDuring: during ? during.reading_age_ms : null,
  };
}

// Big bodies sent in 64 KB pieces, as fast as the server takes them: what
// the server answered and how much it took before it closed.
function bigBody({ chunked, mb }) {
  return new Promise((resolve) => {
    const s = net.connect({ host, port });
    const total = mb * 1024 * 1024;
    const piece = Buffer.alloc(64 * 1024, 'x');
    let sent = 0;
    let got = '';
    let finished = false;
    const done = (why) => {
      if (finished) return;
      finished = true;
      s.destroy();
      resolve({ status: got ? Number(got.split(' ')[1]) : null, sentMb: Math.round(sent / 1048576), why });
    };
    s.setTimeout(20000, () => done('timeout'));
    s.on('data', (d) => { got += d.toString('latin1'); });
    s.on('error', (e) => done(e.code));
    s.on('close', () => done('closed'));
    const pump = () => {
      while (!finished && sent < total) {
        let data = piece;
        if (chunked) data = Buffer.concat([Buffer.from(piece.length.toString(16) + '\r\n'), piece, Buffer.from('\r\n')]);
        sent += piece.length;
        if (!s.write(data)) { s.once('drain', pump); return; }
      }
      if (!finished) done('all sent');
    };
    s.on('connect', () => {
      const length = chunked ? 'Transfer-Encoding: chunked\r\n' : `Content-Length: ${total}\r\n`;
      s.write(`POST /api/stop HTTP/1.1\r\nHost: ${host}:${port}\r\n${withToken}${length}\r\n`);
      pump();
    });
  });
}

async function bodies(mb) {
  const runs = await Promise.all([bigBody({ chunked: false, mb }), bigBody({ chunked: false, mb }),
    bigBody({ chunked: false, mb }), bigBody({ chunked: true, mb })]);
  // The answer as a client sees it when it waits for it before sending the
  // body (a client that goes on sending may see only the closed connection).
  const announced = await request(`POST /api/stop HTTP/1.1\r\nHost: ${host}:${port}\r\n${withToken}Content-Length: ${mb * 1048576}\r\n\r\n`);
  return { runs, announced: announced.status || announced.error, statusAfter: (await status()) ? 200 : 'refused' };
}

// Huge URLs and header blocks, several at once.
async function urls(mb) {
  const big = 'a'.repeat(mb * 1024 * 1024);
  const runs = await Promise.all([
    request(`GET /?${big} HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, { timeoutMs: 20000 }),
    request(`GET /?${big} HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, { timeoutMs: 20000 }),
    request(`GET /?${big} HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`, { timeoutMs: 20000 }),
    request(`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nX-Big: ${big}\r\n\r\n`, { timeoutMs: 20000 }),
  ]);
  return { statuses: runs.map((r) => r.status || r.error), statusAfter: (await status()) ? 200 : 'refused' };
}

// n pages connecting at once with the token: how many got the history, how
// many were refused and how, and the history's size.
async function sockets(n) {
  const results = await Promise.all(Array.from({ length: n }, () => new Promise((resolve) => {
    const ws = new WebSocket(`ws://${host}:${port}/ws?token=${token}`);
    const done = (v) => resolve({ v, ws });
    ws.on('unexpected-response', (req, res) => done(`refused ${res.statusCode}`));
    ws.on('message', (m) => done({ bytes: m.length }));
    ws.on('error', () => done('error'));
    ws.on('close', () => done('closed'));
    setTimeout(() => done('timeout'), 15000);
  })));
  const counts = {};
  let historyBytes = 0;
  for (const { v } of results) {
    const key = typeof v === 'string' ? v : 'history';
    if (typeof v !== 'string') historyBytes = Math.max(historyBytes, v.bytes);
    counts[key] = (counts[key] || 0) + 1;
  }
  await sleep(1500);
  for (const { ws } of results) ws.terminate();
  return { counts, historyBytes };
}

// Wrong tokens from many addresses of the clients' namespace for a while:
// how many were looked at as guesses (403) and how many waited (429); then
// the right token from one of the guessers' addresses.
async function guesses(addressCount) {
  const seconds = 5;
  const addresses = Array.from({ length: addressCount }, (_, i) => `192.0.2.${10 + i}`);
  const wrong = '0'.repeat(32);
  const counts = {};
  const until = Date.now() + seconds * 1000;
  await Promise.all(addresses.map(async (local) => {
    while (Date.now() < until) {
      const r = await request(`POST /api/stop HTTP/1.1\r\nHost: ${host}:${port}\r\nConnection: close\r\nAuthorization: Bearer ${wrong}\r\nContent-Length: 0\r\n\r\n`, { local });
      const key = r.status || r.error;
      counts[key] = (counts[key] || 0) + 1;
    }
  }));
  const right = await request(get('/api/status', withToken), { local: addresses[0] });
  return { seconds, addresses: addressCount, counts, wrongHeardPerSecond: (counts[403] || 0) / seconds, rightTokenFromAGuesser: right.status };
}

const n = Number(arg || 0);
const runs = { wait: waitUp, idle: () => idle(n), bodies: () => bodies(n), urls: () => urls(n), sockets: () => sockets(n), guesses: () => guesses(n), status };
console.log(JSON.stringify(await runs[what]()));
process.exit(0);
