// Small form parts shared by the pages: a labelled control, a labelled field, the buttons and a message line.
import { el } from './dom.js';

// A control with its label (a text, set as text) above it; answers the label element. cls: the label's class.
export function labelled(text, control, cls) {
  return el('label', { class: cls || 'field' }, el('span', { class: 'field-label', text }), control);
}

// A labelled input; answers [label element, input element].
export function field(label, attrs) {
  const input = el('input', { class: 'input', attrs: Object.assign({ type: 'text' }, attrs) });
  return [labelled(label, input), input];
}

// A button of the screens. A write button (the default) carries data-write, which keeps it from a viewer's page.
// opts: kind ('primary', 'danger', ...), small, write (false: a button that only reads), attrs (id, data-*, disabled).
export function button(text, onClick, opts) {
  const o = opts || {};
  return el('button', {
    class: ['btn', o.kind ? 'btn-' + o.kind : '', o.small ? 'btn-small' : ''],
    attrs: Object.assign({ type: 'button' }, o.write === false ? {} : { 'data-write': '' }, o.attrs),
    text,
    on: { click: onClick },
  });
}

// An operator's switch of one thing (a source, a target): "Switch off" while on, else "Switch on"; posts the action
// with the opposite state, shows a refusal's text in `msg`, then calls reload().
export function switchButton(ctx, msg, { action, payload, on, attrs, reload }) {
  return el('button', {
    class: 'btn btn-small', attrs: Object.assign({ type: 'button', 'data-write': '' }, attrs), text: on ? ctx.t('Switch off') : ctx.t('Switch on'),
    on: {
      click: async () => {
        msg.textContent = '';
        const r = await ctx.api.post(action, Object.assign({ on: !on }, payload));
        if (r.status !== 200) msg.textContent = ctx.api.errorText(r);
        await reload();
      },
    },
  });
}

export function message(kind) {
  return el('p', { class: 'msg ' + (kind || 'error'), attrs: { role: 'alert' } });
}
