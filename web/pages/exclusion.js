// The liability exclusion: the copier's own text (rebuilt from an allow-list, never assigned as HTML), its version,
// and for an operator the acceptance with an explicit tick and the password. Nothing is copied before it.
import { el } from '../lib/dom.js';
import { t, fill } from '../lib/i18n.js';
import { get, post, errorText } from '../lib/api.js';
import { rebuild } from '../lib/safe_html.js';
import { field, message } from '../lib/form.js';

export async function exclusionPage(root, { operator, accepted, signOut }) {
  const card = el('div', { class: 'card exclusion' }, el('h1', { text: t('Liability exclusion') }));
  root.appendChild(el('div', { class: 'gate gate-wide' }, card));
  let d;
  try {
    d = await get('disclaimer', null, { quiet: true });
  } catch (e) {
    card.appendChild(el('p', { class: 'msg error', text: e.message }));
    return;
  }
  card.appendChild(el('p', { class: 'hint', text: fill('Version #1', d.version) }));
  card.appendChild(el('div', { class: 'exclusion-text' }, rebuild(d.html)));
  const out = el('button', { class: 'btn', attrs: { type: 'button' }, text: t('Sign out'), on: { click: signOut } });
  if (!operator) {
    card.appendChild(el('p', { class: 'msg warn', text: t('Only an operator can accept the liability exclusion. Nothing is copied before.') }));
    card.appendChild(out);
    return;
  }
  const tick = el('input', { attrs: { type: 'checkbox', name: 'accept', id: 'exclusion-accept' } });
  const [passRow, pass] = field(t('Password'), { name: 'password', type: 'password', autocomplete: 'current-password' });
  const msg = message();
  const button = el('button', { class: 'btn btn-primary', attrs: { type: 'submit' }, text: t('Accept') });
  const form = el('form', { class: 'exclusion-form', attrs: { id: 'exclusion-form' } },
    el('label', { class: 'tick' }, tick, el('span', { text: t('I have read the liability exclusion and accept it.') })),
    passRow, msg, el('div', { class: 'row' }, button, out));
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    msg.textContent = '';
    if (!tick.checked) { msg.textContent = t('Tick the box to accept.'); return; }
    button.disabled = true;
    const r = await post('disclaimer/accept', { accept: true, password: pass.value }, { quiet: true });
    button.disabled = false;
    if (r.status === 200) return accepted();
    pass.value = '';
    msg.textContent = errorText(r);
  });
  card.appendChild(form);
}
