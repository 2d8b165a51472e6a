// A bar of tabs that are links to one screen: "#/<screen>?tab=<id>" each, the current one marked active.
import { el } from './dom.js';

// tabs: [[id, title], ...]; titles are set as text.
export function tabBar(screen, tabs, current) {
  return el('nav', { class: 'tabs', attrs: { role: 'tablist' } }, tabs.map(([id, title]) => el('a', {
    class: ['tab', id === current ? 'active' : ''], text: title,
    attrs: { href: '#/' + screen + '?tab=' + encodeURIComponent(id), role: 'tab', 'aria-selected': String(id === current), 'data-tab': id },
  })));
}
