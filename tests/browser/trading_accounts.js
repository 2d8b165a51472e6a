// The account screens with the close password switched off: "Close selected" still asks first and sends nothing
// when cancelled, the account page of the login (cards, utilisation, accounts, currency tabs), the account
// information with a contract closed after the question naming it, no password asked, and the positions screen
// empty afterwards.
//   node trading_accounts.js <the login's account>
const h = require('./lib/harness');

const [account] = process.argv.slice(2);

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  const closes = [];
  page.on('request', (r) => { if (r.url().includes('/api/trading_close_selected')) closes.push(r.url()); });

  // Without the password a pick and one click must still not close: the question comes, Cancel sends nothing.
  await h.screen(page, 'trading_positions');
  const box = '#positions-table tr[data-uidc="265598"] input[type=checkbox]';
  h.check(await h.until(page, (s) => !!document.querySelector(s), box, 30000), 'the position does not show');
  await page.check(box);
  await page.click('#close-selected');
  h.check(await h.until(page, () => !!document.querySelector('dialog[open]'), null, 5000), 'Close selected asked nothing');
  h.check((await page.$$('dialog[open] input[type=password]')).length === 0, 'a password was asked with the switch off');
  h.check(/\b1\b/.test(await h.text(page, 'dialog[open] .dialog-body')), 'the question does not count the picked position');
  await h.shot(page, 'positions_close_question');
  await page.click('dialog[open] button[data-value="false"]');
  await page.waitForTimeout(1000);
  h.check(closes.length === 0, 'a cancelled Close selected reached the copier: ' + closes.join(' '));
  h.check(!!(await page.$(box)), 'the position went after Cancel');
  await h.step('close_cancelled');

  await h.screen(page, 'trading_account');
  h.check(await h.until(page, () => {
    const v = document.querySelector('#account-cards .tile .card-value');
    return document.querySelectorAll('#account-cards .tile').length === 4 && v && v.textContent !== '-';
  }, null, 30000), 'the cards show no figures');
  h.check((await page.$$('.util-svg rect.util-fill')).length === 1, 'no utilisation bar');
  h.check((await page.$$('#currency-tabs .tab')).length >= 1, 'no currency tab');
  h.check((await page.$eval('#account-page h2', (e) => e.textContent)) === account, 'the title is not the master account');
  await h.shot(page, 'account');

  await h.screen(page, 'trading_acct_info');
  const button = `button[data-close="1|${account}|265598"]`;
  h.check(await h.until(page, (s) => !!document.querySelector(s), button, 30000), 'no close button for the position');
  await h.shot(page, 'acct_info');
  await page.click(button);
  await page.waitForSelector('dialog[open]');
  h.check(/AAPL/.test(await h.text(page, 'dialog[open] .dialog-body')) && (await h.text(page, 'dialog[open] .dialog-body')).includes(account),
    'the question does not name the contract and the account');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, () => /^1 closing order/.test((document.querySelector('#acct-info') || {}).textContent || ''), null, 15000),
    'the close is not confirmed: ' + (await h.text(page, '#acct-info')) + ' / ' + (await h.text(page, '#acct-msg')));
  h.check((await page.$$('dialog[open] input[type=password]')).length === 0, 'a password was asked with the switch off');
  await h.step('closed');

  await page.click('#fa-refresh');
  h.check(await h.until(page, () => (document.querySelector('#acct-info') || {}).textContent === 'FA groups read again.', null, 10000), 'the FA refresh is not confirmed');

  await h.screen(page, 'trading_positions');
  h.check(await h.until(page, () => !document.querySelector('#positions-table'), null, 30000), 'the closed position stays');
  h.check(await page.$eval('#close-all', (b) => b.disabled), 'Close all is enabled without positions');
  await h.shot(page, 'positions_empty');
});
