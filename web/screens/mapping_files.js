// A mapping table as a file: downloaded as CSV, or filled from a CSV file or an older installation's contract
// database. The file travels Base64-encoded inside the action's body, so it must fit the copier's limit for an
// upload's body; a larger file is refused here, before it is read.
import { el } from '../lib/dom.js';
import { change } from './mapping_common.js';
import { labelled } from '../lib/form.js';
import { mib } from '../lib/size.js';

// The web frontend's limit for the body of an import (24 MiB); Base64 makes 4 bytes of 3, and the other members
// need a little room.
const BODY_LIMIT = 24 * 1024 * 1024;
export const FILE_LIMIT = Math.floor((BODY_LIMIT - 4096) / 4) * 3;

function base64(buffer) {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function exportLink(ctx, s) {
  return el('a', {
    class: 'btn btn-small',
    attrs: { href: ctx.api.fileUrl('mapping_export', { set: s.id }), download: '', 'data-action': 'export' },
    text: ctx.t('Download as CSV'),
  });
}

// The chosen file's name and Base64 content, or the reason there is none.
async function readChosen(ctx, picker) {
  const file = picker.files && picker.files[0];
  if (!file) return { error: ctx.t('Choose a file first.') };
  if (file.size > FILE_LIMIT)
    return { error: ctx.fill('The file has #1 MiB; the copier takes a file of at most #2 MiB.', mib(file.size), mib(FILE_LIMIT)) };
  if (file.size === 0) return { error: ctx.t('The file is empty.') };
  return { name: file.name, data: base64(await file.arrayBuffer()) };
}

function picker(ctx) {
  return el('input', { class: 'input', attrs: { type: 'file', name: 'file', accept: '.csv,.db,.sqlite,.zorbdb,*', 'aria-label': ctx.t('File') } });
}

// The file dialog of an import: the hint, the limit and the picker; send(name, data) answers {ok, data, error,
// cancelled} as change() does. True when imported.
async function importDialog(ctx, title, hint, send) {
  const { t } = ctx;
  const file = picker(ctx);
  const done = await ctx.dialogs.show(title, [
    el('p', { class: 'hint', text: hint }),
    el('p', { class: 'hint', text: ctx.fill('At most #1 MiB.', mib(FILE_LIMIT)) }),
    labelled(t('File'), file),
  ], [
    { text: t('Cancel'), value: false },
    { text: t('Import'), value: true, kind: 'primary', action: async () => {
      const chosen = await readChosen(ctx, file);
      if (chosen.error) return chosen.error;
      const r = await send(chosen.name, chosen.data);
      if (r.cancelled) return false;
      if (!r.ok) return r.error;
      ctx.toast(r.data.message || t('Imported.'), 'good');
      return true;
    } },
  ]);
  return done === true;
}

// Into an existing table: a CSV file (".csv") or an older contract database (any other name), asked first when the
// table is shared. True when imported.
export function importInto(ctx, s) {
  return importDialog(ctx, ctx.fill('Import into #1', s.name),
    ctx.t('A CSV file as this page downloads it (its name ends in .csv), or the contract database of an older installation.'),
    (filename, data) => change(ctx, 'mapping_import', { set: s.id, filename, data }));
}

// An older installation's contract database into the table "imported". True when imported.
export function importLegacy(ctx) {
  return importDialog(ctx, ctx.t('Import older contract database'),
    ctx.t('The contracts and their symbols go into the table "imported".'),
    async (filename, data) => {
      const r = await ctx.api.post('mapping_import_legacy', { filename, data });
      return r.status === 200 ? { ok: true, data: r.data } : { ok: false, error: ctx.api.errorText(r) };
    });
}
