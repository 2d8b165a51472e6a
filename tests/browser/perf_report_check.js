// Opens a written per-source performance report from its file in headless chromium, in the light and the dark
// scheme: no script error, no console error, no request leaving the file; a full-page screenshot of each.
// Prints "REPORT OK" at the end, or the failed checks and exits 1.
//
//   node perf_report_check.js <page.html> <folder for screenshots> [chromium]
const { chromium } = require('playwright-core');
const path = require('path');

const [page_file, out_dir, browser_path = '/usr/bin/chromium'] = process.argv.slice(2);
const problems = [];

(async () => {
  const browser = await chromium.launch({ executablePath: browser_path, headless: true });
  try {
    for (const scheme of ['light', 'dark']) {
      const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1280, height: 1000 } });
      const page = await context.newPage();
      page.on('pageerror', (e) => problems.push(scheme + ': script error ' + e.message));
      page.on('console', (m) => { if (m.type() === 'error') problems.push(scheme + ': console error ' + m.text()); });
      page.on('request', (r) => {
        if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) problems.push('request ' + r.url());
      });
      await page.goto('file://' + path.resolve(page_file));
      if ((await page.$$('svg.chart')).length < 2) problems.push(scheme + ': fewer than two charts drawn');
      if ((await page.$$('div.mtblock')).length !== 1) problems.push(scheme + ': no Strategy Tester block');
      await page.screenshot({ path: path.join(out_dir, 'report_' + scheme + '.png'), fullPage: true });
      await context.close();
    }
  } finally {
    await browser.close();
  }
  if (problems.length) {
    console.log('REPORT FAILED: ' + problems.join('; '));
    process.exit(1);
  }
  console.log('REPORT OK');
})().catch((e) => {
  console.log('REPORT FAILED: ' + e.message);
  process.exit(1);
});
