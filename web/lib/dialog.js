// Modal dialogs on the <dialog> element. show(title, content, buttons) resolves with the chosen button's value, or
// null when the dialog is dismissed (Escape). A button {text, value, kind, action}: when it has an action (may be
// async), the dialog stays open while the action answers false or a text (shown in the dialog as the error).
import { el } from './dom.js';
import { t } from './i18n.js';

export function show(title, content, buttons) {
  return new Promise((resolve) => {
    const error = el('p', { class: 'dialog-error', attrs: { role: 'alert' } });
    const row = el('div', { class: 'dialog-buttons' });
    const box = el('dialog', { class: 'dialog' },
      el('h2', { class: 'dialog-title', text: title }),
      el('div', { class: 'dialog-body' }, content),
      error, row);
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      box.close();
      box.remove();
      resolve(value);
    };
    for (const b of buttons || [{ text: t('OK'), value: true, kind: 'primary' }]) {
      const button = el('button', { class: ['btn', b.kind ? 'btn-' + b.kind : ''], attrs: { type: 'button', 'data-value': String(b.value) }, text: b.text });
      button.addEventListener('click', async () => {
        if (!b.action) return finish(b.value);
        error.textContent = '';
        for (const other of row.querySelectorAll('button')) other.disabled = true;
        let outcome;
        try { outcome = await b.action(); } catch (e) { outcome = e && e.message ? e.message : String(e); }
        for (const other of row.querySelectorAll('button')) other.disabled = false;
        if (outcome === false) return;
        if (typeof outcome === 'string') { error.textContent = outcome; return; }
        finish(b.value);
      });
      row.appendChild(button);
    }
    box.addEventListener('cancel', (e) => { e.preventDefault(); finish(null); });
    // Enter in a field presses the primary button.
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.target.tagName !== 'INPUT') return;
      const primary = row.querySelector('.btn-primary, .btn-danger');
      if (primary) { e.preventDefault(); primary.click(); }
    });
    document.body.appendChild(box);
    box.showModal();
    const first = box.querySelector('input, select, textarea');
    if (first) first.focus();
  });
}

export async function ask(title, text) {
  const v = await show(title, el('p', { text }), [
    { text: t('Cancel'), value: false },
    { text: t('OK'), value: true, kind: 'primary' },
  ]);
  return v === true;
}

// The password the user typed, or null when cancelled.
export async function askPassword(title, text) {
  const input = el('input', { class: 'input', attrs: { type: 'password', autocomplete: 'current-password', name: 'password', 'aria-label': t('Password') } });
  const v = await show(title, [el('p', { text }), el('label', { class: 'field' }, el('span', { text: t('Password') }), input)], [
    { text: t('Cancel'), value: false },
    { text: t('OK'), value: true, kind: 'primary' },
  ]);
  return v === true ? input.value : null;
}
