// The MetaTrader components: the server says whether they can be installed from this machine; here it says where
// they are installed instead, and that message is all the screen shows.
import { el } from '../lib/dom.js';

export default {
  async render(root, ctx) {
    const page = await ctx.api.get('components');
    root.append(el('h1', { text: ctx.t('Components') }),
      el('p', { class: 'components-message', attrs: { role: 'note', id: 'components-message' }, text: page.message }));
  },
};
