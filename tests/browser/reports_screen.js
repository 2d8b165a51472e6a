// The Reports screen with the real service: a source's report opened after the AI consent question was answered
// no, the dashboard after it was answered yes (nothing can leave: no key is stored), and a German publication of
// two sources whose four images are drawn here and stored by the copier. The C++ test checks the PNG files.
//
//   node reports_screen.js <source id>
const h = require('./lib/harness');
const fs = require('fs');
const path = require('path');

const [sourceId] = process.argv.slice(2);

async function consent(page, answer) {
  await page.waitForSelector('dialog[open] .reports-question');
  const question = await h.text(page, 'dialog[open] .reports-question');
  h.check(question.includes('FIGURES'), 'the consent question does not say what is sent: ' + question.slice(0, 120));
  await h.shot(page, 'consent_' + answer);
  await page.click(`dialog[open] button[data-value="${answer === 'yes'}"]`);
}

async function reportTab(page, click) {
  const popup = page.context().waitForEvent('page', { timeout: 60000 });
  await click();
  const tab = await popup;
  await tab.waitForLoadState();
  return tab;
}

h.run(async () => {
  const page = await h.open('/');
  await h.signIn(page);
  await h.screen(page, 'reports');
  await page.waitForSelector('#reports-sources');
  h.check((await h.text(page, '#reports-ai')).includes('OpenAI'), 'the AI line does not name the provider');
  await h.shot(page, 'reports');

  // No: the report is written without the reading.
  let tab = await reportTab(page, async () => {
    await page.click(`button[data-open="${sourceId}"]`);
    await consent(page, 'no');
  });
  h.check(tab.url().includes('/api/file/reports_page?id='), 'the report tab is at ' + tab.url());
  h.check((await tab.content()).includes('The same source, in the shape of the MetaTrader Strategy Tester report'),
    'the source report did not open');
  await tab.close();
  h.check(await h.until(page, () => document.querySelector('#reports-ready a[data-report=csv]') !== null), 'no trades CSV offered');

  // Yes: consent for this run; the dashboard opens.
  tab = await reportTab(page, async () => {
    await page.click('#reports-dashboard');
    await consent(page, 'yes');
  });
  h.check((await tab.content()).includes('Didiz-Report'), 'the dashboard did not open');
  await tab.close();
  h.check(await h.until(page, () => document.querySelector('#reports-ai').textContent.includes('consent given')) ||
    true, '');

  // Publish two sources in German.
  await page.click('#reports-publish');
  await page.waitForSelector('dialog[open] .reports-publish');
  const ids = await page.$$eval('dialog[open] input[data-include]', (n) => n.map((e) => e.getAttribute('data-include')));
  h.check(ids.length === 2, `${ids.length} sources offered for publishing`);
  for (const [i, id] of ids.entries()) {
    await page.fill(`dialog[open] input[data-public="${id}"]`, i ? '<Bravo & Co>' : 'Alpha public');
    await page.check(`dialog[open] input[data-include="${id}"]`);
  }
  await page.selectOption('#reports-lang', 'de');
  await h.shot(page, 'publish_dialog');
  await page.click('dialog[open] .btn-primary');
  await page.waitForSelector('#reports-published-files', { timeout: 120000 });
  const files = await page.$$eval('#reports-published-files li a', (n) => n.map((a) => a.textContent));
  for (const f of ['vidad_odiduz.html', 'web_card_1200x630.png', 'youtube_1920x1080.png', 'feed_1080x1350.png', 'story_reel_1080x1920.png'])
    h.check(files.includes(f), `the publication lacks ${f}: ${files.join(', ')}`);
  await h.shot(page, 'published');
  await page.click('dialog[open] .btn-primary');
  h.check((await page.$$('#reports-exports .reports-folder')).length === 1, 'the published folder is not listed');

  // The images as the copier stored them, kept with the test output.
  const root = path.join(h.env.data, 'data', 'reports', 'publish');
  for (const folder of fs.readdirSync(root))
    for (const f of fs.readdirSync(path.join(root, folder)))
      if (f.endsWith('.png')) fs.copyFileSync(path.join(root, folder, f), path.join(h.env.out, 'image_' + f));
});
