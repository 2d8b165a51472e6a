// My password: the current one and the new one twice. A change ends every session of the user, this one too: the
// page goes back to sign-in, where the new password works.
import { el } from '../lib/dom.js';
import { field, message } from '../lib/form.js';

export default {
  render(root, ctx) {
    const { t } = ctx;
    const [curRow, cur] = field(t('Current password'), { type: 'password', name: 'password', autocomplete: 'current-password' });
    const [newRow, next] = field(t('New password'), { type: 'password', name: 'new_password', autocomplete: 'new-password' });
    const [againRow, again] = field(t('New password again'), { type: 'password', name: 'new_password2', autocomplete: 'new-password' });
    const msg = message();
    const button = el('button', { class: 'btn btn-primary', attrs: { type: 'submit' }, text: t('Change the password') });
    const form = el('form', { class: 'card narrow', attrs: { id: 'my-password-form' } },
      el('p', { class: 'hint', text: t('A new password signs you out everywhere, here too.') }),
      curRow, newRow, againRow, msg, button);
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      msg.textContent = '';
      if (next.value !== again.value) { msg.textContent = t('The two passwords differ.'); return; }
      button.disabled = true;
      const r = await ctx.api.post('my_password', { password: cur.value, new_password: next.value });
      button.disabled = false;
      if (r.status === 200) {
        // The copier ended this session with the change; the next request finds that out and goes to sign-in.
        ctx.toast(t('The password is changed. Sign in with the new one.'), 'good');
        await ctx.api.get('session').catch(() => {});
        return;
      }
      cur.value = '';
      msg.textContent = ctx.api.errorText(r);
    });
    root.append(el('h1', { text: t('My password') }), form);
  },
};
