#!/usr/bin/env node
// Makes the manifest's screenshots (web/screenshots/, what an install screen shows) from the built
// page in headless Chromium: a phone upright and a desktop window, each with a few boxes drawn and
// fallen. Usage: screenshots.js [FOLDER]
'use strict';
const fs = require('fs');
const path = require('path');
const b = require('./browser.js');

const OUT = path.resolve(process.argv[2] || path.join(__dirname, '..', 'screenshots'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  fs.mkdirSync(OUT, {recursive: true});
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  try {
    for (const [name, viewport] of [['phone', {width: 390, height: 844, isMobile: true, hasTouch: true}],
                                    ['desktop', {width: 1280, height: 720}]]) {
      const ctx = await browser.createBrowserContext();
      const page = await ctx.newPage();
      await page.setViewport(viewport);
      await page.goto(server.url, {waitUntil: 'load'});
      await b.untilRunning(page);
      await page.evaluate(() => { window.tilt.state.motionWaitMs = 1e9; });
      for (const [x, y, w] of [[40, 40, 50], [120, 60, 40], [150, 130, 30], [60, 150, 36], [100, 200, 24]]) {
        await page.mouse.move(...await b.pagePoint(page, x, y));
        await page.mouse.down();
        for (let i = 1; i <= 4; i++) {
          await sleep(50);
          await page.mouse.move(...await b.pagePoint(page, x + w * i / 4, y + w * i / 4));
        }
        await sleep(50);
        await page.mouse.up();
        await sleep(400);
      }
      await sleep(2500);
      await page.screenshot({path: path.join(OUT, name + '.png')});
      console.log(path.join(OUT, name + '.png'));
      await ctx.close();
    }
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
