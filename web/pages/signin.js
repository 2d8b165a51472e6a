// Sign-in: name and password; the copier's refusal (401, 429) shown as it words it.
import { el } from '../lib/dom.js';
import { t } from '../lib/i18n.js';
import { post, errorText } from '../lib/api.js';
import { field, message } from '../lib/form.js';

export function signInPage(root, { notice, signedIn }) {
  const [nameRow, name] = field(t('User name'), { name: 'user', autocomplete: 'username' });
  const [passRow, pass] = field(t('Password'), { name: 'password', type: 'password', autocomplete: 'current-password' });
  const msg = message();
  const button = el('button', { class: 'btn btn-primary', attrs: { type: 'submit' }, text: t('Sign in') });
  const form = el('form', { class: 'card gate-form', attrs: { id: 'signin-form' } },
    el('h1', { text: t('Vantolux - sign in') }),
    notice ? el('p', { class: 'msg info', text: notice }) : null,
    nameRow, passRow, msg, button);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    msg.textContent = '';
    button.disabled = true;
    const r = await post('login', { user: name.value.trim(), password: pass.value }, { quiet: true });
    button.disabled = false;
    if (r.status === 200 && r.data && r.data.csrf) return signedIn(r.data);
    pass.value = '';
    msg.textContent = errorText(r);
  });
  root.appendChild(el('div', { class: 'gate' }, form));
  name.focus();
}
