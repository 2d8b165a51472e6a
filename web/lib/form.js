// Small form parts shared by the pages: a labelled field and a message line.
import { el } from './dom.js';

// A labelled input; answers [label element, input element].
export function field(label, attrs) {
  const input = el('input', { class: 'input', attrs: Object.assign({ type: 'text' }, attrs) });
  return [el('label', { class: 'field' }, el('span', { class: 'field-label', text: label }), input), input];
}

export function message(kind) {
  return el('p', { class: 'msg ' + (kind || 'error'), attrs: { role: 'alert' } });
}
