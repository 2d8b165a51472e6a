// Roles: a viewer sees every screen of the menu and no control that changes anything; a write forced past the
// page answers 403 with the copier's text; when an operator makes the viewer an operator, the viewer's page is back
// at sign-in within seconds, and after signing in again the write controls are there.
//   node app_roles.js <viewer> <viewer's password>
const h = require('./lib/harness');

const [viewerName, viewerPassword] = process.argv.slice(2);

h.run(async () => {
  const viewer = await h.open('/', { label: 'viewer' });
  await h.signIn(viewer, viewerName, viewerPassword);
  await viewer.waitForSelector('#status-line');
  h.check((await viewer.$$('a.menu-link[data-screen=users], a.menu-link[data-screen=audit]')).length === 0, 'a viewer has the users in the menu');
  await h.viewerTour(viewer, 'viewer_');
  const token = await h.csrf(viewer);
  const forced = await h.fetchIn(viewer, 'POST', '/api/clear_errors', {}, token);
  h.check(forced.status === 403 && JSON.parse(forced.body).error === 'a viewer cannot change anything', 'a forced write answered ' + forced.status + ' ' + forced.body);

  const op = await h.open('/', { label: 'operator' });
  await h.signIn(op);
  await h.screen(op, 'users');
  await op.selectOption(`select[data-user="${viewerName}"]`, 'operator');
  await h.answerPassword(op);
  await op.waitForSelector('.toast-good');
  await h.shot(op, 'operator_users');

  h.check(await h.until(viewer, () => !!document.querySelector('#signin-form'), null, 12000), 'the viewer\'s page did not return to sign-in');
  await h.shot(viewer, 'viewer_back_at_signin');
  await h.signIn(viewer, viewerName, viewerPassword);
  await h.screen(viewer, 'overview');
  await viewer.waitForSelector('#clear-errors');
  await h.shot(viewer, 'now_operator');
});
