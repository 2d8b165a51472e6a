// Text from the copier stays text: a sign-in under a name that is markup shows literally in the audit log and runs
// nothing; the allow-list rebuild of the copier's own HTML drops script, img, links and every attribute.
const h = require('./lib/harness');

const NAME = '<img src=x onerror=window.__x=1>';

h.run(async () => {
  const page = await h.open('/');
  await h.signIn(page, NAME, 'not-a-password');
  h.check((await h.text(page, '#signin-form .msg.error')) === 'wrong user or password', 'the refusal is not the copier\'s text');
  await h.shot(page, 'signin_refused');
  await h.signIn(page);
  await page.waitForSelector('#status-line');
  await h.screen(page, 'audit');
  const cells = await page.$$eval('#audit-table td', (n) => n.map((e) => e.textContent));
  h.check(cells.includes(NAME), 'the name is not in the audit log as written');
  h.check((await page.$$('#audit-table img')).length === 0, 'the audit log holds an image');
  await page.waitForTimeout(300);
  h.check(await page.evaluate(() => window.__x === undefined), 'the name ran as script');
  await h.shot(page, 'audit');

  const r = await page.evaluate(async () => {
    const { rebuild } = await import('/lib/safe_html.js');
    const box = document.createElement('div');
    box.appendChild(rebuild('<h2 class="x">Notice</h2><p onclick="window.__y=1">Hello <b>bold</b> <script>window.__z=1</script>' +
      '<img src=x onerror="window.__w=1"><a href="javascript:window.__v=1">link</a><code>ok</code></p><ul><li>one</li></ul>' +
      '<style>body{display:none}</style><div><span>kept</span></div><p>&lt;i&gt; &amp; <!-- <b>no</b> -->done</p>' +
      '<svg><script>window.__u=1</script><p>gone</p></svg><SCRIPT type="x">window.__t=1</SCRIPT >'));
    document.getElementById('screen').appendChild(box);
    box.querySelector('p').click();
    await new Promise((res) => setTimeout(res, 300));
    const html = box.innerHTML;
    box.remove();
    return { html, y: window.__y, z: window.__z, w: window.__w, v: window.__v };
  });
  h.check(r.html === '<h2>Notice</h2><p>Hello <b>bold</b> link<code>ok</code></p><ul><li>one</li></ul>kept<p>&lt;i&gt; &amp; done</p>', 'the rebuild gave ' + r.html);
  // Integers beyond 2^53 reach the screens digit for digit, as strings; everything else as JSON has it.
  const ids = await page.evaluate(async () => {
    const { parseJson } = await import('/lib/json_ids.js');
    return parseJson('{"uid":12345678901234567891,"neg":-9007199254740993,"safe":9007199254740991,"f":1.5e300,' +
      '"s":"12345678901234567891 \\" 99999999999999999999","list":[18446744073709551615,2]}');
  });
  h.check(JSON.stringify(ids) === '{"uid":"12345678901234567891","neg":"-9007199254740993","safe":9007199254740991,"f":1.5e+300,' +
    '"s":"12345678901234567891 \\" 99999999999999999999","list":["18446744073709551615",2]}', 'big integers: ' + JSON.stringify(ids));
  h.check(r.y === undefined && r.z === undefined && r.w === undefined && r.v === undefined, 'the rebuild ran script');
});
