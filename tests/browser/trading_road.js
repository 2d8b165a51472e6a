// The Trading screens on the main road (the C++ test has the EA trade between the steps and looks at simtws): a
// pending copy and its cancel after the question, the fills, the positions with their bars, and "Close selected"
// behind its question and the password (a wrong one sends nothing). The EA's markup symbol must show as text everywhere.
//   node trading_road.js <the markup symbol>
const h = require('./lib/harness');

const [markup] = process.argv.slice(2);

function rows(page, table) {
  return page.$$eval(table + ' tbody tr', (n) => n.length).catch(() => 0);
}

// Says OK to the question before a close; the password is asked only after it.
async function confirm(page) {
  await page.waitForSelector('dialog[open]');
  h.check((await page.$$('dialog[open] input[type=password]')).length === 0, 'the password came before the question');
  await page.click('dialog[open] .btn-primary');
}

async function literal(page, table, what) {
  const cells = await page.$$eval(table + ' td', (n) => n.map((e) => e.textContent));
  // The bridge hands symbols over in capitals: the text, whatever its case, must be there as text.
  h.check(cells.some((c) => c.toLowerCase() === markup.toLowerCase()), `${what}: the symbol is not shown as written: ${JSON.stringify(cells)}`);
  h.check((await page.$$(table + ' img')).length === 0, `${what}: the symbol became markup`);
}

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  await h.screen(page, 'trading_pending');
  await h.step('pending');

  h.check(await h.until(page, () => document.querySelectorAll('#pending-table tbody tr').length === 1, null, 30000),
    'the pending copy does not show');
  await literal(page, '#pending-table', 'pending');
  await h.shot(page, 'pending');
  await page.click('#pending-table button[data-cancel]');
  await page.waitForSelector('dialog[open]');
  await h.shot(page, 'pending_question');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, () => !document.querySelector('#pending-table'), null, 30000), 'the cancelled copy stays');
  h.check((await h.text(page, '#pending-msg')) === '', 'the cancel shows an error: ' + (await h.text(page, '#pending-msg')));
  await h.step('cancelled');

  await h.screen(page, 'trading_executions');
  h.check(await h.until(page, () => document.querySelectorAll('#executions-table tbody tr').length >= 2, null, 30000),
    'the fills do not show');
  await literal(page, '#executions-table', 'executions');
  const totals = await page.$$eval('#executions-table tbody tr', (n) => n.map((tr) => tr.children[11].textContent));
  h.check(totals.every((v) => v === ''), 'the fills show the record\'s placeholder as their total: ' + JSON.stringify(totals));
  await h.shot(page, 'executions');

  await h.screen(page, 'trading_positions');
  h.check(await h.until(page, () => document.querySelectorAll('#positions-table tbody tr').length === 2, null, 30000),
    'the two positions do not show: ' + (await rows(page, '#positions-table')));
  const bars = await page.$$eval('#positions-table tbody tr', (n) => n.map((tr) => {
    const r = tr.querySelector('svg rect');
    return { uidc: tr.getAttribute('data-uidc'), cls: r && r.getAttribute('class'), x: r && Number(r.getAttribute('x')), w: r && Number(r.getAttribute('width')) };
  }));
  const long = bars.find((b) => b.uidc === '265598'), short = bars.find((b) => b.uidc === '272093');
  h.check(long && long.cls === 'bar-long' && long.x === 90 && long.w > 0, 'the long bar: ' + JSON.stringify(long));
  h.check(short && short.cls === 'bar-short' && short.x + short.w === 90, 'the short bar: ' + JSON.stringify(short));
  h.check(await page.$eval('#close-selected', (b) => b.disabled), 'Close selected is enabled with nothing picked');
  await h.shot(page, 'positions');

  // The short one picked; a wrong password is refused and nothing is sent.
  const box = '#positions-table tr[data-uidc="272093"] input[type=checkbox]';
  await page.check(box);
  await page.click('#close-selected');
  await confirm(page);
  await h.answerPassword(page, 'not-the-password');
  h.check(await h.until(page, () => (document.querySelector('#positions-msg') || {}).textContent !== '', null, 10000),
    'a wrong password shows no refusal');
  await h.shot(page, 'positions_wrong_password');
  await h.step('wrong_password');

  if (!(await page.isChecked(box))) await page.check(box);
  await page.click('#close-selected');
  await confirm(page);
  await h.answerPassword(page);
  h.check(await h.until(page, () => /^Closing orders sent for 1 position/.test((document.querySelector('#positions-info') || {}).textContent || ''), null, 15000),
    'the close is not confirmed: ' + (await h.text(page, '#positions-info')) + ' / ' + (await h.text(page, '#positions-msg')));
  await h.step('closed');
  h.check(await h.until(page, () => document.querySelectorAll('#positions-table tbody tr').length === 1, null, 30000),
    'the closed position stays in the table');
  await h.shot(page, 'positions_after_close');
});
