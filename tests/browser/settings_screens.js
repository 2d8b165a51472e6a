// The settings, control and components screens in chromium against a real service (settings_screens_test.cpp):
// one setting of every kind changed through its control and drawn again from the answer; the SMTP password and the
// AI key never in the page; the close-password switch behind the password dialog; the control page's bars (the
// service's records hold orders not copied and orders refused) as a screenshot; a viewer without write controls.
//   node settings_screens.js <viewer user> <viewer password>
const h = require('./lib/harness');

const [viewerUser, viewerPassword] = process.argv.slice(2);
const SMTP_PASSWORD = 'smtp-Secret-4711';
const AI_KEY = 'sk-test-key-0123456789abcdef';

async function settings(page) {
  const r = await h.fetchIn(page, 'GET', '/api/settings');
  return JSON.parse(r.body);
}

function rowOf(s, key) {
  for (const sec of s.sections) for (const r of sec.rows) if (r.key === key) return r;
  return null;
}

async function tab(page, id) {
  await h.screen(page, 'settings', { tab: id });
}

// Waits until the row of the key shows the outcome of its change.
async function changed(page, key) {
  h.check(await h.until(page, (k) => !!document.querySelector(`.setting[data-key="${k}"] .setting-outcome`), key),
    `${key}: no outcome drawn`);
}

// Waits until the row of the key shows its password or key as stored (or not).
async function storedIs(page, key, stored) {
  return h.until(page, ([k, v]) => {
    const b = document.querySelector(`.setting[data-key="${k}"] [data-stored]`);
    return b && b.getAttribute('data-stored') === v;
  }, [key, String(stored)]);
}

