// Information: the help page, the links, and the copier's folders with "open" where the browser runs on the
// copier's machine with a desktop (the copier says so: else it answers why and the path stays shown).
import { el, table } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const { t } = ctx;
    const info = await ctx.api.get('shell_info');
    const links = [];
    if (info.help_page) links.push(el('li', null, el('a', { attrs: { href: '/' + info.help_page, target: '_blank', rel: 'noopener', id: 'help-link' }, text: t('Help') })));
    const l = info.links || {};
    if (l.getting_started) links.push(el('li', null, el('a', { attrs: { href: l.getting_started, target: '_blank', rel: 'noopener noreferrer' }, text: t('Getting started') })));
    if (l.video_tutorials) links.push(el('li', null, el('a', { attrs: { href: l.video_tutorials, target: '_blank', rel: 'noopener noreferrer' }, text: t('Video tutorials') })));
    const rows = (info.environment || []).map((f) => {
      const cells = [f.label, el('code', { text: f.value })];
      if (ctx.operator) {
        cells.push(el('button', {
          class: 'btn btn-small', attrs: { type: 'button', 'data-key': f.key, 'data-write': '' }, text: t('open'),
          on: {
            click: async () => {
              const r = await ctx.api.post('open_folder', { key: f.key });
              if (r.status !== 200) ctx.toast(ctx.api.errorText(r), 'warn');
            },
          },
        }));
      }
      return cells;
    });
    root.append(
      el('h1', { text: t('Information') }),
      links.length ? el('ul', { class: 'links' }, links) : el('p', { class: 'hint', text: t('The help is not installed next to this service.') }),
      el('h2', { text: t('Folders') }),
      table(ctx.operator ? [t('Folder'), t('Path'), ''] : [t('Folder'), t('Path')], rows));
  },
};
