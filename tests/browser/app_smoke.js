// The application's smoke test: sign-in, the frame with its menu and status line, the overview and the live log.
const h = require('./lib/harness');

h.run(async () => {
  const page = await h.open('/');
  await page.waitForSelector('#signin-form');
  await h.shot(page, 'signin');
  await h.signIn(page);
  await page.waitForSelector('#status-line .status-item');
  await page.waitForSelector('.screen-overview .tile');
  h.check((await page.getAttribute('#screen', 'data-screen')) === 'overview', 'the start screen is not the overview');
  await h.shot(page, 'overview');
  await page.click('a.menu-link[data-screen=log]');
  await page.waitForSelector('.screen-log');
  h.check(await h.until(page, () => document.querySelector('#feed-state.on') !== null), 'the live feed does not come up');
  await h.shot(page, 'log');
});
