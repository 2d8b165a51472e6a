// The Emergency Stop of the frame: the question shows the preview's four counts and asks the password (the copier
// checks it when its settings ask for it; a refusal keeps the question open with the copier's text); the answer
// shows the counts of what was done, the orders that may still work at the broker as a warning.
import { el } from './dom.js';
import { t } from './i18n.js';
import { get, post, errorText } from './api.js';
import { show } from './dialog.js';
import { labelled } from './form.js';

// A row whose fourth field is true is shown as a warning once its count is above zero.
function counts(rows, id) {
  return el('dl', { class: 'stop-counts', attrs: { id } }, rows.map(([label, value, key, warn]) => [
    el('dt', { text: label }),
    el('dd', { class: warn && Number(value) > 0 ? 'msg warn' : '', attrs: { 'data-count': key }, text: String(value) })]));
}

export async function emergencyStop() {
  let p;
  try {
    p = await get('estop_preview');
  } catch (e) {
    await show(t('Emergency stop'), el('p', { class: 'msg error', text: e.message }), [{ text: t('Close'), value: false }]);
    return;
  }
  const password = el('input', { class: 'input', attrs: { type: 'password', name: 'password', autocomplete: 'current-password' } });
  let result = null;
  const chosen = await show(t('Emergency stop'), [
    el('p', { text: t('Every connector is switched off and every target account is closed flat: open positions are closed and pending orders cancelled.') }),
    counts([
      [t('Connectors now on'), p.routes_on, 'routes_on'],
      [t('Targets the stop reaches'), p.targets, 'targets'],
      [t('Of them without a verified connection (not reached)'), p.targets_off, 'targets_off'],
      [t('Of them MetaTrader targets'), p.mt_targets, 'mt_targets'],
    ], 'estop-preview'),
    labelled(t('Password'), password),
  ], [
    { text: t('Cancel'), value: false },
    {
      text: t('Stop everything'), value: true, kind: 'danger',
      action: async () => {
        const r = await post('estop', { password: password.value });
        if (r.status === 200) { result = r.data; return true; }
        password.value = '';
        return errorText(r);
      },
    },
  ]);
  if (chosen !== true || !result) return;
  await show(t('Emergency stop done'), counts([
    [t('Connectors switched off'), result.routes_disabled, 'routes_disabled'],
    [t('Connectors off for this run only (not stored)'), result.route_failures, 'route_failures'],
    [t('Targets the stop did not reach'), result.targets_failed, 'targets_failed'],
    [t('Positions the stop could not close (see the log)'), result.positions_left, 'positions_left'],
    [t('Orders that may still work at the broker (see the log)'), result.orders_left, 'orders_left', true],
  ], 'estop-result'), [{ text: t('Close'), value: true, kind: 'primary' }]);
}

export function stopButton() {
  return el('button', { class: 'btn btn-stop', attrs: { type: 'button', id: 'estop', 'data-write': '' }, text: t('EMERGENCY STOP'), on: { click: () => emergencyStop() } });
}
