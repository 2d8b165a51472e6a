// The live log: every item of the live feed, newest on top. Log lines, messages and errors are text; items of kind
// "page" are the copier's own HTML, rebuilt from the allow-list.
import { el, clear } from '../lib/dom.js';
import { feed } from '../lib/feed.js';
import { rebuild } from '../lib/safe_html.js';

const SHOW = 500;
const LEVELS = ['', 'error', 'warning', 'info', 'debug', 'trace'];

function row(item, t) {
  const when = new Date(Number(item.ms)).toLocaleTimeString();
  let body;
  if (item.kind === 'page') body = el('div', { class: 'page-item' }, item.title ? el('b', { text: item.title }) : null, rebuild(item.text));
  else if (item.kind === 'changed') body = el('span', { class: 'changed', text: t('changed') + ': ' + item.topic });
  else body = el('span', null, item.title ? el('b', { text: item.title + ' ' }) : null, item.text);
  const what = item.kind === 'log' ? (LEVELS[item.level] || String(item.level)) : item.kind;
  return el('li', { class: ['log-row', 'kind-' + item.kind, item.kind === 'log' ? 'level-' + item.level : ''], attrs: { 'data-seq': String(item.seq) } },
    el('span', { class: 'log-time', text: when }),
    el('span', { class: 'log-kind', text: what }),
    el('span', { class: 'log-text' }, body));
}

export default {
  render(root, ctx) {
    const { t } = ctx;
    const list = el('ol', { class: 'log-list', attrs: { id: 'log-list', reversed: true } });
    const changes = el('input', { attrs: { type: 'checkbox', id: 'log-changes' } });
    const search = el('input', { class: 'input', attrs: { type: 'search', placeholder: t('Filter'), id: 'log-filter' } });
    const pass = (item) => (changes.checked || item.kind !== 'changed') &&
      (!search.value || (String(item.title) + ' ' + String(item.text)).toLowerCase().includes(search.value.toLowerCase()));
    const redraw = () => {
      clear(list);
      for (const item of feed.recent().filter(pass).slice(-SHOW).reverse()) list.appendChild(row(item, t));
    };
    changes.addEventListener('change', redraw);
    search.addEventListener('input', redraw);
    root.append(
      el('div', { class: 'screen-bar' }, el('h1', { text: t('Live log') }),
        el('label', { class: 'tick' }, changes, el('span', { text: t('show changes') })), search),
      list);
    redraw();
    ctx.onFeed('*', (item) => {
      if (!pass(item)) return;
      list.insertBefore(row(item, t), list.firstChild);
      while (list.childNodes.length > SHOW) list.removeChild(list.lastChild);
    });
  },
};
