// The setup screen's write controls around the routing matrix (operators only): the bar of buttons (add a source
// or a target, every connector on or off, Maintain Source Positions, protect all targets, clear the marks) and the
// clicks in the matrix: a source head opens the source menu, a target head the target menu, a tile click switches
// its connector and a double click opens the connector dialog (a click acts only when no second click follows
// within the double-click time).
import { el } from '../lib/dom.js';
import { button } from '../lib/form.js';
import { addSource, sourceMenu } from './setup_source_dialogs.js';
import { targetDialog, targetMenu, connectorDialog, toggleTile, maintain, allConnectors, protectAll, clearMarks } from './setup_road_dialogs.js';

const DOUBLE_CLICK_MS = 350;

export function setupBar(ctx, reload) {
  const { t } = ctx;
  return el('div', { class: 'setup-bar', attrs: { id: 'setup-bar' } },
    button(t('Add source'), () => addSource(ctx, reload), { small: true, kind: 'primary', attrs: { id: 'add-source' } }),
    button(t('Add target'), () => targetDialog(ctx, 0, reload), { small: true, kind: 'primary', attrs: { id: 'add-target' } }),
    button(t('All connectors on'), () => allConnectors(ctx, true, reload), { small: true, attrs: { id: 'routes-on' } }),
    button(t('All connectors off'), () => allConnectors(ctx, false, reload), { small: true, kind: 'danger', attrs: { id: 'routes-off' } }),
    button(t('Maintain Source Positions'), () => maintain(ctx, 0, 0, reload), { small: true, attrs: { id: 'maintain' } }),
    button(t('Protect all targets'), () => protectAll(ctx, reload), { small: true, attrs: { id: 'protect-all' } }),
    button(t('Clear marks'), () => clearMarks(ctx, reload), { small: true, attrs: { id: 'clear-marks' } }));
}

// Listens on the matrix's container; data() answers the matrix last drawn. Returns the cleanup.
export function wireMatrix(container, ctx, data, reload) {
  let pending = null;
  const find = (list, pick) => (list || []).find(pick);
  const onClick = (e) => {
    if (e.target.closest('button')) return;  // a tile's counters open their own lists
    const cell = e.target.closest('td[data-source]');
    if (cell) {
      const source = cell.getAttribute('data-source');
      const target = Number(cell.getAttribute('data-target'));
      if (e.detail > 1) return;  // the double click's own second click
      clearTimeout(pending);
      pending = setTimeout(() => { pending = null; toggleTile(ctx, source, target, reload); }, DOUBLE_CLICK_MS);
      return;
    }
    const sourceHead = e.target.closest('th[data-key]');
    if (sourceHead) {
      const s = find(data().sources, (x) => String(x.key) === sourceHead.getAttribute('data-key'));
      if (s) sourceMenu(ctx, s, reload);
      return;
    }
    const targetHead = e.target.closest('th[data-id]');
    if (targetHead) {
      const tr = find(data().targets, (x) => String(x.id) === targetHead.getAttribute('data-id'));
      if (tr) targetMenu(ctx, tr, reload);
    }
  };
  const onDouble = (e) => {
    if (e.target.closest('button')) return;
    const cell = e.target.closest('td[data-source]');
    if (!cell) return;
    clearTimeout(pending);
    pending = null;
    connectorDialog(ctx, cell.getAttribute('data-source'), Number(cell.getAttribute('data-target')), reload);
  };
  container.addEventListener('click', onClick);
  container.addEventListener('dblclick', onDouble);
  return () => {
    clearTimeout(pending);
    container.removeEventListener('click', onClick);
    container.removeEventListener('dblclick', onDouble);
  };
}
