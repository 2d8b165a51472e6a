// My password and the users: a wrong current password refused; a new user created (the operator's password asked
// again); the idle time out of its range refused and in it saved; a changed password brings the page back to
// sign-in and works there; sign-out closes the live log and a reload shows sign-in; the new user signs in.
const h = require('./lib/harness');

const NEW_PASSWORD = 'op-new-pass-456';

h.run(async () => {
  const page = await h.open('/');
  await h.signIn(page);
  await page.waitForSelector('#status-line');

  await h.screen(page, 'users');
  await h.shot(page, 'users');
  await page.fill('#user-form input[name=user]', 'anna');
  await page.selectOption('#user-form select[name=role]', 'viewer');
  await page.fill('#user-form input[name=new_password]', 'anna-pass-123');
  await page.click('#user-form button[type=submit]');
  await h.answerPassword(page, 'wrong-password');
  h.check(await h.until(page, () => (document.querySelector('.screen-users .msg.error') || {}).textContent === 'the password is wrong'), 'a wrong confirmation is not refused');
  await page.click('#user-form button[type=submit]');
  await h.answerPassword(page);
  h.check(await h.until(page, () => !!document.querySelector('select[data-user=anna]')), 'the new user is not listed');
  await page.fill('#idle-form input[name=idle_min]', '3');
  await page.click('#idle-form button[type=submit]');
  await h.answerPassword(page);
  h.check(await h.until(page, () => /5 to 720/.test((document.querySelector('.screen-users .msg.error') || {}).textContent || '')), 'an idle time of 3 minutes is not refused');
  await page.fill('#idle-form input[name=idle_min]', '45');
  await page.click('#idle-form button[type=submit]');
  await h.answerPassword(page);
  h.check(await h.until(page, () => (document.querySelector('#idle-form input[name=idle_min]') || {}).value === '45'), 'the idle time is not saved');
  await h.shot(page, 'users_after');

  await h.screen(page, 'my_password');
  await page.fill('#my-password-form input[name=password]', 'not-the-password');
  await page.fill('#my-password-form input[name=new_password]', NEW_PASSWORD);
  await page.fill('#my-password-form input[name=new_password2]', NEW_PASSWORD);
  await page.click('#my-password-form button[type=submit]');
  h.check(await h.until(page, () => (document.querySelector('#my-password-form .msg.error') || {}).textContent === 'the password is wrong'), 'a wrong current password is not refused');
  await h.shot(page, 'my_password_refused');
  await page.fill('#my-password-form input[name=password]', h.env.password);
  await page.click('#my-password-form button[type=submit]');
  h.check(await h.until(page, () => !!document.querySelector('#signin-form'), null, 10000), 'a changed password does not return to sign-in');
  await h.shot(page, 'signin_after_change');
  await h.signIn(page, h.env.user, h.env.password);
  h.check((await h.text(page, '#signin-form .msg.error')) === 'wrong user or password', 'the old password still works');
  await h.signIn(page, h.env.user, NEW_PASSWORD);
  await page.waitForSelector('#status-line');
  await page.evaluate(async () => { window.__feed = (await import('/lib/feed.js')).feed; });
  h.check(await h.until(page, () => window.__feed.connected()), 'the live log does not connect');

  await page.click('.user-menu summary');
  await page.click('#sign-out');
  await page.waitForSelector('#signin-form');
  h.check(await page.evaluate(() => !window.__feed.connected()), 'sign-out left the live log open');
  const after = await h.fetchIn(page, 'GET', '/api/session');
  h.check(after.status === 401, 'the session answers ' + after.status + ' after sign-out');
  await page.reload();
  await page.waitForSelector('#signin-form');
  await h.shot(page, 'signin_after_reload');

  await h.signIn(page, 'anna', 'anna-pass-123');
  await page.waitForSelector('#status-line');
  h.check((await h.text(page, '.user-menu .user-name')) === 'anna', 'the new user is not signed in');
  await h.shot(page, 'anna');
});
