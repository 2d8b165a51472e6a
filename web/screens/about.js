// About: the product, its version and build.
import { el } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const { t, fill } = ctx;
    const a = await ctx.api.get('about');
    root.append(
      el('h1', { text: t('About') }),
      el('div', { class: 'card about' },
        el('h2', { text: a.product }),
        el('p', { attrs: { id: 'about-version' }, text: fill('Version #1, build #2', a.version, a.build) }),
        el('p', { class: 'hint', text: t('A trade copier: it reproduces the orders of the source accounts in the target accounts.') })));
  },
};
