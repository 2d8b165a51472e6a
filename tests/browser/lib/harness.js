// The browser tests' harness: Debian's chromium driven by playwright-core against the copier that
// tests/support/web_service started (its address and first operator in VLX_URL, VLX_USER, VLX_PASSWORD; the
// screenshots' folder in VLX_OUT).
//
//   const h = require('./lib/harness');
//   h.run(async () => { const page = await h.open('/'); await h.signIn(page); await h.shot(page, 'frame'); });
//
// open() gives a page whose CSP violations, script errors and console errors fail the test; shot() saves a
// screenshot and checks it (the page's size, not one colour); run() prints "BROWSER OK", or "BROWSER FAILED: ..."
// with a screenshot of every open page, and exits 1.
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');
const { inspect } = require('./png_check');
const readline = require('readline');

const env = {
  url: process.env.VLX_URL || 'http://127.0.0.1:8743',
  user: process.env.VLX_USER || 'op',
  password: process.env.VLX_PASSWORD || '',
  data: process.env.VLX_DATA || '',
  out: process.env.VLX_OUT || path.resolve('browser_output'),
  chromium: process.env.VLX_CHROMIUM || '/usr/bin/chromium',
};
const VIEWPORT = { width: 1280, height: 800 };
// What the browser itself reports about an HTTP status or a refused upgrade: the application handles those.
const NETWORK_NOTES = [/^Failed to load resource: the server responded with a status of \d+/, /^WebSocket connection to .* failed/];

const problems = [];
const pages = [];
let browser = null;
let shots = 0;

function fail(what) {
  problems.push(what);
}

function check(ok, what) {
  if (!ok) fail(what);
  return ok;
}

async function browserOnce() {
  if (!browser) browser = await chromium.launch({ executablePath: env.chromium, headless: true, args: ['--no-sandbox'] });
  return browser;
}