// The page's whole DOM, the values of its inputs included.
async function dom(page) {
  return page.evaluate(() => document.documentElement.outerHTML +
    Array.from(document.querySelectorAll('input, textarea')).map((i) => i.value).join('\n'));
}

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  await page.waitForSelector('#status-line');

  // bool
  await tab(page, 'copying');
  const before = rowOf(await settings(page), 'copy_new_entries').value;
  await page.click('.setting[data-key="copy_new_entries"] input[type=checkbox]');
  await changed(page, 'copy_new_entries');
  h.check(rowOf(await settings(page), 'copy_new_entries').value === !before, 'the bool was not switched');
  h.check(await page.isChecked('.setting[data-key="copy_new_entries"] input[type=checkbox]') === !before, 'the bool is drawn from the answer');
  await page.click('.setting[data-key="copy_new_entries"] input[type=checkbox]');
  h.check(await h.until(page, (b) => document.querySelector('.setting[data-key="copy_new_entries"] input').checked === b, before),
    'the bool was not switched back');

  // int, corrected by the server
  await tab(page, 'logs');
  await page.fill('.setting[data-key="log_budget_mb"] input', '30');
  await page.press('.setting[data-key="log_budget_mb"] input', 'Tab');
  await changed(page, 'log_budget_mb');
  h.check(await h.until(page, () => !!document.querySelector('.setting[data-key="log_budget_mb"] [data-corrected]')), 'no "corrected" note');
  h.check(await page.inputValue('.setting[data-key="log_budget_mb"] input') === '50', 'the corrected number is not drawn');

  // text
  await tab(page, 'signal_output');
  await page.fill('.setting[data-key="so_sender_name"] input', 'Alpha <b>desk</b>');
  await page.press('.setting[data-key="so_sender_name"] input', 'Tab');
  await changed(page, 'so_sender_name');
  h.check(rowOf(await settings(page), 'so_sender_name').value === 'Alpha <b>desk</b>', 'the text was not stored');
  h.check((await page.$$('.setting[data-key="so_sender_name"] b')).length === 0, 'a text became markup');

  // choice and password
  await tab(page, 'mail');
  h.check(await page.getAttribute('.setting[data-key="mail_port"] input', 'max') === '65535', 'the port has no bounds');
  await page.selectOption('.setting[data-key="mail_security"] select', '1');
  await changed(page, 'mail_security');
  h.check(rowOf(await settings(page), 'mail_security').value === 1, 'the choice was not stored');
  await page.fill('.setting[data-key="mail_password"] input[type=password]', SMTP_PASSWORD);
  await page.click('.setting[data-key="mail_password"] [data-set]');
  h.check(await storedIs(page, 'mail_password', true), 'the password is not shown as stored');
  h.check(!(await dom(page)).includes(SMTP_PASSWORD), 'the password is in the page');
  h.check(!JSON.stringify(await settings(page)).includes(SMTP_PASSWORD), 'the password is in the settings page');
  await page.click('.setting[data-key="mail_password"] [data-remove]');
  await page.click('dialog[open] .btn-primary');
  h.check(await storedIs(page, 'mail_password', false), 'the password was not removed');
  // The test mail without a server: the refusal is shown.
  await page.fill('[data-key="test_mail_to"]', 'ops@example.com');
  await page.click('text=Send test mail');
  h.check(await h.until(page, () => /SMTP/.test((document.querySelector('[data-mail-test]') || {}).textContent || '')),
    'the test mail refusal is not shown');

  // folder: typed, and the picker refused on a machine without a desktop
  await tab(page, 'subscriptions');
  await page.fill('.setting[data-key="sub_folder"] input', '/tmp/vlx-subscriptions');
  await page.press('.setting[data-key="sub_folder"] input', 'Tab');
  await changed(page, 'sub_folder');
  h.check(rowOf(await settings(page), 'sub_folder').value === '/tmp/vlx-subscriptions', 'the folder was not stored');
  await page.click('.setting[data-key="sub_folder"] [data-pick]');
  h.check(await h.until(page, () => !!document.querySelector('.toast')), 'the picker answered nothing');

  // secret, readonly and the action
  await tab(page, 'ai');
  await page.fill('.setting[data-key="ai_key"] input[type=password]', AI_KEY);
  await page.click('.setting[data-key="ai_key"] [data-set]');
  h.check(await storedIs(page, 'ai_key', true), 'the key is not shown as stored');
  h.check(!(await dom(page)).includes(AI_KEY), 'the AI key is in the page');
  await h.shot(page, 'settings_ai');
  await page.click('.setting[data-key="ai_key"] [data-remove]');
  h.check(await storedIs(page, 'ai_key', false), 'the key was not cleared');
  await page.click('.setting[data-key="ai_test"] button');
  await page.waitForSelector('dialog[open] pre.ai-test', { timeout: 30000 });
  await page.click('dialog[open] .btn-primary');
  await tab(page, 'connection');
  h.check((await page.$$('.setting[data-key="cert"] output.readonly')).length === 1, 'the readonly row has no value');
  await h.shot(page, 'settings_connection');

  // the close-password switch and a confirmation
  await tab(page, 'confirmations');
  await page.click('[data-key="close_password"]');
  await h.answerPassword(page);
  h.check(await h.until(page, () => document.querySelector('[data-key="close_password"]').checked === false), 'the switch is not off');
  h.check((await settings(page)).confirmations.close_password.value === false, 'the close password is still on');
  await page.click('[data-key="close_password"]');
  await h.answerPassword(page, 'wrong-password');
  h.check(await h.until(page, () => !!document.querySelector('.toast-bad')), 'a wrong password is not refused');
  h.check((await settings(page)).confirmations.close_password.value === false, 'a wrong password switched it');
  await page.click('[data-key="close_password"]');
  await h.answerPassword(page);
  h.check(await h.until(page, () => document.querySelector('[data-key="close_password"]').checked === true), 'the switch is not on again');
  await page.click('[data-confirm="3"]');
  await page.waitForTimeout(300);
  h.check((await settings(page)).confirmations.rows[3].value === false, 'the confirmation was not switched');
  await page.click('[data-all="on"]');
  await page.waitForTimeout(300);
  h.check((await settings(page)).confirmations.rows.every((r) => r.value), 'all on did not switch them');

  // mail texts: reset to the default and save
  await tab(page, 'mail_texts');
  await page.fill('[data-key="subject"]', 'Changed {token}');
  await page.click('[data-reset]');
  await page.click('[data-save]');
  h.check(await h.until(page, () => !!document.querySelector('.toast-good')), 'the mail text was not saved');

  // the control page: ports, bars, usage
  await h.screen(page, 'control');
  h.check((await page.$$('.why-chart rect.bar.not-copied')).length >= 1, 'no bar of orders not copied');
  h.check((await page.$$('.why-chart rect.bar.refused')).length >= 1, 'no bar of refused orders');
  h.check((await page.$$('.usage-bar')).length === 1, 'no usage bar of the data folder');
  await page.click('[data-port="1"]');
  h.check(await h.until(page, () => {
    const row = document.querySelector('[data-port="1"]');
    return row && row.checked && row.closest('tr').querySelector('[data-tone="good"]');
  }), 'the local API port did not open');
  await h.shot(page, 'control');
  await page.click('[data-port="1"]');
  h.check(await h.until(page, () => document.querySelector('[data-port="1"]') && !document.querySelector('[data-port="1"]').checked), 'the port did not close');

  await h.screen(page, 'components');
  h.check((await h.text(page, '#components-message')).includes('Windows'), 'the components message is missing');

  // A viewer sees the values and nothing that changes them.
  const viewer = await h.open('/', { label: 'viewer' });
  await h.signIn(viewer, viewerUser, viewerPassword);
  await viewer.waitForSelector('#status-line');
  for (const [id, params] of [['settings', { tab: 'mail' }], ['settings', { tab: 'confirmations' }], ['settings', { tab: 'mail_texts' }],
    ['control', null], ['components', null]]) {
    await h.screen(viewer, id, params);
    const writes = await viewer.$$eval('[data-write]', (n) => n.map((e) => e.outerHTML.slice(0, 80)));
    h.check(writes.length === 0, `a viewer has write controls on ${id}: ${writes.join(' ')}`);
  }
  await h.shot(viewer, 'settings_viewer');
});
