// Opens a written performance dashboard from its file in headless chromium and checks what the operator uses: one
// curve group per source with R trades, pointing at a legend name steps the other curves back, the theme button
// switches dark and light, no request leaves the file and no script error. Prints "DASHBOARD OK" at the end, or the
// failed checks and exits 1.
//
//   node perf_dashboard_check.js <page.html> <folder for screenshots> <curve groups expected> [chromium]
const { chromium } = require('playwright-core');
const path = require('path');

const [page_file, out_dir, groups_text, browser_path = '/usr/bin/chromium'] = process.argv.slice(2);
const problems = [];
const check = (ok, what) => { if (!ok) problems.push(what); };

(async () => {
  const browser = await chromium.launch({ executablePath: browser_path, headless: true });
  try {
    const context = await browser.newContext({ colorScheme: 'light', viewport: { width: 1280, height: 1000 } });
    const page = await context.newPage();
    page.on('pageerror', (e) => problems.push('script error ' + e.message));
    page.on('console', (m) => { if (m.type() === 'error') problems.push('console error ' + m.text()); });
    page.on('request', (r) => {
      if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) problems.push('request ' + r.url());
    });
    await page.goto('file://' + path.resolve(page_file));

    const groups = await page.$$eval('svg.chart g.sgroup', (gs) => gs.map((g) => g.getAttribute('data-k')));
    check(groups.length === Number(groups_text), `${groups.length} curve groups instead of ${groups_text}`);
    check(/^Didiz-\S+$/.test((await page.textContent('h1')).trim()), 'the heading is not Didiz- and the word Report in the page\'s language');

    // Pointing at the first source's legend name steps the other curves back.
    const first = groups[0];
    await page.hover(`.legend span.k[data-k="${first}"]`);
    await page.waitForTimeout(400);
    for (const k of groups) {
      const opacity = await page.$eval(`g.sgroup[data-k="${k}"]`, (g) => getComputedStyle(g).opacity);
      if (k === first) check(opacity === '1', 'the pointed curve is at opacity ' + opacity);
      else check(opacity === '0.16', `curve ${k} is at opacity ${opacity} while another is pointed at`);
    }
    await page.screenshot({ path: path.join(out_dir, 'dashboard_hover.png'), fullPage: true });
    await page.mouse.move(2, 2);
    await page.waitForTimeout(400);

    const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme') || '');
    const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const before = await bg();
    await page.click('#qvTheme');
    await page.waitForTimeout(200);
    const after = await bg();
    check(before !== after, `the theme button left the background at ${after}`);
    await page.screenshot({ path: path.join(out_dir, 'dashboard_dark.png'), fullPage: true });
    await page.click('#qvTheme');
    await page.waitForTimeout(200);
    check((await bg()) === before, 'a second click did not bring the light theme back (' + (await theme()) + ')');
    await context.close();
  } finally {
    await browser.close();
  }
  if (problems.length) {
    console.log('DASHBOARD FAILED: ' + problems.join('; '));
    process.exit(1);
  }
  console.log('DASHBOARD OK');
})().catch((e) => {
  console.log('DASHBOARD FAILED: ' + e.message);
  process.exit(1);
});
