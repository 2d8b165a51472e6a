// The main road built in chromium through the setup dialogs of the routing matrix, against the real service: a
// MetaTrader source added by the simulated EA's token, a TWS target at simtws, the connector dialog with a mapping
// table, the tile clicked on; then the copies counter, a rename, the block with its question, the performance
// filter's refusal, the target, protection and maintenance dialogs, and the delete behind the question and the
// password (a wrong one first).
//   node setup_actions.js <EA token> <simtws port> <mapping table id>
// Steps: "added" (the test boards the EA and answers the new target's id), "live" (the test sends the EA's market
// order and answers once simtws has it), "deleted" (the test checks the EA was told).
const h = require('./lib/harness');

const [token, twsPort, tableId] = process.argv.slice(2);
let key = '';
let sourceHead = '';
const dialog = 'dialog[open]';

async function pressPrimary(page) {
  await page.click(`${dialog} .dialog-buttons .btn-primary, ${dialog} .dialog-buttons .btn-danger`);
}

// The source menu of the column, one entry chosen.
async function sourceMenu(page, entry) {
  await page.click(`${sourceHead} .head-lines`);
  await page.waitForSelector(`${dialog} #source-menu`);
  await page.click(`${dialog} #source-menu button[data-menu=${entry}]`);
}

async function noDialog(page) {
  h.check(await h.until(page, () => !document.querySelector('dialog[open]')), 'a dialog stays open');
}

