// The routing matrix in chromium against the real service with real peers: the operator opens "Routing matrix" from
// the menu and sees the rows, columns and tile colours the page gives, the copier's texts as text (a source named
// like markup stays a name, nothing runs), and the targets' order turned by "Sort targets"; a viewer sees the same
// matrix without any write control.
//   node setup_matrix.js live <source key> <viewer> <viewer's password>   the EA attached, the TWS target synchronised,
//                                                                          one order copied
//   node setup_matrix.js detached <source key>                            the EA detached
const h = require('./lib/harness');

const [phase, key, viewerName, viewerPassword] = process.argv.slice(2);
const NASTY_SOURCE = '<img src=x onerror=alert(1)>';
const NASTY_TARGET = 'TWS a&b <c>';
const COLOURS = { live: 'rgb(46, 158, 91)', on: 'rgb(242, 193, 78)', off: 'rgb(185, 190, 199)' };

const cell = (target, source) => `#matrix-table td[data-source="${source || key}"][data-target="${target}"]`;

async function openMatrix(label, user, password) {
  const page = await h.open('/', { label });
  page.on('dialog', (d) => {
    h.fail(`${label}: a dialog opened: ${d.message()}`);
    d.dismiss().catch(() => {});
  });
  await h.signIn(page, user, password);
  await page.waitForSelector('#status-line');
  await page.click('a.menu-link[data-screen=setup_matrix]');
  await page.waitForSelector('#matrix-table');
  return page;
}

async function tileIs(page, target, state, marker) {
  const ok = await h.until(page, ([sel, s, m]) => {
    const td = document.querySelector(sel);
    if (!td || td.getAttribute('data-state') !== s) return false;
    const shown = td.querySelector('.mx-marker');
    return (shown ? shown.textContent : '') === m;
  }, [cell(target), state, marker]);
  h.check(ok, `the tile of target ${target} is not "${state}" with "${marker}"`);
  if (ok && COLOURS[state]) {
    const colour = await page.$eval(cell(target), (td) => getComputedStyle(td).backgroundColor);
    h.check(colour === COLOURS[state], `the ${state} tile of target ${target} is drawn ${colour}`);
  }
}

async function rowNames(page) {
  return page.$$eval('#matrix-table .mx-target-name', (n) => n.map((e) => e.textContent));
}

h.run(async () => {
  const page = await openMatrix('operator');
  if (phase === 'detached') {
    await tileIs(page, 1, 'on', 'SOURCE NOT CONNECTED');
    h.check(await page.$eval(`th.mx-source[data-key="${key}"]`, (th) => th.className.includes('state-active')),
      'the detached source is not drawn as active');
    await h.shot(page, 'matrix_detached');
    return;
  }

  await tileIs(page, 1, 'live', '');
  await tileIs(page, 2, 'off', 'CONNECTOR DISABLED');
  const group = await page.$eval(cell(3), (td) => td.querySelector('.mx-brief').textContent);
  h.check(group === 'not sent', `the Client Mode group's tile says "${group}"`);
  h.check(await page.$eval(`th.mx-source[data-key="${key}"]`, (th) => th.className.includes('state-connected')),
    'the attached source is not drawn as connected');
  h.check((await page.$$('#matrix-table td.mx-cell')).length === 6, 'not one tile per source and target');
  const counters = await page.$$eval(`${cell(1)} .mx-count`, (n) => n.map((b) => [b.getAttribute('data-count'), b.textContent, b.title]));
  h.check(counters.map((c) => c[0]).join() === 'copies,errors,warnings', 'the live tile has the counters ' + counters.join(' '));
  h.check(counters[0][1] === '1' && counters[0][2] === '1 orders copied\nClick for the order journal.',
    'the copy is not counted in the live tile: ' + counters[0].join(' '));

  // The copier's texts are text: the markup-like source name shows literally and makes no element.
  const heads = await page.$$eval('#matrix-table th.mx-source', (n) => n.map((th) => th.textContent));
  h.check(heads.some((text) => text.includes(NASTY_SOURCE)), 'the source named like markup is not shown literally: ' + heads.join(' | '));
  h.check((await page.$$('#matrix-table img')).length === 0, 'a source name became an element');
  const names = await rowNames(page);
  h.check(names.includes(NASTY_TARGET), 'the target "a&b <c>" is not shown literally: ' + names.join(' | '));

  h.check(names.join('|') === ['=> Premium', NASTY_TARGET, 'TWS DU1234567'].join('|'), 'rows not in name order: ' + names.join(' | '));
  await h.shot(page, 'matrix_live');
  await page.click(`${cell(1)} .mx-count.copies`);
  h.check(await h.until(page, () => location.hash.startsWith('#/diag_journal?target=1')),
    'the copies counter does not open the message journal of its target');
  await page.waitForSelector('#screen[data-screen="diag_journal"][aria-busy="false"]');
  await page.click('a.menu-link[data-screen=setup_matrix]');
  await page.waitForSelector('#matrix-table');
  await page.click('#matrix-sort');
  h.check(await h.until(page, () => document.querySelector('#matrix-table .mx-target-name').textContent === 'TWS DU1234567'),
    'Sort targets did not turn the order');
  await h.shot(page, 'matrix_sorted_descending');

  const viewer = await openMatrix('viewer', viewerName, viewerPassword);
  await tileIs(viewer, 1, 'live', '');
  const writes = await viewer.$$eval('[data-write]', (n) => n.map((e) => e.outerHTML.slice(0, 80)));
  h.check(writes.length === 0, 'the viewer has write controls on the matrix: ' + writes.join(' '));
  await h.shot(viewer, 'matrix_viewer');
});