// A fresh browser context (its own cookies) with a page at env.url + where.
async function open(where, opts) {
  const b = await browserOnce();
  const context = await b.newContext(Object.assign({ viewport: VIEWPORT, locale: 'en-US' }, opts || {}));
  const page = await context.newPage();
  const label = (opts && opts.label) || 'page ' + (pages.length + 1);
  page.__label = label;
  await page.exposeBinding('__vlxCspViolation', (_src, text) => fail(`${label}: CSP violation ${text}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__vlxCspViolation(`${e.violatedDirective} blocked ${e.blockedURI || '(inline)'} at ${e.sourceFile || ''}:${e.lineNumber || ''}`);
    });
  });
  page.on('pageerror', (e) => fail(`${label}: script error ${e.message}`));
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    const text = m.text();
    if (NETWORK_NOTES.some((r) => r.test(text))) return;
    fail(`${label}: console error ${text}`);
  });
  pages.push(page);
  if (where !== null && where !== undefined) await page.goto(env.url + where);
  return page;
}

// Saves <out>/<name>.png and checks it.
async function shot(page, name) {
  fs.mkdirSync(env.out, { recursive: true });
  const file = path.join(env.out, name + '.png');
  const png = await page.screenshot({ path: file });
  const size = page.viewportSize() || VIEWPORT;
  let info;
  try { info = inspect(png); } catch (e) { fail(`${name}: ${e.message}`); return; }
  check(info.width === size.width && info.height === size.height, `${name}: the screenshot is ${info.width}x${info.height}, not ${size.width}x${size.height}`);
  check(info.colours > 1, `${name}: the screenshot is blank`);
  shots++;
  return file;
}

async function signIn(page, user, password) {
  await page.waitForSelector('#signin-form');
  await page.fill('#signin-form input[name=user]', user || env.user);
  await page.fill('#signin-form input[name=password]', password === undefined ? env.password : password);
  await page.click('#signin-form button[type=submit]');
  await page.waitForSelector('#status-line, #exclusion-form, .exclusion, #signin-form .msg.error:not(:empty)');
}

// Answers the open password dialog and presses its primary button.
async function answerPassword(page, password) {
  await page.waitForSelector('dialog[open] input[type=password]');
  await page.fill('dialog[open] input[type=password]', password === undefined ? env.password : password);
  await page.click('dialog[open] .btn-primary');
}

// Goes to a screen through the hash and waits until it has drawn.
async function screen(page, id, params) {
  const q = params ? '?' + new URLSearchParams(params).toString() : '';
  await page.waitForSelector('#status-line');
  // An id the menu lacks would only show the start screen: say so at once.
  if (!(await page.$(`a.menu-link[data-screen="${id}"]`)))
    throw new Error(`no screen "${id}" in this user's menu (web/screens.js)`);
  await page.evaluate((h) => { location.hash = h; }, '#/' + id + q);
  await page.waitForSelector(`#screen[data-screen="${id}"][aria-busy="false"]`);
}

// Visits every screen of the page's menu, checks that none shows a control that changes anything (data-write) or
// an error, and saves a screenshot of each as <prefix><id>.
async function viewerTour(page, prefix) {
  const ids = await page.$$eval('a.menu-link', (n) => n.map((a) => a.getAttribute('data-screen')));
  for (const id of ids) {
    await screen(page, id);
    await page.waitForTimeout(150);
    const writes = await page.$$eval('[data-write], #routing-table button', (n) => n.map((e) => e.outerHTML.slice(0, 90)));
    check(writes.length === 0, `a viewer has write controls on ${id}: ${writes.join(' ')}`);
    check((await page.$$('#screen p.error:not(.msg)')).length === 0, `the screen ${id} shows an error to a viewer`);
    await shot(page, prefix + id);
  }
  return ids;
}

// The session's CSRF token, read by the page.
async function csrf(page) {
  const r = await fetchIn(page, 'GET', '/api/session');
  return JSON.parse(r.body).csrf;
}

// A step the C++ test acts in: prints "STEP <name>" and answers the next line the test writes to standard input.
let lines = null;
const waiting = [], queued = [];
async function step(name) {
  if (!lines) {
    lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (l) => { const w = waiting.shift(); if (w) w(l); else queued.push(l); });
  }
  console.log('STEP ' + name);
  return queued.length ? queued.shift() : new Promise((res) => waiting.push(res));
}

// Waits until fn (evaluated in the page) is truthy; false after the time.
async function until(page, fn, arg, ms) {
  try {
    await page.waitForFunction(fn, arg, { timeout: ms || 15000, polling: 100 });
    return true;
  } catch {
    return false;
  }
}

async function text(page, selector) {
  return (await page.textContent(selector)) || '';
}

// One HTTP call from the page itself (its cookie, its origin); answers {status, body}.
async function fetchIn(page, method, what, body, csrf) {
  return page.evaluate(async ([m, w, b, c]) => {
    const headers = { 'Content-Type': 'application/json' };
    if (c) headers['x-csrf-token'] = c;
    const r = await fetch(w, { method: m, headers, body: m === 'GET' ? undefined : JSON.stringify(b || {}) });
    return { status: r.status, body: await r.text() };
  }, [method, what, body, csrf]);
}

async function run(main) {
  let failed = null;
  try {
    await main();
  } catch (e) {
    failed = e && e.stack ? e.stack : String(e);
  }
  if (failed || problems.length)
    for (const p of pages) {
      try { await p.screenshot({ path: path.join(env.out, 'FAILED-' + p.__label.replace(/[^a-z0-9]+/gi, '_') + '.png') }); } catch { /* closed */ }
    }
  try { if (browser) await browser.close(); } catch { /* gone */ }
  if (failed) problems.unshift(failed);
  if (problems.length) {
    console.log('BROWSER FAILED: ' + problems.join('\n  '));
    process.exit(1);
  }
  console.log(`BROWSER OK (${shots} screenshots)`);
  process.exit(0);
}

module.exports = { env, open, shot, signIn, check, fail, until, text, fetchIn, answerPassword, screen, viewerTour, csrf, step, run, problems };