h.run(async () => {
  const page = await h.open('/', { label: 'operator' });
  await h.signIn(page);
  await page.waitForSelector('#status-line');
  await page.click('a.menu-link[data-screen=setup_matrix]');
  await page.waitForSelector('#setup-bar');
  await h.shot(page, 'matrix');

  // Add the source: the token typed, the kind MetaTrader.
  await page.click('#add-source');
  await page.waitForSelector(`${dialog} #source-dialog`);
  await page.fill(`${dialog} input[name=name]`, 'Beta');
  await page.fill(`${dialog} input[name=token]`, token);
  await h.shot(page, 'add_source');
  await pressPrimary(page);
  await noDialog(page);
  // The new column: its key as the copier made it from the token.
  h.check(await h.until(page, () => [...document.querySelectorAll('#matrix-table th[data-key]')].some((th) => /Beta/.test(th.textContent))),
    'the new source has no column');
  key = await page.$$eval('#matrix-table th[data-key]', (l) => l.find((th) => /Beta/.test(th.textContent)).getAttribute('data-key'));
  sourceHead = `#matrix-table th[data-key="${key}"]`;

  // Add the target: a TWS login at simtws, switched on.
  await page.click('#add-target');
  await page.waitForSelector(`${dialog} #target-dialog`);
  await page.fill(`${dialog} input[name=master]`, 'DU7777777');
  await page.fill(`${dialog} input[name=port]`, twsPort);
  await page.check(`${dialog} input[name=active]`);
  await h.shot(page, 'add_target');
  await pressPrimary(page);
  await noDialog(page);
  const target = await h.step('added');
  const tile = `#matrix-table td[data-source="${key}"][data-target="${target}"]`;
  await page.reload();
  await page.waitForSelector('#matrix-table');
  await page.waitForSelector(tile);
  h.check(await h.until(page, (sel) => document.querySelector(sel).className.includes('state-connected'), sourceHead),
    'the attached EA does not turn the column "connected"');

  // The connector dialog on a double click: the mapping table picked, saved switched off; a click switches it on.
  await page.dblclick(tile);
  await page.waitForSelector(`${dialog} #connector-dialog`);
  await page.selectOption(`${dialog} select[name=mapping_set_id]`, tableId);
  await h.shot(page, 'connector');
  await pressPrimary(page);
  await noDialog(page);
  // A connector dialog opened before the connector was switched elsewhere: its save is refused, not laid over the
  // switch. Switched back before anything is copied.
  await page.dblclick(tile);
  await page.waitForSelector(`${dialog} #connector-dialog`);
  const csrf = await h.csrf(page);
  const pair = { source: key, target: Number(target) };
  h.check((await h.fetchIn(page, 'POST', '/api/setup_route_toggle', pair, csrf)).status === 200, 'the connector is not switched on');
  await pressPrimary(page);
  h.check(await h.until(page, () => /changed since you opened it/.test((document.querySelector('dialog[open] .dialog-error') || {}).textContent || '')),
    'the old connector dialog\'s save is not refused');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);
  h.check((await h.fetchIn(page, 'POST', '/api/setup_route_toggle', pair, csrf)).status === 200, 'the connector is not switched off');
  h.check(await h.until(page, (sel) => document.querySelector(sel).getAttribute('data-state') !== 'live', tile, 30000),
    'the tile switched back does not read off');
  await page.click(tile);
  h.check(await h.until(page, (sel) => document.querySelector(sel).getAttribute('data-state') === 'live', tile, 30000),
    'the clicked tile does not read live');
  await h.shot(page, 'tile_live');
  await h.step('live');
  await page.reload();
  await page.waitForSelector(tile);
  h.check(await h.until(page, (sel) => (document.querySelector(sel + ' .mx-count.copies') || {}).textContent === '1', tile),
    'the copies counter does not show the copy');

  // Rename: the token hint stays, the EA stays attached.
  await sourceMenu(page, 'edit');
  await page.waitForSelector(`${dialog} #source-dialog`);
  h.check((await page.inputValue(`${dialog} input[name=token]`)) === '', 'the token is filled in');
  h.check((await page.getAttribute(`${dialog} input[name=token]`, 'placeholder')) === '\u2026' + token.slice(-4), 'the token hint is not shown');
  await page.fill(`${dialog} input[name=name]`, 'Beta renamed');
  await h.shot(page, 'edit_source');
  await pressPrimary(page);
  await noDialog(page);
  h.check(await h.until(page, (sel) => /Beta renamed/.test(document.querySelector(sel).textContent) &&
    document.querySelector(sel).className.includes('state-connected'), sourceHead), 'the rename does not show, or the EA left');

  // Block: the question first; then the switched-on tile says so. A second block releases without asking.
  await sourceMenu(page, 'block');
  await page.waitForSelector(dialog + ' .dialog-title');
  h.check(/^Block source$/.test(await h.text(page, `${dialog} .dialog-title`)), 'the block asks no question');
  await h.shot(page, 'block_question');
  await pressPrimary(page);
  h.check(await h.until(page, (sel) => (document.querySelector(sel + ' .mx-marker') || {}).textContent === 'SOURCE BLOCKED - no new entries', tile),
    'the blocked source\'s tile does not say so');
  await h.shot(page, 'blocked');
  await sourceMenu(page, 'block');
  h.check(await h.until(page, (sel) => !document.querySelector(sel + ' .mx-marker') ||
    document.querySelector(sel + ' .mx-marker').textContent !== 'SOURCE BLOCKED - no new entries', tile), 'the second block does not release');
  await noDialog(page);

  // The performance filter: a broken rule's reasons shown in the dialog; nothing stored.
  await sourceMenu(page, 'perf');
  await page.waitForSelector(`${dialog} #perf-dialog`);
  await page.fill(`${dialog} textarea[name=rule]`, '{ not a rule');
  await pressPrimary(page);
  h.check(await h.until(page, () => /NOT saved/.test((document.querySelector('dialog[open] .dialog-error') || {}).textContent || '')),
    'the refused rule\'s reasons are not shown');
  await h.shot(page, 'perf_refused');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);

  // The target dialog of the row, the protection of every target and the maintenance preview, each cancelled.
  await page.click(`#matrix-table th[data-id="${target}"] .mx-target-name`);
  await page.click(`${dialog} #target-menu button[data-menu=edit]`);
  await page.waitForSelector(`${dialog} #target-dialog`);
  h.check((await page.inputValue(`${dialog} input[name=master]`)) === 'DU7777777', 'the target dialog does not show the master account');
  h.check(!(await page.isVisible(`${dialog} input[name=group_name]`)) && !(await page.isVisible(`${dialog} input[name=token]`)),
    'a TWS login shows the group name or the token');
  h.check(/DU7777777/.test(await h.text(page, `${dialog} #target-dialog`)), 'the accounts of the login are not shown');
  await h.shot(page, 'edit_target');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);
  await page.click('#protect-all');
  await page.waitForSelector(dialog);
  await h.shot(page, 'protect_all');
  await page.click(`${dialog} .dialog-buttons button[data-value=false], ${dialog} .dialog-buttons .btn-primary`);
  await noDialog(page);
  await page.click('#maintain');
  await page.waitForSelector(dialog);
  h.check(/Maintain Source Positions/.test(await h.text(page, `${dialog} .dialog-title`)), 'no maintenance preview');
  await h.shot(page, 'maintain');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);

  // A click on an empty cell offers to create the connector; the question before every connector goes off; the
  // remote copier's wizard shows why a key is refused. Each declined.
  await page.click(`#matrix-table td[data-source="${key}"]:not([data-target="${target}"])`);
  await page.waitForSelector(dialog + ' .dialog-title');
  h.check((await h.text(page, `${dialog} .dialog-title`)) === 'No connector', 'an empty cell does not offer a connector');
  await h.shot(page, 'no_connector');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);
  await page.click('#routes-off');
  await page.waitForSelector(dialog + ' .dialog-title');
  h.check(/Deactivate ALL connectors/.test(await h.text(page, `${dialog} .setup-text`)), 'switching every connector off asks nothing');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);
  await page.click('#add-source');
  await page.waitForSelector(`${dialog} #source-dialog`);
  await page.selectOption(`${dialog} select[name=kind]`, '3');
  await pressPrimary(page);
  await page.waitForSelector(`${dialog} #remote-dialog`);
  await page.fill(`${dialog} textarea[name=key]`, 'not a key');
  await pressPrimary(page);
  h.check(await h.until(page, () => ((document.querySelector('dialog[open] .dialog-error') || {}).textContent || '') !== ''),
    'a refused access key shows no reason');
  await h.shot(page, 'remote_refused');
  await page.click(`${dialog} .dialog-buttons button[data-value=false]`);
  await noDialog(page);
  h.check(await h.until(page, (sel) => document.querySelector(sel).getAttribute('data-state') === 'live', tile), 'a declined question changed the tile');

  // Delete: the question, a wrong password refused (the source stays), then the right one.
  await sourceMenu(page, 'delete');
  await page.waitForSelector(dialog + ' .dialog-title');
  h.check(/Delete source/.test(await h.text(page, `${dialog} .dialog-title`)), 'the delete asks no question');
  await h.shot(page, 'delete_question');
  await pressPrimary(page);
  await h.answerPassword(page, 'not-the-password');
  h.check(await h.until(page, () => /password is wrong/.test((document.querySelector('dialog[open] .setup-text') || {}).textContent || '')),
    'a wrong password is not refused');
  await h.shot(page, 'delete_refused');
  await pressPrimary(page);
  await noDialog(page);
  h.check(!!(await page.$(sourceHead)), 'the source went with a wrong password');
  await sourceMenu(page, 'delete');
  await page.waitForSelector(dialog + ' .dialog-title');
  await pressPrimary(page);
  await h.answerPassword(page);
  h.check(await h.until(page, (sel) => !document.querySelector(sel), sourceHead), 'the deleted source keeps its column');
  await h.shot(page, 'deleted');
  await h.step('deleted');
});
