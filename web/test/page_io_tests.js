#!/usr/bin/env node
// The page's input and controls in headless Chromium: quick drags keep their last movement, the
// quit cross's "Start again" brings back the world and play state, the loading bar moves behind
// a server that sends the compressed copies, the bar's Save and Load open the program's pages,
// the saved-scene list says what it is for, a touch-first device is not told of arrow keys, and
// the page zooms while a drag on the picture still draws.
// Usage: page_io_tests.js [SHOTS_FOLDER]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const b = require('./browser.js');

const SHOTS = process.argv[2] ? path.resolve(process.argv[2]) : null;
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-page-io-'));
const failures = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const {pagePoint, dumpOf, restored} = b;
const PHONE = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};

function check(cond, what) {
  if (!cond) failures.push(what);
  return cond;
}

// A page on storage of its own, running and showing its first picture.
const openPage = (browser, url, viewport) => b.openPage(browser, url, {viewport, errors: failures});

const newest = (d) => d.objects[d.objects.length - 1];

// ---- the tests ------------------------------------------------------------------------------

// Drags of four points to (+30, +30) within 40 ms, by mouse and by touch, in a paused world:
// each box is 30 x 30 where it was drawn, however many of the drag's events one frame takes.
async function quickDrags(browser, server) {
  for (const [name, viewport, touch] of [['mouse', {width: 1000, height: 900}, false], ['touch', PHONE, true]]) {
    const page = await openPage(browser, server.url, viewport);
    await page.keyboard.press('Enter');  // paused: boxes stay where they are drawn
    await sleep(200);
    for (let t = 0; t < 4; t++) {
      const x0 = 20 + 50 * t, y0 = 60 + 60 * (t % 2);
      const at = [];
      for (let i = 0; i <= 3; i++) at.push(await pagePoint(page, x0 + 10 * i, y0 + 10 * i));
      const before = await dumpOf(page);
      const t0 = Date.now();
      if (touch) {
        await page.touchscreen.touchStart(...at[0]);
        for (const p of at.slice(1)) {
          await sleep(12);
          await page.touchscreen.touchMove(...p);
        }
        await page.touchscreen.touchEnd();
      } else {
        await page.mouse.move(...at[0]);
        await page.mouse.down();
        for (const p of at.slice(1)) {
          await sleep(12);
          await page.mouse.move(...p);
        }
        await page.mouse.up();
      }
      const ms = Date.now() - t0;
      await sleep(300);
      const after = await dumpOf(page), box = newest(after);
      check(after.nboxes === before.nboxes + 1 && box.halfw === 15 && box.halfh === 15 && box.x === x0 + 15 &&
            box.y === y0 + 15, name + ': a drag from (' + x0 + ', ' + y0 + ') to (+30, +30) in ' + ms + ' ms makes a 30 x 30 box ' +
            'at (' + (x0 + 15) + ', ' + (y0 + 15) + '): ' + JSON.stringify(box));
    }
    await page.close();
  }
}

// A drag that starts on the quit cross (the picture's top-right corner) ends the program; the
// ended line says the world is kept, and Start again, pressed at once, brings back the same world
// in the same play state (paused here, and running after a second quit).
async function quitCorner(server) {
  const browser = await b.launch();
  try {
    const page = await openPage(browser, server.url, {width: 1000, height: 900});
    await b.mouseThrough(page, [[60, 100], [100, 140]]);
    await b.mouseThrough(page, [[130, 40], [160, 60]]);
    await page.keyboard.press('Enter');
    await sleep(300);
    for (const want of [0, 1]) {
      const before = await dumpOf(page);
      check(before.running === want, 'the world before the quit runs: ' + before.running + ', expected ' + want);
      await b.mouseThrough(page, [[236, 3], [200, 40]]);
      await page.waitForFunction(() => !window.tilt.state.running && document.getElementById('restart'), {timeout: 10000});
      const msg = await page.$eval('#message', (m) => m.textContent);
      check(/has ended/.test(msg) && /world is kept for Start again/.test(msg),
            'the ended line says the world is kept and comes back: ' + msg);
      if (SHOTS && want === 0) await page.screenshot({path: path.join(SHOTS, 'ended.png')});
      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click('#restart')]);
      await b.untilRunning(page);
      const back = await dumpOf(page);
      // A running world goes on moving until the quit: there its objects and play state are compared.
      const same = want ? back.nboxes === before.nboxes && back.njoints === before.njoints && back.running === 1
                        : restored(back) === restored(before);
      check(same, 'after Start again the world and play state are back: ' + back.nboxes +
            ' objects, running ' + back.running + '; before: ' + before.nboxes + ' objects, running ' + before.running);
      await page.keyboard.press('Enter');  // the second round quits a running world
      await sleep(300);
    }
    await page.close();
  } finally {
    await browser.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
  }
}

