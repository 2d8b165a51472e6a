// The Symbol Mapping screen against the real copier on the shared-set road (tables "to IB", used by two connectors,
// and "Received", from a sending copier; two targets behind a simulated TWS): a table made and filled by hand, by the
// contract search (two ticked) and from a CSV file, downloaded; refused factors; the question before a change that reaches two
// connectors; the received table read-only; a basket's legs and an order default.
const fs = require('fs');
const path = require('path');
const h = require('./lib/harness');

const SET = 'Browser S-IB';
const MARKUP = '<b>x</b>';

async function api(page, method, what, body) {
  const r = await h.fetchIn(page, method, what, body, method === 'GET' ? undefined : await h.csrf(page));
  return { status: r.status, data: r.body ? JSON.parse(r.body) : null };
}

async function setId(page, name) {
  const sets = (await api(page, 'GET', '/api/mapping_sets')).data.sets;
  const s = sets.find((x) => x.name === name);
  return s ? s.id : '';
}

async function choose(page, name) {
  await page.click(`#mapping-sets tr[data-set="${await setId(page, name)}"]`);
  await page.waitForSelector(`#mapping-sets tr.selected[data-set="${await setId(page, name)}"]`);
}

// The download a click on `selector` starts. The copier's change notice after an import redraws the table's card a
// moment later: a click whose press lands before that redraw and whose release after it clicks no link (as a
// user's would not), so a click that started no download within a few seconds is made once more.
async function downloadOf(page, selector) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 5000 }), page.click(selector)]);
      return download;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}

// The value of the first option of the open dialog's select whose text starts with `start`.
async function optionOf(page, select, start) {
  return page.$eval(`dialog[open] select[name=${select}]`, (s, st) => {
    const o = [...s.options].find((x) => x.text.startsWith(st));
    return o ? o.value : '';
  }, start);
}

async function dialogError(page) {
  await page.waitForSelector('dialog[open] .dialog-error:not(:empty)');
  return h.text(page, 'dialog[open] .dialog-error');
}

async function closeDialog(page) {
  await page.click('dialog[open] .dialog-buttons button[data-value=false]');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
}

