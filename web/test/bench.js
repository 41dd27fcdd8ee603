#!/usr/bin/env node
// The stress-scene frame in headless Chromium (bench/stress_timing.cpp built by emscripten), with
// and without ASYNCIFY; prints the program's lines. Usage: bench.js [FRAMES], or
// bench.js --worst NAME,NAME... for the worst-case states (the page's build only).
'use strict';
const b = require('./browser.js');

async function main() {
  const worst = process.argv[2] === '--worst' ? process.argv[3] : '';
  const frames = worst ? '' : process.argv[2] || '200';
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  try {
    const runs = worst ? [['worst-case states, the page\'s build', 'worst=' + worst]]
                       : [['asyncify (the page\'s build)', 'frames=' + frames],
                          ['without asyncify', 'frames=' + frames + '&plain']];
    for (const [label, query] of runs) {
      const page = await browser.newPage();
      await page.goto(server.url + 'bench/?' + query, {waitUntil: 'load'});
      await page.waitForFunction(() => window.benchDone, {timeout: 600000, polling: 500});
      console.log('-- ' + label);
      console.log((await page.$eval('#out', (e) => e.textContent)).trim());
      await page.close();
    }
  } finally {
    await browser.close();
    server.server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
