// The MetaTrader components: where they can be installed from this machine the server says so; here it says where
// they are installed instead, and that message is all the screen shows.
import { el, clear } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const page = await ctx.api.get('components');
    clear(root);
    root.append(el('h1', { text: ctx.t('Components') }),
      el('p', { class: 'components-message', attrs: { role: 'note' }, text: page.message }));
  },
};