h.run(async () => {
  const page = await h.open('/', { acceptDownloads: true });
  await h.signIn(page);
  await page.waitForSelector('#status-line');
  await h.screen(page, 'mapping');
  await page.waitForSelector('#mapping-sets');
  await h.shot(page, 'mapping_sets');

  // A new table of type 0.
  await page.click('[data-action=new]');
  await page.fill('dialog[open] input[name=name]', SET);
  await page.selectOption('dialog[open] select[name=type]', '0');
  await h.shot(page, 'dialog_new_table');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  await choose(page, SET);

  // The EA's symbol to the AAPL contract.
  await page.click('[data-action=add-row]');
  await page.fill('dialog[open] input[name=symbol]', 'AAPL');
  await page.selectOption('dialog[open] select[name=target]', await optionOf(page, 'target', 'AAPL'));
  await h.shot(page, 'dialog_row');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  await page.waitForSelector('#mapping-rows tr[data-row]');
  const set = await setId(page, SET);
  let rows = (await api(page, 'GET', '/api/mapping_rows?set=' + set)).data.rows;
  h.check(rows.length === 1 && rows[0].symbol === 'AAPL' && rows[0].t_conid === '265598', 'the row is not stored: ' + JSON.stringify(rows));

  // Factor 0: the copier's message in the dialog, nothing stored.
  await page.click('#mapping-rows [data-action=edit-row]');
  await page.fill('dialog[open] input[name=conv_fac]', '0');
  await page.click('dialog[open] .btn-primary');
  const refused = await dialogError(page);
  h.check(refused.startsWith('A factor of 0 would size every order to nothing.'), 'the factor message is ' + refused);
  await h.shot(page, 'dialog_row_refused');
  await closeDialog(page);
  rows = (await api(page, 'GET', '/api/mapping_rows?set=' + set)).data.rows;
  h.check(rows[0].conv_fac === 1, 'the refused factor was stored');

  // A factor the form cannot read as a number: refused in the dialog, not sent to be cut to its leading digits.
  await page.click('#mapping-rows [data-action=edit-row]');
  await page.fill('dialog[open] input[name=conv_fac]', '100 000');
  await page.click('dialog[open] .btn-primary');
  const unread = await dialogError(page);
  h.check(unread === 'Write the size factor as a plain number, such as 100000 or 0.5.', 'the unread factor message is ' + unread);
  await closeDialog(page);
  rows = (await api(page, 'GET', '/api/mapping_rows?set=' + set)).data.rows;
  h.check(rows[0].conv_fac === 1, 'the unread factor was stored as ' + rows[0].conv_fac);

  // Markup in a symbol is text (a symbol-to-symbol table, whose dialog asks for the target symbol).
  h.check((await api(page, 'POST', '/api/mapping_set_add', { name: 'Symbols', type: 1 })).status === 200, 'no symbol table');
  await page.reload();
  await page.waitForSelector('#mapping-sets');
  await choose(page, 'Symbols');
  await page.click('[data-action=add-row]');
  await page.fill('dialog[open] input[name=symbol]', MARKUP);
  await page.fill('dialog[open] input[name=target_symbol]', 'X');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  h.check(await h.until(page, (m) => [...document.querySelectorAll('#mapping-rows td')].some((td) => td.textContent === m), MARKUP), 'the markup symbol is not listed as written');
  h.check((await page.$$('#mapping-rows b')).length === 0, 'the symbol became markup');
  await h.shot(page, 'rows_markup');
  await choose(page, SET);
  await h.shot(page, 'rows');

  // The contract search: two of the NQ futures into the table.
  let ready = false;
  for (let i = 0; i < 120 && !ready; i++) {
    ready = (await api(page, 'POST', '/api/mapping_search_start', { symbol: 'AAPL' })).status === 200;
    if (!ready) await page.waitForTimeout(500);
  }
  h.check(ready, 'no target became ready for a search');
  await page.click('[data-action=search]');
  await page.fill('dialog[open] input[name=symbol]', 'NQ');
  await page.fill('dialog[open] input[name=sec_type]', 'FUT');
  await h.shot(page, 'dialog_search');
  await page.click('dialog[open] [data-action=search-start]');
  await page.waitForSelector('#mapping-search-rows input[data-uid]', { timeout: 30000 });
  const boxes = await page.$$('#mapping-search-rows input[data-uid]');
  h.check(boxes.length === 5, 'the search lists ' + boxes.length + ' contracts');
  await boxes[0].check();
  await boxes[1].check();
  await h.shot(page, 'dialog_search_results');
  await page.click('dialog[open] .btn-primary');
  // Both futures carry the symbol NQ, which a table maps once: one is added, the other reported as skipped.
  h.check(await h.until(page, () => /^1 contract\(s\) added\.\s+Some were skipped/.test(document.getElementById('mapping-search-state').textContent)), 'the add is not reported');
  await h.shot(page, 'dialog_search_added');
  await closeDialog(page);
  h.check(await h.until(page, () => [...document.querySelectorAll('#mapping-rows td')].some((td) => td.textContent.startsWith('NQ FUT'))), 'the added contract is not listed');

  // A CSV file through the file picker, then the download under the table's file name.
  const csv = path.join(h.env.out, 'upload.csv');
  fs.mkdirSync(h.env.out, { recursive: true });
  fs.writeFileSync(csv, '# mapping set;x;type;S-IB;version;1\nsource;target_kind;target;conid;symbol;sec_type;exchange;currency;expiry;strike;right;multiplier;min_tick;conv_fac;invert;order_default\n' +
    'SPY500;contract;SPY;756733;SPY;STK;SMART;USD;;0;;;0.01;10;0;\n');
  await page.click('[data-action=import]');
  await page.setInputFiles('dialog[open] input[type=file]', csv);
  await h.shot(page, 'dialog_import');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  h.check(await h.until(page, () => [...document.querySelectorAll('#mapping-rows td')].some((td) => td.textContent === 'SPY500')), 'the imported row is not listed');
  const download = await downloadOf(page, '[data-action=export]');
  h.check(download.suggestedFilename() === SET + '_S-IB.csv', 'the download is called ' + download.suggestedFilename());
  const saved = path.join(h.env.out, 'download.csv');
  await download.saveAs(saved);
  h.check(fs.readFileSync(saved, 'utf8').includes('\nSPY500;'), 'the download does not hold the imported row');

  // A file above the upload limit is refused before it is read.
  await page.click('[data-action=import]');
  const big = path.join(h.env.out, 'big.csv');
  fs.writeFileSync(big, '');
  fs.truncateSync(big, 19 * 1024 * 1024);  // handed over by its path: only its size is looked at
  await page.setInputFiles('dialog[open] input[type=file]', big);
  await page.click('dialog[open] .btn-primary');
  const limit = await dialogError(page);
  h.check(/at most 18\.0 MiB/.test(limit), 'the limit is not named: ' + limit);
  await h.shot(page, 'dialog_import_too_large');
  await closeDialog(page);
  fs.unlinkSync(big);

  // Duplicated, made the default of its type, and the copy deleted after the question.
  await page.click('.mapping-set-bar [data-action=copy]');
  await page.fill('dialog[open] input[name=name]', SET + ' copy');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  h.check(await h.until(page, (n) => [...document.querySelectorAll('#mapping-sets td')].some((td) => td.textContent.startsWith(n)), SET + ' copy'), 'the copy is not listed');
  await choose(page, SET + ' copy');
  await page.click('.mapping-set-bar [data-action=default]');
  h.check(await h.until(page, () => /\(default\)/.test((document.querySelector('#mapping-sets tr.selected td') || {}).textContent || '')), 'the copy is not the default');
  await page.click('.mapping-set-bar [data-action=delete]');
  await page.waitForSelector('dialog[open]');
  await h.shot(page, 'dialog_delete_table');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, (n) => ![...document.querySelectorAll('#mapping-sets td')].some((td) => td.textContent.startsWith(n)), SET + ' copy'), 'the copy is still listed');

  // A row of the table both connectors use: the question, then gone.
  await choose(page, 'to IB');
  await page.check('#mapping-rows input[data-row]');
  await page.click('[data-action=delete-rows]');
  await page.waitForSelector('dialog[open]');
  h.check((await h.text(page, 'dialog[open] .dialog-body')).includes('"to IB" is used by 2 connectors.'), 'the question is not asked');
  await h.shot(page, 'dialog_question');
  await page.click('dialog[open] .btn-primary');
  h.check(await h.until(page, () => document.querySelector('#mapping-rows tr[data-row]') === null), 'the row is still listed');
  h.check((await api(page, 'GET', '/api/mapping_rows?set=' + (await setId(page, 'to IB')))).data.rows.length === 0, 'the row is still stored');

  // The received table: shown, not editable.
  await choose(page, 'Received');
  h.check((await page.$$('.mapping-set-card [data-action=edit], [data-action=add-row], [data-action=import]')).length === 0, 'the received table offers changes');
  await h.shot(page, 'received');

  // A basket with one leg.
  await page.click('[data-tab=baskets]');
  await page.click('[data-action=new-basket]');
  await page.fill('dialog[open] input[name=name]', 'Indices');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('#mapping-baskets [data-action=legs]');
  await page.click('#mapping-baskets [data-action=legs]');
  await page.click('dialog[open] [data-action=add-leg]');
  await page.selectOption('dialog[open] select[name=contract_uid]', await optionOf(page, 'contract_uid', 'NQ'));
  await h.shot(page, 'dialog_legs');
  await page.fill('dialog[open] input[name=conv_fac]', '1,000.5');
  await page.click('dialog[open] .btn-primary');
  const legError = await dialogError(page);
  h.check(legError === 'Write the size factor as a plain number, such as 100000 or 0.5.', 'the unread leg factor message is ' + legError);
  await page.fill('dialog[open] input[name=conv_fac]', '2,5');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  h.check(await h.until(page, () => { const n = document.querySelector('#mapping-baskets td.num'); return n && n.textContent === '1'; }), 'the leg is not counted');
  const basket = (await api(page, 'GET', '/api/mapping_baskets')).data.find((x) => x.name === 'Indices');
  const legs = (await api(page, 'GET', '/api/mapping_legs?basket=' + basket.id)).data;
  h.check(legs.length === 1 && legs[0].conv_fac === 2.5, 'the leg is not stored with factor 2.5: ' + JSON.stringify(legs));
  await h.shot(page, 'baskets');

  // An order default derived from the first one.
  await page.click('[data-tab=defaults]');
  await page.waitForSelector('#mapping-defaults [data-action=derive-default]');
  const before = (await page.$$('#mapping-defaults tbody tr')).length;
  await page.click('#mapping-defaults [data-action=derive-default]');
  await page.fill('dialog[open] input[name=name]', 'My limit');
  await page.selectOption('dialog[open] select[name=order_type]', 'LMT');
  await h.shot(page, 'dialog_default');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('dialog[open]', { state: 'detached' });
  h.check(await h.until(page, (n) => document.querySelectorAll('#mapping-defaults tbody tr').length === n + 1, before), 'the derived default is not listed');
  await h.shot(page, 'defaults');
});
