// The main road in the browser: the routing view's live tile and its switches (the C++ test sends the EA's orders
// between the steps and looks at simtws), the overview and the lists after one copy, a viewer on every screen, and
// the emergency stop with its preview, a wrong and the right password.
//   node app_road.js <viewer> <viewer's password> <the source's label>
const h = require('./lib/harness');

const [viewerName, viewerPassword, sourceLabel] = process.argv.slice(2);
const TILE = '.tile-cell[data-target="1"]';
const TILE2 = '.tile-cell[data-target="2"]';

async function tileState(page, sel) {
  return page.$eval(sel, (e) => e.getAttribute('data-state')).catch(() => '');
}

async function waitTile(page, sel, state, ms) {
  return h.until(page, ([s, want]) => {
    const e = document.querySelector(s);
    return !!e && e.getAttribute('data-state') === want && e.classList.contains('kind-' + want);
  }, [sel, state], ms || 30000);
}

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  await h.screen(page, 'routing');
  h.check(await waitTile(page, TILE, 'live', 60000), 'the connector to target 1 is not live but ' + (await tileState(page, TILE)));
  await h.shot(page, 'routing_live');

  // One copy: the overview, the orders with the uid exactly, the journal, the sources with the label as text.
  const uid = await h.step('live');
  await h.screen(page, 'overview');
  h.check(await h.until(page, () => {
    const v = document.querySelector('.tiles .tile .tile-value');
    return v && v.textContent === '1';
  }, null, 20000), 'today\'s copied is not 1');
  const bars = await page.$$eval('rect.bar-copied', (n) => n.map((r) => r.getAttribute('data-count')));
  h.check(bars.length === 1 && bars[0] === '1', 'the chart\'s copied buckets are ' + JSON.stringify(bars));
  await h.shot(page, 'overview');
  await h.screen(page, 'orders');
  const uids = await page.$$eval('#orders-table code.uid', (n) => n.map((e) => e.textContent));
  h.check(uids.includes(uid), `the uid ${uid} is not shown exactly: ${JSON.stringify(uids)}`);
  await h.shot(page, 'orders');
  await h.screen(page, 'orders', { max: 100 });
  h.check((await page.$eval('#orders-max', (s) => s.value)) === '100', 'the row choice is not kept');
  await h.screen(page, 'journal');
  h.check(await h.until(page, () => document.querySelectorAll('#journal-table .journal-action').length >= 1, null, 20000), 'the journal shows no action');
  h.check((await page.$$('#journal-table .journal-leg')).length >= 1, 'the journal shows no leg');
  await h.shot(page, 'journal');
  await h.screen(page, 'journal', { target: 1 });
  await h.shot(page, 'journal_target_1');
  await h.screen(page, 'sources');
  const cells = await page.$$eval('#sources-table td', (n) => n.map((e) => e.textContent));
  h.check(cells.includes(sourceLabel), 'the source label is not shown as written: ' + JSON.stringify(cells));
  h.check((await page.$$('#sources-table b')).length === 0, 'the source label became markup');
  await h.shot(page, 'sources');
  await h.screen(page, 'targets');
  await h.shot(page, 'targets');
  await h.screen(page, 'errors');
  await h.shot(page, 'errors');

  // The connector off: the next order is not copied; on again: it is.
  await h.screen(page, 'routing');
  await page.click(TILE);
  h.check(await waitTile(page, TILE, 'off'), 'a click does not turn the tile off');
  await h.shot(page, 'routing_off');
  await h.step('off');
  await page.click(TILE);
  h.check(await waitTile(page, TILE, 'live'), 'a second click does not turn the tile live again');
  await h.step('on');

  // The target off: its tiles say so; on again and live.
  await page.click('button.head.target[data-target="1"]');
  h.check(await h.until(page, (s) => /TARGET NOT CONNECTED/.test((document.querySelector(s) || {}).textContent || ''), TILE, 20000),
    'the target off does not show TARGET NOT CONNECTED: ' + (await page.textContent(TILE).catch(() => '')));
  await h.shot(page, 'routing_target_off');
  await page.click('button.head.target[data-target="1"]');
  h.check(await waitTile(page, TILE, 'live', 60000), 'the target on again does not bring the tile back live');
  h.check((await tileState(page, TILE2)) !== '', 'no tile for the second target');

  // A viewer: every screen, no switch, no stop button.
  const viewer = await h.open('/', { label: 'viewer' });
  await h.signIn(viewer, viewerName, viewerPassword);
  await viewer.waitForSelector('#status-line');
  h.check((await viewer.$$('#estop')).length === 0, 'a viewer has the stop button');
  const ids = await h.viewerTour(viewer, 'viewer_');
  h.check(ids.includes('routing') && ids.includes('orders') && ids.includes('journal'), 'a viewer lacks screens: ' + ids.join(' '));
  await viewer.context().close();

  // The emergency stop.
  await page.click('#estop');
  await page.waitForSelector('dialog[open] #estop-preview');
  const preview = await page.$$eval('#estop-preview dd', (n) => Object.fromEntries(n.map((d) => [d.getAttribute('data-count'), d.textContent])));
  h.check(preview.routes_on === '2' && preview.targets === '2', 'the preview says ' + JSON.stringify(preview));
  await h.shot(page, 'estop_question');
  await page.fill('dialog[open] input[type=password]', 'not-the-password');
  await page.click('dialog[open] .btn-danger');
  h.check(await h.until(page, () => (document.querySelector('dialog[open] .dialog-error') || {}).textContent === 'the password is wrong'), 'a wrong password is not refused in the dialog');
  h.check((await page.$$('dialog[open] #estop-preview')).length === 1, 'the refusal closed the question');
  await page.fill('dialog[open] input[type=password]', h.env.password);
  await page.click('dialog[open] .btn-danger');
  await page.waitForSelector('dialog[open] #estop-result', { timeout: 60000 });
  const result = await page.$$eval('#estop-result dd', (n) => Object.fromEntries(n.map((d) => [d.getAttribute('data-count'), d.textContent])));
  h.check(result.routes_disabled === '2' && result.route_failures === '0' && result.positions_left === '0' && result.orders_left === '0', 'the stop says ' + JSON.stringify(result));
  await h.shot(page, 'estop_result');
  await page.click('dialog[open] .btn-primary');
  await h.step('stopped');
  h.check(await waitTile(page, TILE, 'off'), 'after the stop the tile of target 1 is not off');
  h.check(await waitTile(page, TILE2, 'off'), 'after the stop the tile of target 2 is not off');
  await h.shot(page, 'routing_after_stop');
});