// Behind a server that sends the gzip'd copies (Content-Encoding: gzip), on a slow link: the
// bar fills in steps between 0 and 100 % and its text gives the program's true size.
async function loadingProgress(browser, server) {
  const wasm = fs.statSync(path.join(b.SITE, 'tiltsandbox.wasm')).size;
  const ctx = await browser.createBrowserContext();
  const page = await ctx.newPage();
  const encodings = [];
  page.on('response', (r) => { if (r.url().endsWith('tiltsandbox.wasm')) encodings.push(r.headers()['content-encoding'] || ''); });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 20, downloadThroughput: 80 * 1024,
                                                      uploadThroughput: 80 * 1024});
  await page.goto(server.url, {waitUntil: 'load'});
  const seen = [];
  let text = '';
  for (let i = 0; i < 200; i++) {
    const p = await page.evaluate(() => ({shown: !document.getElementById('loading').hidden,
                                          now: Number(document.getElementById('loading').getAttribute('aria-valuenow')),
                                          width: document.getElementById('loadfill').style.width,
                                          text: document.getElementById('loadtext').textContent}));
    if (!p.shown) break;
    if (/KB of/.test(p.text)) text = p.text;
    if (p.now > 0 && p.now < 100 && parseFloat(p.width) > 0 && !seen.includes(p.now)) seen.push(p.now);
    await sleep(50);
  }
  await page.waitForFunction(() => window.tilt.state.firstFrameMs !== null, {timeout: 60000});
  const total = / of (\d+) KB/.exec(text);
  check(encodings[0] === 'gzip', 'the server sent the program gzip\'d: ' + JSON.stringify(encodings));
  check(seen.length >= 3 && seen.every((v, i) => !i || v > seen[i - 1]),
        'the loading bar fills in steps behind a compressing server: ' + JSON.stringify(seen));
  check(total && Number(total[1]) === Math.round(wasm / 1024), 'the bar\'s text gives the program\'s size (' +
        Math.round(wasm / 1024) + ' KB): ' + text);
  await page.close();
  await ctx.close();
}

// The bar's Save and Load open the program's own save and load pages (Escape closes them); the
// messages name the controls the user sees; picking in the saved-scene list says what it is for.
async function saveAndLoad(browser, server) {
  const page = await openPage(browser, server.url, PHONE);
  await page.evaluate(() => window.tilt.state.motionWaitMs = 1e9);
  const names = await page.$$eval('#bar button:not([hidden])', (es) => es.map((e) => e.textContent));
  check(names[0] === 'Save' && names[1] === 'Load', 'the bar begins with Save and Load: ' + names);
  for (const id of ['save', 'load']) {
    await page.tap('#' + id);
    await sleep(400);
    const open = await dumpOf(page);
    const focus = await page.evaluate(() => document.activeElement && document.activeElement.id);
    check(open.picker_open === true && focus === 'screen', id + ' opens the program\'s ' + id + ' page (picker open: ' +
          open.picker_open + ', focus on ' + focus + ')');
    if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'bar-' + id + '.png')});
    await page.keyboard.press('Escape');
    await sleep(400);
    check((await dumpOf(page)).picker_open === false, 'Escape closes the ' + id + ' page');
  }
  // A scene saved through the bar's Save: a tap on the save page's first cell (a new scene, beside
  // the example scenes a first visit starts with).
  const sceneList = () => page.evaluate(() => window.tilt.list('/scenes').filter((n) => /^Scene\d{3}\.wld$/.test(n)));
  const had = await sceneList();
  await page.tap('#save');
  await sleep(400);
  await page.touchscreen.tap(...await pagePoint(page, 28, 62));
  await page.waitForFunction((h) => window.tilt.list('/scenes').filter((n) => /^Scene\d{3}\.wld$/.test(n)).length > h,
                             {timeout: 10000}, had.length).catch(() => {});
  await sleep(300);
  const saved = (await sceneList()).filter((n) => !had.includes(n));
  check(saved.length === 1, 'Save then Enter saves a scene: ' + saved);
  // An upload is told by the bar's Load.
  const wld = path.join(WORK, 'up.wld');
  fs.writeFileSync(wld, Buffer.from(await page.evaluate((n) => window.tilt.read('/scenes/' + n), saved[0]), 'base64'));
  await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  await (await page.$('#upload')).uploadFile(wld);
  await page.waitForFunction(() => /is now/.test(document.getElementById('message').textContent), {timeout: 10000});
  const told = await page.$eval('#message', (m) => m.textContent);
  check(/open it with Load\.$/.test(told) && !/Load State/.test(told), 'the upload is told by the bar\'s Load: ' + told);
  const label = await page.$eval('#scenes', (s) => s.getAttribute('aria-label'));
  await page.select('#scenes', saved[0]);
  await sleep(100);
  const picked = await page.$eval('#message', (m) => m.textContent);
  check(/download/i.test(label) && new RegExp('Download scene gives ' + saved[0]).test(picked),
        'the list is named for what it does (' + label + ') and a pick says so: ' + picked);
  await page.close();
}

