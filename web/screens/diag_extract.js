// The support extract of one source ticket: the trace page, every line of the trail and of the targets' connection
// logs about it and a description of the environment, zipped for the operator to send. Account numbers are removed
// unless the operator says otherwise. Operators only.
import { el } from '../lib/dom.js';
import { field, input, traceLink, useCss } from './diag_common.js';

export default {
  render(root, ctx) {
    useCss(ctx);
    const { t } = ctx;
    const ticket = input('diag-ticket', ctx.params.ticket, 'number');
    const redact = el('input', { attrs: { type: 'checkbox', id: 'diag-redact', checked: true } });
    const result = el('p', { class: 'msg', attrs: { id: 'diag-extract-result' } });
    const write = el('button', { class: 'btn btn-primary', text: t('Write the extract'), attrs: { type: 'submit', 'data-write': '' } });
    const form = el('form', { class: 'diag-extract', attrs: { id: 'diag-extract-form' } },
      el('p', { class: 'hint', text: t('Everything this copier knows about one source order, in one zip file for support. It is written here and sent nowhere: you send it.') }),
      field(t("The order's number at the source"), ticket),
      el('label', { class: 'tick' }, redact, el('span', { text: t('remove account numbers') })),
      el('div', null, write), result);
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      write.disabled = true;
      result.className = 'msg info';
      result.textContent = t('Writing...');
      const r = await ctx.api.post('diag_extract', { ticket: ticket.value.trim(), redact: redact.checked });
      write.disabled = false;
      if (r.status !== 200) {
        result.className = 'msg error';
        result.textContent = ctx.api.errorText(r, t('The extract could not be written.'));
        return;
      }
      const link = el('a', { attrs: { href: ctx.api.fileUrl('diag_extract', { name: r.data.name }), download: r.data.name, id: 'diag-extract-link' }, text: r.data.name });
      result.className = 'msg info';
      result.textContent = '';
      result.append(r.data.redacted ? t('Written, account numbers removed:') : t('Written, account numbers kept:'), ' ', link, ' ',
        traceLink(ctx, ticket.value.trim()));
      link.click();
    });
    root.append(el('div', { class: 'screen-bar' }, el('h1', { text: t('Support extract') })), form);
  },
};
