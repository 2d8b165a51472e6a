// Opens an order trace page from a file in headless chromium and checks what the operator sees: the source tab shown
// first, a target's tab label switching the panels with scripts switched off, the chips in their classes' colours,
// texts from the trail shown literally with nothing run, no request leaving the file and no script error. Keeps a
// screenshot of each tab. Prints "PAGE OK" at the end, or the failed checks and exits 1.
//
//   node trace_page_check.js <page.html> <folder for screenshots> [chromium]
const { chromium } = require('playwright-core');
const path = require('path');

const [page_file, out_dir, browser_path = '/usr/bin/chromium'] = process.argv.slice(2);
const url = 'file://' + path.resolve(page_file);
const problems = [];

function check(ok, what) {
  if (!ok) problems.push(what);
  return ok;
}

const shown = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).display !== 'none');
const colour = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).color);

(async () => {
  const browser = await chromium.launch({ executablePath: browser_path, headless: true });
  const foreign = [];
  try {
    for (const scripts of [false, true]) {
      const context = await browser.newContext({ javaScriptEnabled: scripts, colorScheme: 'light',
                                                 viewport: { width: 1200, height: 900 } });
      const page = await context.newPage();
      const tag = scripts ? 'with scripts' : 'without scripts';
      page.on('pageerror', (e) => problems.push(tag + ': script error ' + e.message));
      page.on('console', (m) => { if (m.type() === 'error') problems.push(tag + ': console error ' + m.text()); });
      page.on('dialog', async (d) => { problems.push(tag + ': a dialog opened: ' + d.message()); await d.dismiss(); });
      page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) foreign.push(r.url()); });
      await page.goto(url);

      check(await shown(page, '#p0'), tag + ': the source panel is not shown at first');
      check(!(await shown(page, '#p1')), tag + ': the first target panel is shown at first');
      await page.click('label[for="t1"]');
      check(await shown(page, '#p1'), tag + ': the first target panel is not shown after its label was clicked');
      check(!(await shown(page, '#p0')), tag + ': the source panel is still shown after a target was chosen');
      check(!(await shown(page, '#p2')), tag + ': the second target panel is shown with the first');
      if (!scripts) await page.screenshot({ path: path.join(out_dir, 'trace_target_tab.png'), fullPage: true });
      await page.click('label[for="t2"]');
      check(await shown(page, '#p2') && !(await shown(page, '#p1')), tag + ': the second tab does not switch');
      await page.click('label[for="t0"]');
      check(await shown(page, '#p0'), tag + ': the source tab does not come back');

      if (scripts) {
        await page.screenshot({ path: path.join(out_dir, 'trace_two_targets.png'), fullPage: true });
        const good = await colour(page, '.tabbar .chip.good');
        const bad = await colour(page, '.tabbar .chip.bad');
        const warn = await colour(page, 'tr .chip.warn');
        check(good === 'rgb(12, 163, 12)', 'a good chip is ' + good);
        check(bad === 'rgb(208, 59, 59)', 'a bad chip is ' + bad);
        check(warn === 'rgb(250, 178, 25)', 'a warn chip is ' + warn);
        const sub = await page.$eval('.sub', (e) => e.textContent);
        check(sub.includes('<script>alert(1)</script>'), 'the symbol is not shown literally: ' + sub);
        check(sub.includes('a&b'), 'the source is not shown literally: ' + sub);
        const scripts_in_page = await page.$$eval('script', (s) => s.filter((e) => e.textContent.includes('alert')).length);
        check(scripts_in_page === 0, 'a script element came from the trail');
        await page.waitForTimeout(200);
      }
      await context.close();
    }
  } finally {
    await browser.close();
  }
  check(foreign.length === 0, 'requests left the page file: ' + foreign.join(' '));
  if (problems.length) {
    console.log('PAGE FAILED: ' + problems.join('; '));
    process.exit(1);
  }
  console.log('PAGE OK');
})().catch((e) => {
  console.log('PAGE FAILED: ' + e.message);
  process.exit(1);
});