// A touch-first device (no fine pointer) whose motion sensor gives nothing is told tilt is off and
// that the G knob sets gravity, without the arrow keys it does not have; a tablet with a touchpad
// is told of the arrow keys.
async function noArrowKeysOnTouch(browser, server) {
  for (const [name, fine] of [['touch only', false], ['touch and a touchpad', true]]) {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport(PHONE);
    await page.evaluateOnNewDocument((f) => {
      const real = window.matchMedia.bind(window);
      window.matchMedia = (q) => {
        const m = real(q);
        if (/any-pointer:\s*fine/.test(q)) Object.defineProperty(m, 'matches', {value: f});
        return m;
      };
    }, fine);
    await page.goto(server.url, {waitUntil: 'load'});
    await b.untilRunning(page);
    await page.waitForFunction(() => /No motion readings/.test(document.getElementById('message').textContent), {timeout: 15000});
    const msg = await page.$eval('#message', (m) => m.textContent);
    check(fine === /arrow keys/.test(msg) && fine !== /G knob/.test(msg), name + ': the no-motion message names ' +
          (fine ? 'the arrow keys' : 'the G knob and not the arrow keys') + ': ' + msg);
    await page.close();
    await ctx.close();
  }
}

// The page zooms: no viewport meta that forbids it, touch-action none on the picture alone; zoomed
// in by a pinch (page scale 2), a touch drag on the picture still draws the box under the finger.
async function zoom(browser, server) {
  const page = await openPage(browser, server.url, PHONE);
  await page.keyboard.press('Enter');
  const meta = await page.$eval('meta[name=viewport]', (m) => m.content);
  const actions = await page.evaluate(() => ['html', 'body', '#app', '#screen'].map((s) => getComputedStyle(document.querySelector(s)).touchAction));
  check(!/user-scalable\s*=\s*no|maximum-scale\s*=\s*1(\D|$)/.test(meta), 'the viewport lets the page zoom: ' + meta);
  check(JSON.stringify(actions) === '["auto","auto","auto","none"]', 'touch-action none on the picture alone (html, body, ' +
        '#app, #screen): ' + actions);
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setPageScaleFactor', {pageScaleFactor: 2});
  await sleep(300);
  // Zoomed about the top left corner; a drag on the part of the picture in view.
  const scale = await page.evaluate(() => visualViewport.scale);
  const before = await dumpOf(page);
  const from = await pagePoint(page, 40, 60), to = await pagePoint(page, 70, 90);
  await page.touchscreen.touchStart(...from);
  for (let i = 1; i <= 3; i++) {
    await sleep(60);
    await page.touchscreen.touchMove(from[0] + (to[0] - from[0]) * i / 3, from[1] + (to[1] - from[1]) * i / 3);
  }
  await sleep(60);
  await page.touchscreen.touchEnd();
  await sleep(300);
  const after = await dumpOf(page), box = newest(after);
  check(scale === 2 && after.nboxes === before.nboxes + 1 && box.x === 55 && box.y === 75 && box.halfw === 15,
        'zoomed in (scale ' + scale + '), a drag from (40, 60) to (70, 90) draws its box there: ' + JSON.stringify(box));
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'zoomed.png')});
  await page.close();
}

async function main() {
  if (SHOTS) fs.mkdirSync(SHOTS, {recursive: true});
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  const tests = [['quick drags', () => quickDrags(browser, server)], ['quit corner', () => quitCorner(server)],
                 ['loading progress', () => loadingProgress(browser, server)], ['save and load', () => saveAndLoad(browser, server)],
                 ['no arrow keys on touch', () => noArrowKeysOnTouch(browser, server)], ['zoom', () => zoom(browser, server)]];
  await b.runTests(tests, failures, {browser, server, work: WORK});
  if (failures.length) {
    console.log(failures.join('\n'));
    process.exitCode = 1;
  }
}

main();
