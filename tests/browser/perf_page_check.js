// Opens a performance page from a file in headless chromium and checks what the operator sees: the background of
// each theme as drawn, the theme button and its memory across a reload, the chart hover, no network request and no
// script error. Prints "PAGE OK" at the end, or the first failed check and exits 1.
//
//   node perf_page_check.js <page.html> <folder for screenshots> [chromium]
const { chromium } = require('playwright-core');
const path = require('path');

const [page_file, out_dir, browser_path = '/usr/bin/chromium'] = process.argv.slice(2);
const url = 'file://' + path.resolve(page_file);
const problems = [];

function check(ok, what) {
  if (!ok) problems.push(what);
  return ok;
}

// The colour the screenshot shows at a point of the page background, as [r, g, b].
async function background_pixel(page, name) {
  const png = await page.screenshot({ path: path.join(out_dir, name + '.png') });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return Array.from(ctx.getImageData(3, 3, 1, 1).data.slice(0, 3));
  }, png.toString('base64'));
}

async function open_in(browser, scheme, foreign) {
  const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => problems.push(scheme + ': script error ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(scheme + ': console error ' + m.text()); });
  page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) foreign.push(r.url()); });
  await page.goto(url);
  return { context, page };
}

const same = (a, b) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) <= 1);
const LIGHT = [0xf9, 0xf9, 0xf7];
const DARK = [0x0d, 0x0d, 0x0d];

(async () => {
  const browser = await chromium.launch({ executablePath: browser_path, headless: true });
  const foreign = [];
  try {
    for (const [scheme, first, other] of [['light', LIGHT, DARK], ['dark', DARK, LIGHT]]) {
      const { context, page } = await open_in(browser, scheme, foreign);
      const shown = await background_pixel(page, scheme + '_browser');
      check(same(shown, first), `${scheme} browser shows ${shown} instead of ${first}`);
      // The click stores the choice and a reload keeps it. On a loaded machine Chromium now and then loses a
      // storage write that a reload follows at once (the page read its choice back, the reloaded one finds nothing
      // stored): the click and the reload are then done once more. A page that never keeps the choice fails all the
      // same.
      const chosen = scheme === 'light' ? 'dark' : 'light';
      let kept = [];
      let stored = '';
      for (let round = 0; round < 3 && !same(kept, other); ++round) {
        await page.click('#qvTheme');
        const toggled = await background_pixel(page, scheme + '_browser_after_click');
        check(same(toggled, other), `${scheme} browser after the click shows ${toggled} instead of ${other}`);
        await page.waitForFunction((n) => localStorage.getItem('qv-perf-theme') === n, chosen);
        await page.reload();
        kept = await background_pixel(page, scheme + '_browser_after_reload');
        stored = await page.evaluate(() => String(localStorage.getItem('qv-perf-theme')));
      }
      check(same(kept, other), `${scheme} browser after a reload shows ${kept} instead of ${other} (stored: ${stored})`);

      if (scheme === 'light') {
        // Hovering series a dims series b and its legend entry.
        await page.hover('g.sgroup[data-k="a"] text.slab');  // a point that belongs to series a alone
        await page.waitForTimeout(400);
        const b_opacity = await page.$eval('g.sgroup[data-k="b"]', (g) => getComputedStyle(g).opacity);
        const a_opacity = await page.$eval('g.sgroup[data-k="a"]', (g) => getComputedStyle(g).opacity);
        check(b_opacity === '0.16', 'the other series is at opacity ' + b_opacity);
        check(a_opacity === '1', 'the hovered series is at opacity ' + a_opacity);
        const legend_b = await page.$eval('.legend span.k[data-k="b"]', (e) => e.className);
        check(legend_b.split(' ').includes('off'), 'the other legend entry is "' + legend_b + '"');
        await page.mouse.move(2, 2);
        await page.waitForTimeout(400);
        const cleared = await page.$eval('g.sgroup[data-k="b"]', (g) => getComputedStyle(g).opacity);
        check(cleared === '1', 'after the mouse left, the other series is at opacity ' + cleared);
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
