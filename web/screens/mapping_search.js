// The contract search: the ten fields go to a connected TWS or IB Gateway through the copier, the page is read
// about once a second until the answer is there or the search failed (given up after a minute), and the ticked
// contracts are added to the table on its IBKR side.
import { el, clear, table } from '../lib/dom.js';
import { input, checkbox } from './mapping_common.js';
import { labelled } from '../lib/form.js';

// The ten fields in the copier's order, each with its label.
function fields(t) {
  return [
    ['symbol', t('Symbol')], ['underlying', t('Underlying')], ['sec_type', t('Security type')], ['currency', t('Currency')],
    ['exchange', t('Exchange')], ['expiry', t('Expiry')], ['strike', t('Strike')], ['right', t('Right')],
    ['conid', t('Contract id')], ['multiplier', t('Multiplier')],
  ];
}
const POLL_MS = 1000;
const GIVE_UP_MS = 60000;

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// True when contracts were added to the set.
export async function searchDialog(ctx, set) {
  const { t } = ctx;
  const FIELDS = fields(t);
  const inputs = {};
  const form = el('div', { class: 'mapping-search-fields' },
    FIELDS.map(([name, label]) => { inputs[name] = input(name, ''); return labelled(label, inputs[name]); }));
  const state = el('p', { class: 'msg info', attrs: { id: 'mapping-search-state', role: 'status' } });
  const results = el('div', { class: 'mapping-search-results' });
  let search = 0;
  let ticks = [];
  let added = false;
  let serial = 0;

  function showRows(rows) {
    ticks = [];
    const lines = rows.map((r) => {
      const box = checkbox('uid', false);
      box.setAttribute('data-uid', String(r.uid));
      box.setAttribute('aria-label', t('Select'));
      ticks.push([r.uid, box]);
      return el('tr', null, el('td', null, box), el('td', { text: r.symbol }), el('td', { text: r.underlying }),
        el('td', { text: r.type }), el('td', { text: r.exchange }), el('td', { text: r.currency }),
        el('td', { text: r.expiry }), el('td', { text: r.right }), el('td', { text: r.strike ? String(r.strike) : '' }),
        el('td', { text: r.multiplier }), el('td', { text: r.conid }), el('td', { text: r.long_name }));
    });
    clear(results).appendChild(table(['', t('Local symbol'), t('Symbol'), t('Type'), t('Exchange'), t('Currency'),
      t('Expiry'), t('Right'), t('Strike'), t('Multiplier'), t('Contract id'), t('Name')], lines,
    { class: 'grid', attrs: { id: 'mapping-search-rows' } }));
  }

  async function start() {
    const mine = ++serial;
    clear(results);
    state.className = 'msg info';
    state.textContent = t('Searching...');
    const body = {};
    for (const [name] of FIELDS) body[name] = inputs[name].value.trim();
    const r = await ctx.api.post('mapping_search_start', body);
    if (r.status !== 200) {
      state.className = 'msg error';
      state.textContent = ctx.api.errorText(r);
      return;
    }
    search = r.data.id;
    for (;;) {
      await wait(POLL_MS);
      if (mine !== serial || !form.isConnected) return;
      let page;
      try { page = await ctx.api.get('mapping_search', { id: search }); } catch (e) { state.className = 'msg error'; state.textContent = e.message; return; }
      if (mine !== serial) return;
      if (page.error) { state.className = 'msg error'; state.textContent = page.error; return; }
      if (page.answered) {
        state.textContent = page.rows.length ? ctx.fill('#1 contract(s) found: tick the ones to add.', page.rows.length)
          : t('No contract matches - change the fields and search again.');
        if (page.rows.length) showRows(page.rows);
        return;
      }
      if (page.age_ms > GIVE_UP_MS) {
        state.className = 'msg error';
        state.textContent = t('The target did not answer within a minute - search again.');
        return;
      }
    }
  }

  async function add() {
    const uids = ticks.filter(([, b]) => b.checked).map(([uid]) => uid);
    if (!search || !uids.length) return t('Tick the contracts to add.');
    const r = await ctx.api.post('mapping_search_add', { set: set.id, search, uids });
    if (r.status !== 200) return ctx.api.errorText(r);
    added = true;
    state.className = 'msg info';
    state.textContent = r.data.message;
    ctx.toast(r.data.message, r.data.skipped ? 'warn' : 'good');
    for (const [, b] of ticks) b.checked = false;
    return false;  // stays open: more can be added from the same answer
  }

  // Enter in a search field searches (the dialog would otherwise press its primary button, the add).
  form.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    e.stopPropagation();
    start();
  });
  const content = [
    el('p', { class: 'hint', text: ctx.fill('Contracts found are added to #1 on its IBKR side.', set.name) }),
    form,
    el('div', { class: 'row' }, el('button', { class: 'btn', attrs: { type: 'button', 'data-action': 'search-start' }, text: t('Search'), on: { click: () => start() } })),
    state, results,
  ];
  await ctx.dialogs.show(t('Search contracts'), content, [
    { text: t('Close'), value: false },
    { text: t('Add the ticked contracts'), value: true, kind: 'primary', action: add },
  ]);
  serial++;
  return added;
}
