// The Diagnosis screens on the road that tests/browser/diag_road_test.cpp drove: the records of the refusing route
// with the broker's message, the journal row opened into its steps, the route's log through its filter, a log line
// holding markup shown as text, the trace page in a new tab with its style sheet, the extract downloaded as a zip,
// and no extract for a viewer.
//
//   node diag_screens.js <ticket> <source id> <route file> <route filter> <lines of the route> <viewer> <password>
const h = require('./lib/harness');

const [ticket, source, routeFile, routeFilter, routeLines, viewer, viewerPassword] = process.argv.slice(2);

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  await page.waitForSelector('#status-line');

  // The refusing route's records.
  await h.screen(page, 'diag_records', { source, target: '2' });
  const refused = await h.text(page, '#diag-refused');
  h.check(refused.includes('margin'), 'the broker\'s message is not in the records: ' + refused);
  h.check((await h.text(page, '#diag-scope')).includes('-> 2'), 'the records are not scoped to the route');
  await h.shot(page, 'records');

  // The journal: the copy's row opens into its steps.
  await h.screen(page, 'diag_journal', { ident: ticket });
  const row = page.locator('tr.diag-action', { has: page.locator('code', { hasText: ticket }) }).last();
  await row.locator('td').first().click();
  await page.waitForSelector('tr.diag-open table.diag-steps');
  for (const step of ['WIRE_OUT', 'WIRE_IN', 'FILL'])
    h.check(await page.locator(`tr.diag-open tr[data-step="${step}"]`).count() > 0, 'the opened row has no ' + step + ' step');
  h.check(await page.locator('tr.diag-open svg.diag-bar').count() === 2, 'each leg has its latency bar');
  h.check((await h.text(page, '#diag-caveat')).length > 20, 'the caveat is missing');
  await h.shot(page, 'journal');

  // The trace page of the ticket, in a new tab, with its style sheet.
  const [trace] = await Promise.all([page.context().waitForEvent('page'), row.locator('a.diag-trace').click()]);
  await trace.waitForLoadState('load');
  const bad = await trace.$eval('.chip.bad', (e) => getComputedStyle(e).color);
  h.check(bad === 'rgb(208, 59, 59)', 'the trace page\'s chips are not styled: ' + bad);
  await trace.click('label[for="t1"]');
  h.check(await trace.$eval('#p1', (e) => getComputedStyle(e).display) === 'block', 'the trace page\'s tabs do not switch');
  await trace.screenshot({ path: require('path').join(h.env.out, 'trace.png'), fullPage: true });
  await trace.close();

  // The route's log through its filter: its lines and no others.
  await h.screen(page, 'diag_logs', { file: routeFile, text: routeFilter });
  const count = await h.text(page, '#diag-count');
  h.check(count.startsWith(routeLines + ' shown of ' + routeLines), `the route's log shows "${count}", not ${routeLines} lines`);
  h.check(await page.locator('#diag-rows tbody tr').count() === Number(routeLines), 'the rows are not the route\'s');
  await h.shot(page, 'route_log');

  // A log line holding markup is text; the findings point at their rows.
  await h.screen(page, 'diag_logs', { file: 'probe.log', min_rank: '5' });
  h.check((await h.text(page, '#diag-rows')).includes('<script>alert(1)</script>'), 'the markup is not shown as text');
  h.check(await page.locator('#diag-rows script').count() === 0, 'a script element came from a log line');
  await h.screen(page, 'diag_logs', { file: 'probe.log', max: '50' });
  await page.locator('#diag-findings li').first().click();
  h.check(await page.locator('#diag-rows tr.diag-hit').count() === 1, 'a finding does not mark its row');
  await h.screen(page, 'diag_logs', {});
  h.check(await page.locator('#diag-entries a', { hasText: 'probe.log' }).count() === 1, 'the log folder lacks probe.log');
  h.check(await page.locator('#diag-entries a', { hasText: 'linked.log' }).count() === 0, 'a linked file is listed');
  await h.shot(page, 'log_folder');

  // The extract, downloaded as a zip.
  await h.screen(page, 'diag_extract', {});
  h.check(await page.isChecked('#diag-redact'), 'account numbers are not removed by default');
  await page.fill('#diag-ticket', ticket);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#diag-extract-form button[type=submit]')]);
  h.check(/^log_extract_\d{4}-\d\d-\d\d_ticket_\d+\.zip$/.test(download.suggestedFilename()), 'the download is ' + download.suggestedFilename());
  const file = await download.path();
  const head = require('fs').readFileSync(file).subarray(0, 2).toString('latin1');
  h.check(head === 'PK', 'the download is not a zip');
  await h.shot(page, 'extract');

  // A viewer has no extract screen.
  const other = await h.open('/', { label: 'viewer' });
  await h.signIn(other, viewer, viewerPassword);
  await other.waitForSelector('#status-line');
  h.check(await other.locator('a.menu-link[data-screen=diag_extract]').count() === 0, 'a viewer has the extract screen');
  h.check(await other.locator('a.menu-link[data-screen=diag_journal]').count() === 1, 'a viewer lacks the journal');
});
