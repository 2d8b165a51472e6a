// Language: the catalogue answers before sign-in; German chosen in the frame's menu turns the frame, the status
// line and a refused sign-in's text German, and stays chosen across a reload.
const h = require('./lib/harness');

h.run(async () => {
  const page = await h.open('/');
  await page.waitForSelector('#signin-form');
  const cat = await h.fetchIn(page, 'GET', '/api/shell_catalog?lang=de');
  h.check(cat.status === 200, 'shell_catalog before sign-in answered ' + cat.status);
  h.check(cat.status === 200 && JSON.parse(cat.body).entries['Sign in'] === 'Anmelden', 'the German catalogue lacks "Sign in"');
  await h.signIn(page);
  await page.waitForSelector('#status-line .status-item');
  await page.click('.lang-menu summary');
  await page.waitForSelector('.lang-menu button[data-lang=de]');
  await h.shot(page, 'language_menu');
  await page.click('.lang-menu button[data-lang=de]');
  h.check(await h.until(page, () => (document.querySelector('a.menu-link[data-screen=overview]') || {}).textContent === 'Übersicht'), 'the menu is not German');
  h.check(await h.until(page, () => /^Quellen \d+\/\d+$/.test((document.querySelector('.status-item[data-id=sources]') || {}).textContent || '')), 'the status line is not German');
  h.check((await h.text(page, '.screen-overview h1')) === 'Übersicht', 'the screen is not German');
  await h.shot(page, 'frame_de');
  await page.reload();
  await page.waitForSelector('#status-line .status-item');
  h.check((await h.text(page, 'a.menu-link[data-screen=overview]')) === 'Übersicht', 'German is not kept across a reload');
  await page.click('.user-menu summary');
  await page.click('#sign-out');
  await page.waitForSelector('#signin-form');
  h.check((await h.text(page, '#signin-form button[type=submit]')) === 'Anmelden', 'the sign-in is not German');
  await h.signIn(page, h.env.user, 'not-the-password');
  h.check((await h.text(page, '#signin-form .msg.error')) === 'falscher Benutzer oder falsches Passwort', 'the refusal is not German: ' + (await h.text(page, '#signin-form .msg.error')));
  await h.shot(page, 'signin_refused_de');
});
