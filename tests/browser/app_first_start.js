// A first start in the browser: the setup with the code from web_setup_code.txt (a wrong code refused with the
// copier's text), sign-in, the liability exclusion accepted with the tick and the password, the frame with its
// status line and live log; then the live feed's socket closed while items happen: they arrive from "feed" after
// the reconnect, without a gap in seq.
const fs = require('fs');
const path = require('path');
const h = require('./lib/harness');

h.run(async () => {
  const page = await h.open('/');
  await page.waitForSelector('#setup-form');
  await h.shot(page, 'setup');
  const code = fs.readFileSync(path.join(h.env.data, 'config', 'web_setup_code.txt'), 'utf8').match(/[0-9a-f]{12}/)[0];

  const setup = async (c) => {
    await page.fill('#setup-form input[name=user]', h.env.user);
    await page.fill('#setup-form input[name=code]', c);
    await page.fill('#setup-form input[name=password]', h.env.password);
    await page.fill('#setup-form input[name=password2]', h.env.password);
    await page.click('#setup-form button[type=submit]');
  };
  await setup(code === '000000000000' ? '111111111111' : '000000000000');
  await page.waitForSelector('#setup-form .msg.error:not(:empty)');
  await h.shot(page, 'setup_refused');
  await setup(code);
  await page.waitForSelector('#signin-form');
  h.check((await h.text(page, '#signin-form')).includes('first operator is set up'), 'no notice after the setup');
  await h.shot(page, 'signin');

  await h.signIn(page);
  await page.waitForSelector('#exclusion-form');
  h.check(/Version \S+/.test(await h.text(page, '.exclusion .hint')), 'the exclusion shows no version');
  h.check((await h.text(page, '.exclusion-text')).trim().length > 100, 'the exclusion text is missing');
  await h.shot(page, 'exclusion');
  await page.fill('#exclusion-form input[name=password]', h.env.password);
  await page.click('#exclusion-form button[type=submit]');
  await page.waitForSelector('#exclusion-form .msg.error:not(:empty)');  // no tick: refused here
  await page.check('#exclusion-accept');
  await page.fill('#exclusion-form input[name=password]', 'not-the-password');
  await page.click('#exclusion-form button[type=submit]');
  await h.until(page, () => (document.querySelector('#exclusion-form .msg.error') || {}).textContent === 'the password is wrong');
  h.check((await h.text(page, '#exclusion-form .msg.error')) === 'the password is wrong', 'a wrong password is not refused');
  await page.fill('#exclusion-form input[name=password]', h.env.password);
  await page.click('#exclusion-form button[type=submit]');

  await page.waitForSelector('#status-line .status-item');
  const items = await page.$$eval('#status-line .status-item', (n) => n.map((e) => e.textContent));
  h.check(items.length === 5 && items.every((t) => t.length > 3), 'the status line is ' + JSON.stringify(items));
  await page.waitForSelector('.screen-overview .tile');
  await h.shot(page, 'frame');

  await h.screen(page, 'log');
  await page.check('#log-changes');
  h.check(await h.until(page, () => document.querySelectorAll('#log-list .log-row').length > 0), 'no live-log item arrives');
  await h.shot(page, 'log');

  // Every seq the listeners see, from here on.
  await page.evaluate(async () => {
    const { feed } = await import('/lib/feed.js');
    window.__feed = feed;
    window.__seqs = [];
    feed.subscribe('*', (i) => window.__seqs.push(i.seq));
  });
  const token = await h.csrf(page);
  const change = async () => h.check((await h.fetchIn(page, 'POST', '/api/clear_errors', {}, token)).status === 200, 'clear_errors refused');
  await change();
  h.check(await h.until(page, () => window.__seqs.length >= 1), 'a change does not reach the page');
  await page.evaluate(() => window.__feed.drop(2500));
  h.check(await h.until(page, () => !window.__feed.connected()), 'the socket did not close');
  const before = await page.evaluate(() => window.__seqs.length);
  for (let i = 0; i < 3; i++) await change();
  const newest = async () => {
    const all = JSON.parse((await h.fetchIn(page, 'GET', '/api/feed?since=0')).body);
    return all.length ? all[all.length - 1].seq : 0;
  };
  const last = await newest();
  h.check(await h.until(page, (n) => window.__seqs.length && window.__seqs[window.__seqs.length - 1] >= n, last, 20000), 'the missed items did not arrive');
  h.check(await h.until(page, () => window.__feed.connected()), 'the feed did not connect again');
  const seqs = await page.evaluate(() => window.__seqs);
  h.check(seqs.length >= before + 3, `only ${seqs.length - before} items after the drop`);
  for (let i = 1; i < seqs.length; i++) h.check(seqs[i] === seqs[i - 1] + 1, `a gap in seq: ${seqs[i - 1]} then ${seqs[i]}`);
  await h.shot(page, 'log_after_reconnect');
});
