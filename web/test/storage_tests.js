#!/usr/bin/env node
// The page when the browser's storage refuses its writes: a Chromium whose profile is on a small
// tmpfs that the test fills up (Chromium takes the room for IndexedDB from the disk; the DevTools
// quota override does not hold for it). Saves and an upload made then are told as not stored,
// in the program's notice and on the page; they stay in the page, and once there is room again
// they are stored with the kept world, so a browser restart finds them all.
// Needs root for the mount (CI runs as root); skipped otherwise, with a message.
// Usage: storage_tests.js
'use strict';
const {spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const b = require('./browser.js');

const failures = [];
const check = (cond, what) => {
  if (!cond) failures.push(what);
  return cond;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Fills the file system of dir up to the last few kilobytes with one file; returns its path.
function fill(dir) {
  const filler = path.join(dir, 'filler');
  const fd = fs.openSync(filler, 'w');
  try {
    for (let chunk = 1 << 20; chunk >= 4096; chunk >>= 2) {
      const buf = Buffer.alloc(chunk, 0x55);
      for (;;) {
        try {
          fs.writeSync(fd, buf);
        } catch (e) {
          if (e.code !== 'ENOSPC') throw e;
          break;
        }
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return filler;
}

// Opens the page as a visitor does and waits for the program's first picture.
async function visit(browser, server) {
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 900});
  page.on('pageerror', (e) => e.name !== 'ExitStatus' && failures.push('page error: ' + e.message));
  page.on('dialog', (d) => d.accept());
  await page.goto(server.url, {waitUntil: 'load'});
  await b.untilRunning(page);
  return page;
}

// A drag, and a pause after it: the program takes the press of a next gesture in a later frame.
async function drag(page, points) {
  await b.mouseThrough(page, points);
  await sleep(200);
}

// Save State with New File, by the mouse as a user does it; resolves with the stderr lines the
// save added once its notice is up (the program tells a save only when it knows the outcome).
async function saveNew(page) {
  const before = await page.evaluate(() => window.tilt.state.stderr.length);
  await drag(page, [[60, 308], [36, 284]]);
  await sleep(600);
  await page.mouse.click(...await b.pagePoint(page, 28, 62));
  await page.waitForFunction((n) => window.tilt.state.stderr.slice(n).some((l) => /saved|cannot store/.test(l)),
                             {timeout: 30000, polling: 50}, before).catch(async (e) => {
    throw new Error('no save told: ' + e.message + '; the page\'s stderr: ' + JSON.stringify(await page.evaluate(() => window.tilt.state.stderr)));
  });
  return page.evaluate((n) => window.tilt.state.stderr.slice(n), before);
}

// The world as a resume brings it back: objects in their order, without the slot numbers a load
// gives anew.
const restored = (d) => JSON.stringify({objects: d.objects.map((o) => Object.assign({}, o, {slot: null, awake: null})),
                                        njoints: d.njoints, running: d.running});
const scenes = (page) => page.evaluate(() => window.tilt.list('/scenes').filter((n) => /^Scene\d{3}\.wld$/.test(n)).sort());
const message = (page) => page.$eval('#message', (m) => ({text: m.textContent, kind: m.className}));

async function fullDisk(server, mnt) {
  const profile = path.join(mnt, 'profile');
  let browser = await b.launch(profile);
  let filler = null;
  try {
    const page = await visit(browser, server);
    await page.evaluate(() => { window.tilt.state.storeRetryMs = 300; });
    // A first visit starts with the example scenes; the visitor's own take the numbers after them.
    const base = await scenes(page);
    const nth = (k) => 'Scene' + String(base.length + k).padStart(3, '0');
    const all = JSON.stringify(base.concat([0, 1, 2, 3].map((k) => nth(k) + '.wld')));
    await drag(page, [[60, 100], [100, 140]]);
    const first = await saveNew(page);
    check(first.some((l) => new RegExp('saved /scenes/' + nth(0) + '\\.wld').test(l)), 'with room, the save is told as saved: ' + first);
    await page.waitForFunction(() => window.tilt.synced(), {timeout: 10000});

    filler = fill(mnt);
    // Saves and an upload while nothing more fits: each told as not stored, none as saved.
    for (const name of [nth(1), nth(2)]) {
      await drag(page, [[140, 60], [170, 90]]);
      const lines = await saveNew(page);
      if (process.env.TILT_SHOTS) await page.screenshot({path: path.join(process.env.TILT_SHOTS, 'not-saved-' + name + '.png')});
      check(!lines.some((l) => /saved \/scenes\//.test(l)) &&
            lines.some((l) => new RegExp('cannot store /scenes/' + name + '\\.wld: ').test(l)),
            'on a full disk the save of ' + name + ' is told as not stored, not as saved: ' + JSON.stringify(lines));
    }
    const full = await message(page);
    check(full.kind === 'error' && /^Not saved: /.test(full.text) && /stored as soon as/.test(full.text),
          'the page says the scenes are not stored and will be: ' + JSON.stringify(full));
    check(!(await page.evaluate(() => window.tilt.synced())), 'the page does not take the folder for stored');
    const wld = await b.readFile(page, '/scenes/' + nth(0) + '.wld');
    await page.evaluate((bytes) => window.tilt.upload(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))],
                                                                'mine.wld')), wld.toString('base64'));
    await page.waitForFunction(() => /mine\.wld/.test(document.getElementById('message').textContent), {timeout: 30000});
    const up = await message(page);
    check(!/is now/.test(up.text) && new RegExp(nth(3) + '\\.wld for this visit only').test(up.text) && up.kind === 'error',
          'an upload on a full disk is not told as kept: ' + JSON.stringify(up));
    check(JSON.stringify(await scenes(page)) === all,
          'what was not stored stays in the page: ' + await scenes(page));

    // Room again: the page's next try stores everything, with the world as it is now.
    fs.unlinkSync(filler);
    filler = null;
    await page.waitForFunction(() => window.tilt.synced(), {timeout: 30000});
    const again = await message(page);
    check(/stored in this browser again/.test(again.text), 'the page says the scenes are stored again: ' + JSON.stringify(again));
    await page.keyboard.press('Space');  // paused: the world keeps still for the comparison
    await sleep(500);
    const world = restored(await b.dumpOf(page));
    await page.evaluate(() => { document.dispatchEvent(new Event('freeze')); });
    await page.waitForFunction(() => window.tilt.synced(), {timeout: 30000});
    await browser.close();

    browser = await b.launch(profile);
    const back = await visit(browser, server);
    check(JSON.stringify(await scenes(back)) === all,
          'after a browser restart every scene is there: ' + await scenes(back));
    const bytes = await b.readFile(back, '/scenes/' + nth(3) + '.wld');
    check(bytes && bytes.equals(wld), 'the upload stored on the full disk is there, unchanged');
    check(restored(await b.dumpOf(back)) === world, 'after a browser restart the world is the one kept');
  } finally {
    if (filler) fs.rmSync(filler, {force: true});
    await browser.close();
  }
}

async function main() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    console.log('skipped: the full-disk storage test mounts a tmpfs for the browser profile, which needs root (CI runs as root)');
    return;
  }
  const mnt = fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-fullprofile-'));
  const mount = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=96m,mode=0700', 'tilt-fullprofile', mnt], {encoding: 'utf8'});
  if (mount.status !== 0) {
    fs.rmdirSync(mnt);
    throw new Error('cannot mount a tmpfs for the profile: ' + mount.stderr);
  }
  const server = await b.serve(b.SITE);
  try {
    try {
      await fullDisk(server, mnt);
    } catch (e) {
      failures.push(e && e.stack || String(e));
    }
    console.log((failures.length ? 'FAIL ' : 'ok   ') + 'full disk');
  } finally {
    server.server.close();
    spawnSync('umount', ['-l', mnt]);
    fs.rmdirSync(mnt);
  }
  if (failures.length) {
    console.log(failures.join('\n'));
    process.exitCode = 1;
  }
}

main();
