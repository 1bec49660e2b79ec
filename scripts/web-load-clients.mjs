// Opens CLIENTS WebSocket pages on the program's web page for SECONDS and
// says what they received: messages per client, the longest silence any of
// them saw, how many the page refused at the handshake (it serves 64 pages
// at most) and how many it dropped once open. After the first ten, a new
// page opens every GAP_MS (250 by default).
//   node scripts/web-load-clients.mjs URL CLIENTS SECONDS [GAP_MS]
import WebSocket from 'ws';

const [url, clientsArg, secondsArg, gapArg] = process.argv.slice(2);
const clients = Number(clientsArg || 50);
const seconds = Number(secondsArg || 60);
const gapMs = Number(gapArg || 250);
const origin = new URL(url.replace(/^ws/, 'http')).origin;

const stats = [];
setTimeout(() => report(), seconds * 1000);
for (let i = 0; i < clients; ++i) {
  // As phones come, not all in one instant: the page takes a few new ones a second.
  if (i >= 10) await new Promise((done) => setTimeout(done, gapMs));
  const s = { messages: 0, bytes: 0, last: 0, worstGapMs: 0, opened: false, closed: false };
  stats.push(s);
  const ws = new WebSocket(url, { origin });
  s.ws = ws;
  ws.on('message', (m) => {
    const now = Date.now();
    if (s.last) s.worstGapMs = Math.max(s.worstGapMs, now - s.last);
    s.last = now;
    s.messages += 1;
    s.bytes += m.length;
  });
  ws.on('open', () => { s.opened = true; });
  ws.on('close', () => { s.closed = true; });
  ws.on('error', () => { s.closed = true; });
}
// Told at the end of SECONDS, or when stopped (SIGTERM) before it.
function report() {
  const served = stats.filter((s) => s.opened);
  const refused = stats.length - served.length;
  const dropped = served.filter((s) => s.closed).length;
  for (const s of stats) s.ws.terminate();
  const messages = served.length ? served.map((s) => s.messages) : [0];
  console.log(JSON.stringify({
    clients,
    seconds,
    served: served.length,
    refused,
    dropped,
    messages_min: Math.min(...messages),
    messages_max: Math.max(...messages),
    bytes_per_client: Math.round(served.reduce((a, s) => a + s.bytes, 0) / Math.max(1, served.length)),
    worst_gap_ms: Math.max(0, ...stats.map((s) => s.worstGapMs)),
  }));
  process.exit(0);
}
process.on('SIGTERM', report);
