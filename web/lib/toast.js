// Short notices in a corner: toast(text, kind) with kind 'info' (default), 'good', 'warn' or 'bad'.
import { el } from './dom.js';

let box = null;

export function toast(text, kind) {
  if (!box || !box.isConnected) {
    box = el('div', { class: 'toasts', attrs: { 'aria-live': 'polite' } });
    document.body.appendChild(box);
  }
  const item = el('div', { class: ['toast', 'toast-' + (kind || 'info')], text });
  box.appendChild(item);
  setTimeout(() => item.remove(), kind === 'bad' ? 9000 : 4500);
}
