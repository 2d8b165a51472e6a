// The Client Mode screens in chromium against a real publishing service (clients_screens_test.cpp), which starts
// real receiving installations with the tokens this script reads off the screen. Each token is printed once as
// "TOKEN <text>" for the test and must be gone from the page (and the browser's storage) once its dialog closes.
const h = require('./lib/harness');

const NAME = '<img src=x onerror=alert(1)>';

// The customers tab drawn afresh (a hash of its own each time: the same hash would not draw it again).
let visits = 0;
async function customers(page) {
  await h.screen(page, 'clients', { tab: 'customers', n: String(++visits) });
}

// Reads the token of the open dialog, prints it for the test and closes the dialog.
async function takeToken(page) {
  await page.waitForSelector('dialog[open] #token-once');
  const token = (await h.text(page, 'dialog[open] #token-once')).trim();
  h.check(token.startsWith('VLX1-'), 'no token shown: ' + token);
  h.check((await h.text(page, 'dialog[open]')).includes('only once'), 'the dialog does not say the token is shown once');
  console.log('TOKEN ' + token);
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  const left = await page.evaluate((t) => document.documentElement.outerHTML.includes(t) ||
    JSON.stringify(Object.assign({}, localStorage)).includes(t) || JSON.stringify(Object.assign({}, sessionStorage)).includes(t), token);
  h.check(!left, 'the token stays in the page or the browser\'s storage');
  return token;
}

async function row(page) {
  return page.evaluate(() => {
    const tr = document.querySelector('#customers-table tbody tr');
    if (!tr) return null;
    return { key: tr.getAttribute('data-key'), cells: Array.from(tr.children).map((c) => c.textContent),
             connected: !!tr.querySelector('[data-connected="true"]'), markup: tr.querySelectorAll('img').length };
  });
}

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  await page.waitForSelector('#status-line');
  await customers(page);
  h.check((await h.text(page, '#screen')).includes('No customer'), 'a fresh publisher lists customers');

  // A new customer whose name is markup; no mail is ready, so there is no mail box to tick.
  await page.click('#new-customer');
  await page.waitForSelector('dialog[open] #customer-form');
  h.check((await page.$$('dialog[open] input[name=mail]')).length === 0, 'mail offered without usable mail settings');
  await page.fill('dialog[open] input[name=name]', NAME);
  await page.fill('dialog[open] input[name=order_id]', 'bad order');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, () => /order number/.test((document.querySelector('dialog[open] .dialog-error') || {}).textContent || '')),
    'a bad order number is not refused in the dialog');
  await page.fill('dialog[open] input[name=order_id]', 'A-1001');
  await page.selectOption('dialog[open] select[name=group]', '9');
  await page.click('dialog[open] .btn-primary');
  await takeToken(page);
  await h.step('issued');

  // The receiver has logged in with it.
  await customers(page);
  let r = await row(page);
  h.check(r && r.cells[0] === NAME && r.markup === 0, 'the customer name is not shown as text: ' + JSON.stringify(r));
  h.check(r && r.connected, 'the customer is not shown connected: ' + JSON.stringify(r));
  h.check(r && r.cells[7] === '0', 'the receiver\'s accounts are not shown: ' + JSON.stringify(r));
  h.check(r && r.cells[6] !== '-' && r.cells[6] !== '', 'the receiver\'s version is not shown');
  await h.shot(page, 'clients_customers');

  await h.screen(page, 'clients', { tab: 'groups', id: '9' });
  h.check((await page.$$('#group-receivers tbody tr')).length === 1, 'the group shows no receiver');
  await h.shot(page, 'clients_group');

  // Replace the token: shown, since there is no mail.
  await customers(page);
  await page.click('#customers-table [data-replace]');
  await page.click('dialog[open] .btn-primary');
  await takeToken(page);
  await h.step('replaced');
  await customers(page);
  r = await row(page);
  h.check(r && r.connected, 'the new token does not connect: ' + JSON.stringify(r));

  // Switch off and on.
  await page.click('#customers-table [data-switch]');
  h.check(await h.until(page, () => /OFF/.test(document.querySelector('#customers-table tbody tr').textContent)), 'the customer is not off');
  await page.click('#customers-table [data-switch]');
  await page.waitForTimeout(300);

  // Move to the other group: a new token there.
  await customers(page);
  await page.selectOption('#customers-table select[data-move]', '10');
  await page.click('dialog[open] .btn-primary');
  await takeToken(page);
  await customers(page);
  r = await row(page);
  h.check(r && r.cells[2] === 'Basic', 'the customer did not move: ' + JSON.stringify(r));

  // Rename a group.
  await h.screen(page, 'clients', { tab: 'groups', id: '9' });
  await page.fill('#group-name', 'Premium Plus');
  await page.click('#group-rename');
  h.check(await h.until(page, () => /Premium Plus/.test(document.querySelector('.tabs.sub').textContent)), 'the group was not renamed');

  // The circuit breaker: stop and resume.
  await h.screen(page, 'clients', { tab: 'breakers' });
  await page.click('#breakers-table [data-channel]');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, () => /stopped by hand/.test(document.querySelector('#breakers-table').textContent)), 'the signal was not stopped');
  await h.shot(page, 'clients_breakers');
  await page.click('#breakers-table [data-channel]');
  h.check(await h.until(page, () => /flowing/.test(document.querySelector('#breakers-table').textContent)), 'the signal was not resumed');

  // Delete.
  await customers(page);
  await page.click('#customers-table [data-delete]');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, () => !document.querySelector('#customers-table')), 'the customer was not deleted');
});
