// The first-user setup, shown while the copier has no user: name, the setup code from web_setup_code.txt in the
// configuration folder, and the password (typed twice).
import { el } from '../lib/dom.js';
import { t } from '../lib/i18n.js';
import { post, errorText } from '../lib/api.js';
import { field, message } from '../lib/form.js';

export function setupPage(root, { done }) {
  const [nameRow, name] = field(t('User name'), { name: 'user', autocomplete: 'username' });
  const [codeRow, code] = field(t('Setup code'), { name: 'code', autocomplete: 'off' });
  const [passRow, pass] = field(t('Password'), { name: 'password', type: 'password', autocomplete: 'new-password' });
  const [againRow, again] = field(t('Password again'), { name: 'password2', type: 'password', autocomplete: 'new-password' });
  const msg = message();
  const button = el('button', { class: 'btn btn-primary', attrs: { type: 'submit' }, text: t('Create the operator') });
  const form = el('form', { class: 'card gate-form', attrs: { id: 'setup-form' } },
    el('h1', { text: t('Vantolux - first operator') }),
    el('p', { class: 'hint', text: t('No user exists yet. The setup code is in the file web_setup_code.txt in the configuration folder, and on the console of the copier.') }),
    nameRow, codeRow, passRow, againRow, msg, button);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    msg.textContent = '';
    if (pass.value !== again.value) { msg.textContent = t('The two passwords differ.'); return; }
    button.disabled = true;
    const r = await post('setup', { user: name.value.trim(), code: code.value.trim(), password: pass.value }, { quiet: true });
    button.disabled = false;
    if (r.status === 200) return done();
    msg.textContent = errorText(r);
  });
  root.appendChild(el('div', { class: 'gate' }, form));
  name.focus();
}
