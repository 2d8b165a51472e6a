// The live feed on "/api/ws": a hello with the newest seq, then one JSON item per message. After a lost connection
// it connects again and fetches what it missed from "feed?since=<last seq>", so listeners see every item once, in
// seq order. Listeners subscribe to topics ('*' for all).
import { get } from './api.js';

const KEEP = 500;
let socket = null;
let running = false;
let lastSeq = 0;
let retryMs = 1000;
let timer = 0;
let holdUntil = 0;
let catching = null;  // items that arrived while the missed ones are fetched
const recentItems = [];
const listeners = new Set();
const stateListeners = new Set();

function deliver(item) {
  if (typeof item.seq !== 'number' || item.seq <= lastSeq) return;
  lastSeq = item.seq;
  recentItems.push(item);
  if (recentItems.length > KEEP) recentItems.shift();
  for (const l of Array.from(listeners))
    if (!l.topics || l.topics.has(item.topic)) {
      try { l.fn(item); } catch (e) { setTimeout(() => { throw e; }); }
    }
}

function setState(up) {
  for (const fn of Array.from(stateListeners)) fn(up);
}

async function catchUp(helloSeq, first) {
  catching = [];
  const since = first ? Math.max(0, helloSeq - 200) : lastSeq;
  if (first) lastSeq = since;
  try {
    const missed = await get('feed', { since }, { quiet: true });
    if (Array.isArray(missed)) for (const item of missed) deliver(item);
  } catch { /* the socket's own close handles a lost session */ }
  const held = catching;
  catching = null;
  held.sort((a, b) => a.seq - b.seq);
  for (const item of held) deliver(item);
}

function connect() {
  timer = 0;
  if (!running) return;
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/api/ws';
  const ws = new WebSocket(url);
  socket = ws;
  let first = lastSeq === 0;
  ws.addEventListener('message', (e) => {
    let m;
    try { m = JSON.parse(e.data); } catch { return; }
    if (m && Object.prototype.hasOwnProperty.call(m, 'hello')) {
      retryMs = 1000;
      setState(true);
      catchUp(Number(m.seq) || 0, first);
      first = false;
      return;
    }
    if (catching) catching.push(m);
    else deliver(m);
  });
  ws.addEventListener('close', () => {
    if (socket !== ws) return;
    socket = null;
    setState(false);
    if (!running) return;
    timer = setTimeout(connect, Math.max(retryMs, holdUntil - Date.now()));
    retryMs = Math.min(retryMs * 2, 8000);
  });
}

// fn() at most once per `ms` while items of the topics arrive (the first one starts the wait); answers the
// unsubscribe, which also drops a call still waiting.
function subscribeCalm(topics, ms, fn) {
  let pending = 0;
  const off = feed.subscribe(topics, () => {
    if (pending) return;
    pending = setTimeout(() => { pending = 0; fn(); }, ms);
  });
  return () => { off(); if (pending) clearTimeout(pending); pending = 0; };
}

export const feed = {
  start() {
    if (running) return;
    running = true;
    connect();
  },
  // Ends the feed (sign-out): no reconnect; the next start begins afresh.
  stop() {
    running = false;
    if (timer) clearTimeout(timer);
    timer = 0;
    const ws = socket;
    socket = null;
    if (ws) ws.close();
    lastSeq = 0;
    recentItems.length = 0;
    setState(false);
  },
  // Drops the connection as a network fault would; the feed connects again (after holdMs, else at once) and
  // fetches what it missed.
  drop(holdMs) {
    if (holdMs) holdUntil = Date.now() + holdMs;
    if (socket) socket.close();
  },
  connected() { return !!socket && socket.readyState === WebSocket.OPEN; },
  recent() { return recentItems.slice(); },
  // fn(item) for items of these topics (an array, or '*'); answers the unsubscribe.
  subscribe(topics, fn) {
    const l = { topics: topics === '*' || !topics ? null : new Set([].concat(topics)), fn };
    listeners.add(l);
    return () => listeners.delete(l);
  },
  subscribeCalm: (topics, ms, fn) => subscribeCalm(topics, ms, fn),
  // fn(true|false) when the connection comes up or goes down; answers the unsubscribe.
  onState(fn) {
    stateListeners.add(fn);
    return () => stateListeners.delete(fn);
  },
};
