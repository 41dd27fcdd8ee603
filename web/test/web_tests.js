#!/usr/bin/env node
// The browser build's own tests, in headless Chromium against the page served on 127.0.0.1:
// first frame against the native one, mouse and touch drawing, device motion, scenes that
// survive a reload and a browser restart, download and upload against native scene files.
// Usage: web_tests.js NATIVE_TILTSANDBOX [SHOTS_FOLDER]
'use strict';
const {spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const b = require('./browser.js');

const NATIVE = path.resolve(process.argv[2] || '');
const SHOTS = process.argv[3] ? path.resolve(process.argv[3]) : null;
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-web-tests-'));
const failures = [];
const figures = {};
let SERVER = null;

function check(cond, what) {
  if (!cond) failures.push(what);
  return cond;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fixture script with its placeholders filled, written to WORK; returns its path.
function script(name, vars) {
  let text = fs.readFileSync(path.join(__dirname, 'scripts', name), 'utf8');
  for (const [k, v] of Object.entries(vars)) text = text.split('@' + k + '@').join(v);
  const p = path.join(WORK, name.replace('.txt', '') + '-' + Object.values(vars).join('-').replace(/\W/g, '_') + '.txt');
  fs.writeFileSync(p, text);
  return p;
}

function native(args) {
  const r = spawnSync(NATIVE, args, {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('native run failed: ' + args.join(' ') + '\n' + r.stderr);
}

// RGB rows of an 8-bit RGB PNG (what both builds write), as one Buffer of w x h x 3 bytes.
function decodePNG(buf) {
  let pos = 8, w = 0, h = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), type = buf.toString('latin1', pos + 4, pos + 8);
    if (type === 'IHDR') {
      w = buf.readUInt32BE(pos + 8);
      h = buf.readUInt32BE(pos + 12);
    } else if (type === 'IDAT') idat.push(buf.subarray(pos + 8, pos + 8 + len));
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = w * 3, out = Buffer.alloc(stride * h);
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= 3 ? out[y * stride + i - 3] : 0, up = y ? out[(y - 1) * stride + i] : 0;
      const c = i >= 3 && y ? out[(y - 1) * stride + i - 3] : 0;
      let v = line[i];
      if (f === 1) v += a;
      else if (f === 2) v += up;
      else if (f === 3) v += (a + up) >> 1;
      else if (f === 4) {
        const p = a + up - c, pa = Math.abs(p - a), pb = Math.abs(p - up), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      out[y * stride + i] = v & 255;
    }
  }
  return {w, h, rgb: out};
}

function isBlack(rgb) {
  return !rgb.some((v) => v !== 0);
}

// Objects and joints as the world holds them, without what only says when the dump was taken.
const world = b.worldOf;

// A page on its own storage (the world a page keeps would reach the next test's page otherwise),
// or in the given browser context.
const openPage = (where, url, viewport) => b.openPage(where, url, {viewport, errors: failures});

const {pagePoint, dumpOf, mouseThrough, restored} = b;

// A motion reading of the device: acceleration including gravity (x, y) in m/s^2, its own axes.
const motionOf = (page, ax, ay) => page.evaluate((x, y) => window.dispatchEvent(new DeviceMotionEvent('devicemotion',
  {accelerationIncludingGravity: {x, y, z: 0}, interval: 16})), ax, ay);

// A fixture script's input played into a page by mouse and keys, in real time (frames at 30 a
// second), up to the line that starts with stopAt.
async function playScript(page, name, stopAt) {
  for (const line of fs.readFileSync(path.join(__dirname, 'scripts', name), 'utf8').split('\n')) {
    if (stopAt && line.startsWith(stopAt)) break;
    const [cmd, ...a] = line.trim().split(/\s+/);
    if (cmd === 'frames') await sleep(40 * Number(a[0]) + 30);
    else if (cmd === 'key' && a[0] === 'enter') await page.keyboard.press('Enter');
    else if (cmd === 'down') {
      await page.mouse.move(...await pagePoint(page, Number(a[0]), Number(a[1])));
      await page.mouse.down();
    } else if (cmd === 'move') await page.mouse.move(...await pagePoint(page, Number(a[0]), Number(a[1])));
    else if (cmd === 'up') await page.mouse.up();
  }
}

async function newestAfterDrag(page, drag) {
  const before = await dumpOf(page);
  await drag();
  await sleep(300);
  const after = await dumpOf(page);
  return {before, after, box: after.objects[after.objects.length - 1]};
}

// ---- the tests ------------------------------------------------------------------------------

async function firstFrame(browser, server) {
  const out = path.join(WORK, 'first');
  fs.mkdirSync(out, {recursive: true});
  native(['--headless', '--script', script('first_frames.txt', {OUT: out}), '--dir', out]);
  const nativeFirst = ['present0', 'present1', 'present2'].map((n) => decodePNG(fs.readFileSync(path.join(out, n + '.png'))))
                        .find((p) => !isBlack(p.rgb));
  server.stats.bytes = 0;
  const page = await openPage(browser, server.url);
  figures.transfer_bytes = server.stats.bytes;
  figures.first_frame_ms = await page.evaluate(() => window.tilt.state.firstFrameMs);
  const rgba = Buffer.from(await page.evaluate(() => window.tilt.state.firstPicture), 'base64');
  const rgb = Buffer.alloc(240 * 320 * 3);
  for (let i = 0; i < 240 * 320; i++) rgba.copy(rgb, i * 3, i * 4, i * 4 + 3);
  // A first visit (the page's storage empty) tells the first steps in the notice box in the middle
  // of the world's lower part (columns 40 to 200, rows 229 to 269), which a headless run never
  // shows: every other pixel is the native program's, and the box is there.
  const inBox = (i) => i % 240 >= 40 && i % 240 <= 200 && i / 240 >= 229 && i / 240 < 270;
  let outside = 0, inside = 0;
  for (let i = 0; nativeFirst && i < 240 * 320; i++) {
    const same = rgb[3 * i] === nativeFirst.rgb[3 * i] && rgb[3 * i + 1] === nativeFirst.rgb[3 * i + 1] &&
                 rgb[3 * i + 2] === nativeFirst.rgb[3 * i + 2];
    if (!same) inBox(i) ? inside++ : outside++;
  }
  check(nativeFirst && outside === 0, 'the first frame in the page differs from the native headless one: ' + outside + ' pixels');
  check(inside > 0, 'the first visit tells the first steps in the picture');
  // The page's keeps of the world (from its first frame on) leave the notice for its six seconds,
  // and the first visit's storage holds the native build's example scenes, byte for byte, as
  // Scene000.wld on.
  await sleep(1500);
  const shot = await page.evaluate(() => {
    const c = document.getElementById('screen'), px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const at = (x, y) => { const i = 4 * (Math.floor(y * c.height / 320) * c.width + Math.floor(x * c.width / 240)); return [px[i], px[i + 1], px[i + 2]]; };
    return [at(42, 262), at(198, 262)];
  });
  check(shot.every(([r, g, bl]) => r === 33 && g === 32 && bl === 33), 'the first steps stay in the picture a while: ' + JSON.stringify(shot));
  const examples = fs.readdirSync(path.join(path.dirname(NATIVE), 'examples')).filter((n) => /^\d\d-.*\.wld$/.test(n)).sort();
  for (let k = 0; k < examples.length; k++) {
    const got = await b.readFile(page, '/scenes/Scene' + String(k).padStart(3, '0') + '.wld');
    check(got && got.equals(fs.readFileSync(path.join(path.dirname(NATIVE), 'examples', examples[k]))),
          'the first visit keeps the example ' + examples[k] + ' as Scene' + String(k).padStart(3, '0') + '.wld');
  }
  check(examples.length >= 8, 'the native build has its example scenes: ' + examples);
  // The frame rate the page keeps (a figure: this machine is shared), and the busy share of it.
  figures.fps = await page.evaluate(() => new Promise((resolve) => {
    const n0 = Module.kelWeb.frames, t0 = performance.now();
    setTimeout(() => resolve((Module.kelWeb.frames - n0) * 1000 / (performance.now() - t0)), 3000);
  }));
  check(figures.transfer_bytes < 1.5 * 1024 * 1024, 'the page transfers ' + figures.transfer_bytes + ' bytes');
  await page.close();
}

async function mouseDrag(browser, server) {
  const page = await openPage(browser, server.url, {width: 1000, height: 900});
  const {before, after, box} = await newestAfterDrag(page, () => mouseThrough(page, [[60, 100], [70, 110], [85, 125], [100, 140]]));
  check(after.nboxes === before.nboxes + 1 && box.shape === 0 && box.halfw === 20 && box.halfh === 20 && box.x === 80,
        'a mouse drag from (60, 100) to (100, 140) makes a 40 x 40 box at x 80: ' + JSON.stringify(box));
  // The desktop's shortcuts reach the program: Space plays or pauses, Ctrl+Z is the undo button.
  await page.keyboard.press('Space');
  await sleep(300);
  const paused = await dumpOf(page);
  check(paused.running === 1 - after.running, 'Space switches play: ' + after.running + ' -> ' + paused.running);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyZ');
  await page.keyboard.up('Control');
  await sleep(300);
  const undone = await dumpOf(page);
  check(JSON.stringify(undone.undo) !== JSON.stringify(paused.undo), 'Ctrl+Z works the undo ring: ' +
        JSON.stringify(paused.undo) + ' -> ' + JSON.stringify(undone.undo));
  // Without device motion a held arrow tips the world that way; let go, it swings back down.
  await page.keyboard.down('ArrowLeft');
  await sleep(1200);
  const tipped = await dumpOf(page);
  await page.keyboard.up('ArrowLeft');
  await sleep(1200);
  const upright = await dumpOf(page);
  check(String(tipped.tilt) === '-600,0' && String(upright.tilt) === '0,600',
        'held ArrowLeft tips the tilt reading to ' + tipped.tilt + ', let go back to ' + upright.tilt);
  await page.close();
}

// On a phone-sized page with touch: a touch drag draws a box; motion events tilt gravity and the
// box, resting on the ground, slides to the lowered side.
async function touchAndMotion(browser, server) {
  const page = await openPage(browser, server.url, {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'phone-start.png')});
  const {before, after, box} = await newestAfterDrag(page, async () => {
    await page.touchscreen.touchStart(...await pagePoint(page, 100, 180));
    for (const [x, y] of [[110, 190], [125, 205], [140, 220]]) {
      await sleep(60);
      await page.touchscreen.touchMove(...await pagePoint(page, x, y));
    }
    await sleep(60);
    await page.touchscreen.touchEnd();
  });
  check(after.nboxes === before.nboxes + 1 && box.halfw === 20 && box.halfh === 20 && box.x === 120,
        'a touch drag from (100, 180) to (140, 220) makes a 40 x 40 box at x 120: ' + JSON.stringify(box));
  await sleep(2500);  // it falls onto the ground and comes to rest
  const rest = (await dumpOf(page)).objects.find((o) => o.slot === box.slot);
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'phone-box.png')});
  // Right edge lowered by 45 degrees: the device's x axis points down the slope.
  const g = 9.80665, s = Math.SQRT1_2;
  const motion = await page.evaluate((ax, ay) => {
    const e = new DeviceMotionEvent('devicemotion', {accelerationIncludingGravity: {x: ax, y: ay, z: 0}, interval: 16});
    window.dispatchEvent(e);
    return true;
  }, -g * s, g * s);
  await sleep(1500);
  const tilted = await dumpOf(page);
  const moved = tilted.objects.find((o) => o.slot === box.slot);
  check(motion && tilted.tilt[0] === 424 && tilted.tilt[1] === 424, 'device motion sets the tilt reading: ' + tilted.tilt);
  check(tilted.gravity[0] > 0, 'gravity turns toward the lowered right edge: ' + tilted.gravity);
  check(rest && moved && moved.x > rest.x + 5, 'the resting box slides right: ' + (rest && rest.x) + ' -> ' + (moved && moved.x));
  if (SHOTS) {
    // For the eye: the save picker opened by touch, then the phone turned to landscape.
    await page.screenshot({path: path.join(SHOTS, 'phone-tilted.png')});
    await page.touchscreen.touchStart(...await pagePoint(page, 60, 308));
    await sleep(100);
    await page.touchscreen.touchMove(...await pagePoint(page, 36, 284));
    await sleep(100);
    await page.touchscreen.touchEnd();
    await sleep(500);
    await page.screenshot({path: path.join(SHOTS, 'phone-picker.png')});
    await page.touchscreen.tap(...await pagePoint(page, 227, 13));
    await sleep(300);
    await page.setViewport({width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true});
    await sleep(500);
    await page.screenshot({path: path.join(SHOTS, 'phone-landscape.png')});
  }
  await page.close();
}

// The quit button ends the sandbox with the page's message; after a reload the world is back.
async function quitAndResume(server) {
  const browser = await b.launch();
  try {
    const page = await openPage(browser, server.url, {width: 1000, height: 900});
    const {after} = await newestAfterDrag(page, () => mouseThrough(page, [[60, 100], [100, 140]]));
    await page.mouse.click(...await pagePoint(page, 227, 13));
    await page.waitForFunction(() => !window.tilt.state.running && window.tilt.synced(), {timeout: 10000});
    const msg = await page.$eval('#message', (m) => m.textContent);
    const restart = await page.$eval('#restart', (e) => !e.hidden);
    check(/has ended/.test(msg) && restart, 'the quit button ends the sandbox with a message and Start again: ' + msg);
    await page.click('#restart');
    await page.waitForFunction(() => window.tilt && window.tilt.state.running && window.tilt.state.firstFrameMs !== null,
                               {timeout: 30000});
    const back = await dumpOf(page);
    check(back.nboxes === after.nboxes, 'after Start again the world is back: ' + back.nboxes + ' of ' + after.nboxes + ' objects');
  } finally {
    await browser.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
  }
}

// A second tab of the same browser waits for the first one (one copy at a time).
async function oneCopy(browser, server) {
  const ctx = await browser.createBrowserContext();
  const first = await openPage(ctx, server.url);
  const second = await ctx.newPage();
  await second.goto(server.url, {waitUntil: 'load'});
  await second.waitForFunction(() => window.tilt && window.tilt.state.ready, {timeout: 30000});
  await sleep(500);
  const waiting = await second.evaluate(() => ({running: window.tilt.state.running,
                                                text: document.getElementById('message').textContent}));
  check(!waiting.running && /already open/.test(waiting.text), 'a second tab waits with a message: ' + JSON.stringify(waiting));
  // The first tab draws a box high up; it falls on after the drawing's keep, and the world the
  // tab has when it closes is the one the second tab starts with.
  const {box} = await newestAfterDrag(first, () => mouseThrough(first, [[100, 30], [130, 60]]));
  await sleep(1200);
  const last = await dumpOf(first);
  await first.close();
  await second.waitForFunction(() => window.tilt.state.running && window.tilt.state.firstFrameMs !== null, {timeout: 30000});
  const got = await dumpOf(second);
  const fell = last.objects.find((o) => o.slot === box.slot), back = got.objects.find((o) => o.slot === box.slot);
  check(got.nboxes === last.nboxes && got.njoints === last.njoints && back && fell && fell.y > box.y + 20 &&
        Math.abs(back.y - fell.y) < 12, 'the second tab starts with the first one\'s world as it closed: the box drawn at y ' +
        box.y + ', at y ' + (fell && fell.y) + ' when the tab closed, at y ' + (back && back.y) + ' in the second tab');
  await second.close();
  await ctx.close();
}

// Drawn (a box, a circle, a pin and a bar in a paused world), then reloaded: the same world, play
// state and gravity setting come back without any quit.
async function keptOnReload(browser, server) {
  const page = await openPage(browser, server.url, {width: 1000, height: 900});
  await playScript(page, 'build_and_save.txt', '# the save tab');
  await sleep(300);
  const before = await dumpOf(page);
  await page.reload({waitUntil: 'load'});
  await page.waitForFunction(() => window.tilt && window.tilt.state.running && window.tilt.state.firstFrameMs !== null,
                             {timeout: 30000});
  const after = await dumpOf(page);
  check(before.nboxes === 7 && before.njoints === 2 && before.running === 0, 'the drawn world: ' + before.nboxes +
        ' objects, ' + before.njoints + ' joints, running ' + before.running);
  check(restored(after) === restored(before),
        'after a reload the world is back: ' + after.nboxes + ' objects, ' + after.njoints + ' joints, running ' + after.running);
  await page.close();
}

// The reading from motion events in each screen orientation of a page the browser turns (a
// mouse-first device, where the page keeps the browser's turn): the device's axes turned into the
// screen's, 600 units per g, upright (0, 600), right edge (of the picture as seen) lowered x > 0.
async function motionOrientations(browser, server) {
  const page = await openPage(browser, server.url, {width: 390, height: 844});
  const cdp = await page.createCDPSession();
  const g = 9.80665, s = Math.SQRT1_2;
  const cases = [  // screen angle, device acceleration (x, y), expected reading
    [0, [0, g], [0, 600]], [0, [-g * s, g * s], [424, 424]], [0, [g, 0], [-600, 0]],
    [90, [g, 0], [0, 600]], [90, [0, g], [600, 0]],
    [180, [0, -g], [0, 600]], [270, [-g, 0], [0, 600]], [270, [0, g], [-600, 0]],
  ];
  for (const [angle, acc, want] of cases) {
    const type = {0: 'portraitPrimary', 90: 'landscapePrimary', 180: 'portraitSecondary', 270: 'landscapeSecondary'}[angle];
    await cdp.send('Emulation.setDeviceMetricsOverride', {width: 390, height: 844, deviceScaleFactor: 1, mobile: false,
                                                          screenOrientation: {type, angle}});
    await motionOf(page, acc[0], acc[1]);
    await sleep(150);
    const d = await dumpOf(page);
    check(d.tilt[0] === want[0] && d.tilt[1] === want[1],
          'screen at ' + angle + ' degrees, acceleration ' + acc.map((v) => v.toFixed(2)) + ': reading ' + d.tilt +
          ', expected ' + want);
  }
  await page.close();
}

// The browser's screen angle to a page the browser shows turned: a point of the device's screen
// (its natural portrait, w x h CSS px) to the viewport's point, the viewport's size and the
// orientation type. Angle 90: the device turned a quarter counter-clockwise (its right edge up).
const TURNS = {
  0: {type: 'portraitPrimary', size: (w, h) => [w, h], at: (w, h, x, y) => [x, y]},
  90: {type: 'landscapePrimary', size: (w, h) => [h, w], at: (w, h, x, y) => [y, w - x]},
  180: {type: 'portraitSecondary', size: (w, h) => [w, h], at: (w, h, x, y) => [w - x, h - y]},
  270: {type: 'landscapeSecondary', size: (w, h) => [h, w], at: (w, h, x, y) => [h - y, x]},
};

// On a touch phone the page keeps its place on the device whatever the browser's screen angle:
// the picture covers the same device pixels, a drag between two device points draws the same box,
// and a tilt of the device gives the same reading, at 0, 90, 180 and 270 degrees, each reached
// from the one before.
async function turnTable(browser, server) {
  const W = 390, H = 844;
  const page = await openPage(browser, server.url, {width: W, height: H, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  const cdp = await page.createCDPSession();
  await page.keyboard.press('Enter');  // paused: drawn boxes stay where they are drawn
  const g = 9.80665, s = Math.SQRT1_2;
  // Device points of picture pixels, read with the browser upright (device = viewport).
  const r0 = await page.$eval('#screen', (c) => { const q = c.getBoundingClientRect(); return [q.left, q.top, q.width, q.height]; });
  const devicePoint = (x, y) => [r0[0] + (x + 0.5) * r0[2] / 240, r0[1] + (y + 0.5) * r0[3] / 320];
  const rectOnDevice = async (angle) => {
    const r = await page.$eval('#screen', (c) => { const q = c.getBoundingClientRect(); return [q.left, q.top, q.right, q.bottom]; });
    const inv = {0: 0, 90: 270, 180: 180, 270: 90}[angle];
    const [vw, vh] = TURNS[angle].size(W, H);
    const a = TURNS[inv].at(vw, vh, r[0], r[1]), b2 = TURNS[inv].at(vw, vh, r[2], r[3]);
    return [Math.min(a[0], b2[0]), Math.min(a[1], b2[1]), Math.max(a[0], b2[0]), Math.max(a[1], b2[1])].map(Math.round);
  };
  const upright = await rectOnDevice(0);
  let k = 0;
  for (const angle of [0, 90, 180, 270, 0]) {
    const t = TURNS[angle], [vw, vh] = t.size(W, H);
    await cdp.send('Emulation.setDeviceMetricsOverride', {width: vw, height: vh, deviceScaleFactor: 3, mobile: true,
                                                          screenOrientation: {type: t.type, angle}});
    await sleep(300);
    const place = await rectOnDevice(angle);
    check(JSON.stringify(place) === JSON.stringify(upright), 'at ' + angle + ' degrees the picture covers device pixels ' +
          place + ', upright ' + upright);
    // A drag from picture (20 + 50 k, 60) to (50 + 50 k, 90), given as device points.
    const x0 = 20 + 50 * (k % 4), y0 = k < 4 ? 60 : 130;
    k++;
    const from = devicePoint(x0, y0), to = devicePoint(x0 + 30, y0 + 30);
    const {before, after, box} = await newestAfterDrag(page, async () => {
      await page.touchscreen.touchStart(...t.at(W, H, ...from));
      for (let i = 1; i <= 3; i++) {
        await sleep(60);
        await page.touchscreen.touchMove(...t.at(W, H, from[0] + (to[0] - from[0]) * i / 3, from[1] + (to[1] - from[1]) * i / 3));
      }
      await sleep(60);
      await page.touchscreen.touchEnd();
    });
    check(after.nboxes === before.nboxes + 1 && box.x === x0 + 15 && box.y === y0 + 15 && box.halfw === 15 && box.halfh === 15,
          'at ' + angle + ' degrees a drag between the device points of (' + x0 + ', ' + y0 + ') and (' + (x0 + 30) + ', ' +
          (y0 + 30) + ') draws the box there: ' + JSON.stringify(box));
    // The device's right edge lowered by 45 degrees, in the device's own axes.
    await motionOf(page, -g * s, g * s);
    await sleep(150);
    const d = await dumpOf(page);
    check(d.tilt[0] === 424 && d.tilt[1] === 424, 'at ' + angle + ' degrees the right edge lowered reads ' + d.tilt + ', not 424,424');
    if (SHOTS && angle) await page.screenshot({path: path.join(SHOTS, 'phone-turned-' + angle + '.png')});
  }
  await page.close();
}

// A fake Screen Wake Lock and a page visibility the test sets: requests and releases are logged.
function fakeWakeLock() {
  const log = [];
  let vis = 'visible';
  window.__wake = log;
  Object.defineProperty(document, 'visibilityState', {get: () => vis});
  Object.defineProperty(document, 'hidden', {get: () => vis !== 'visible'});
  window.__show = (v) => { vis = v; document.dispatchEvent(new Event('visibilitychange')); };
  Object.defineProperty(navigator, 'wakeLock', {value: {request(type) {
    const lock = new EventTarget();
    lock.type = type;
    lock.released = false;
    lock.release = () => {
      if (!lock.released) {
        lock.released = true;
        log.push('release');
        lock.dispatchEvent(new Event('release'));
      }
      return Promise.resolve();
    };
    log.push('request ' + type + ' ' + vis);
    return Promise.resolve(lock);
  }}});
}

// The screen is held awake while the world runs and the page is seen; hidden, the lock goes and
// the world is kept; seen again, it comes back; paused for a while, it goes.
async function wakeLock(browser, server) {
  const ctx = await browser.createBrowserContext();
  const page = await ctx.newPage();
  await page.evaluateOnNewDocument(fakeWakeLock);
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.tilt.state.running && window.tilt.state.firstFrameMs !== null, {timeout: 30000});
  await sleep(300);
  const log = () => page.evaluate(() => window.__wake.join(', '));
  const running = await dumpOf(page);
  check(running.running === 1 && await log() === 'request screen visible', 'a running world holds the screen awake: ' + await log());
  await page.evaluate(() => window.__show('hidden'));
  await sleep(200);
  const kept = await page.evaluate(() => window.tilt.state.keeps);
  check(await log() === 'request screen visible, release', 'hidden, the page lets the screen sleep: ' + await log());
  check(kept === 1, 'hidden, the page keeps the world: ' + kept + ' keeps');
  await page.evaluate(() => window.__show('visible'));
  await sleep(200);
  check(await log() === 'request screen visible, release, request screen visible', 'seen again, it holds it again: ' + await log());
  await page.evaluate(() => { window.tilt.state.wakeIdleMs = 400; });
  await page.keyboard.press('Space');
  await sleep(150);
  const early = await log();
  await sleep(600);
  check(early.split(', ').length === 3 && await log() === early + ', release',
        'paused, the lock goes after the pause lasted a while: ' + early + ' -> ' + await log());
  await page.keyboard.press('Space');
  await sleep(200);
  check((await log()).endsWith('release, request screen visible'), 'playing again holds it again: ' + await log());
  // A page the browser freezes keeps its world too.
  const cdp = await page.createCDPSession();
  await cdp.send('Page.setWebLifecycleState', {state: 'frozen'});
  await sleep(200);
  await cdp.send('Page.setWebLifecycleState', {state: 'active'});
  const frozen = await page.evaluate(() => window.tilt.state.keeps);
  check(frozen === 2, 'frozen, the page keeps the world: ' + frozen + ' keeps in all');
  await page.close();
  await ctx.close();
}

// Where motion needs a permission (Safari), it is asked from a tap's touchend (a user activation),
// never from its pointerdown, or from a click; a refusal is told with a button that asks again and
// with what still sets gravity on that device: the G knob on a phone (it has no arrow keys), the
// arrow keys on a desktop; access given but no reading arriving is told too on the phone (a
// desktop is not expected to give any).
async function motionPermission(browser, server) {
  const phone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
  for (const [name, viewport, event, still] of [['phone', phone, 'touchend', /G knob/], ['desktop', {width: 1280, height: 720}, 'click', /arrow keys/]]) {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport(viewport);
    await page.evaluateOnNewDocument(() => {
      const asked = window.__asked = [];
      const answers = ['denied', 'granted'];
      DeviceMotionEvent.requestPermission = () => {
        asked.push((window.event && window.event.type) + ' ' + navigator.userActivation.isActive);
        return Promise.resolve(answers.shift() || 'granted');
      };
    });
    await page.goto(server.url, {waitUntil: 'load'});
    await page.waitForFunction(() => window.tilt.state.running && window.tilt.state.firstFrameMs !== null, {timeout: 30000});
    if (viewport.hasTouch) await page.touchscreen.tap(...await pagePoint(page, 120, 100));
    else await page.mouse.click(...await pagePoint(page, 120, 100));
    await sleep(300);
    const asked = await page.evaluate(() => window.__asked.slice());
    const msg = await page.$eval('#message', (m) => ({text: m.textContent, kind: m.className, again: !!m.querySelector('#askmotion')}));
    check(asked.length === 1 && asked[0] === event + ' true', name + ': the permission is asked once, inside the tap\'s ' + event + ': ' + asked);
    check(msg.kind === 'warn' && /refused/.test(msg.text) && still.test(msg.text) && (name === 'desktop' || !/arrow keys/.test(msg.text)) && msg.again,
          name + ': a refusal is told with a way to ask again and what still sets gravity (' + still + '): ' + JSON.stringify(msg));
    await page.evaluate(() => { window.tilt.state.motionWaitMs = 500; });
    if (viewport.hasTouch) await page.tap('#askmotion');
    else await page.click('#askmotion');
    await sleep(200);
    const again = await page.evaluate(() => window.__asked.slice());
    check(again.length === 2 && /^(click|touchend) true$/.test(again[1]), name + ': Allow tilt asks again from its own tap: ' + again);
    check(await page.$eval('#message', (m) => m.textContent) === '', name + ': given access, the refusal message goes');
    if (name === 'phone') {
      await sleep(800);
      const none = await page.$eval('#message', (m) => m.textContent);
      check(/No motion readings/.test(none) && /G knob/.test(none), 'no motion reading arriving after access is told, with the G knob: ' + none);
    }
    await page.close();
    await ctx.close();
  }
}

// Page layout and controls: the picture never moves when a scene or a message appears, and no
// message covers it; messages clear; a page control gives the keys back to the game; every control
// is reached by Tab and named; the hint fits the device; while the program downloads a progress
// indicator shows.
async function pageItself(browser, server) {
  const nat = path.join(WORK, 'page-scene');
  fs.mkdirSync(nat, {recursive: true});
  native(['--headless', '--script', script('build_and_save.txt', {OUT: nat}), '--dir', nat]);
  const wld = path.join(nat, 'Scene000.wld');
  const rectOf = (page, sel) => page.$eval(sel, (e) => { const q = e.getBoundingClientRect(); return [q.left, q.top, q.width, q.height]; });
  const apart = (a, b2) => a[0] + a[2] <= b2[0] || b2[0] + b2[2] <= a[0] || a[1] + a[3] <= b2[1] || b2[1] + b2[3] <= a[1];
  const sizes = [['phone 360 x 640', {width: 360, height: 640, deviceScaleFactor: 3, isMobile: true, hasTouch: true}, 'touch'],
                 ['small window on its side', {width: 844, height: 390}, 'mouse'],
                 ['desktop', {width: 1000, height: 900}, 'mouse']];
  for (const [name, viewport, hint] of sizes) {
    const page = await openPage(browser, server.url, viewport);
    // A device with a motion sensor: no "no motion readings" notice comes between.
    await motionOf(page, 0, 9.80665);
    const first = await rectOf(page, '#screen');
    await page.evaluate(() => { window.tilt.state.messageMs = 1500; });
    const input = await page.$('#upload');
    await input.uploadFile(wld);
    await page.waitForFunction(() => /Scene000/.test(document.getElementById('message').textContent), {timeout: 10000});
    const now = await rectOf(page, '#screen'), msg = await rectOf(page, '#message');
    check(JSON.stringify(now) === JSON.stringify(first), name + ': the picture stays where it was when a scene and a message ' +
          'appear: ' + first + ' -> ' + now);
    check(apart(now, msg), name + ': the message ' + msg + ' does not cover the picture ' + now);
    const shown = await page.$eval('#hint', (h) => [...h.children].filter((c) => getComputedStyle(c).display !== 'none').map((c) => c.className));
    check(JSON.stringify(shown) === JSON.stringify([hint]), name + ': the hint for ' + hint + ' shows: ' + shown);
    // It clears after a while; the browser's refusal of lasting storage (headless Chromium gives
    // none), asked at the first scene, is told after it and clears too.
    const told = [];
    for (let i = 0; i < 50; i++) {
      const t = await page.$eval('#message', (m) => m.textContent);
      if (told[told.length - 1] !== t) told.push(t);
      if (told.length === 3) break;
      await sleep(100);
    }
    check(told.length === 3 && /may clear your saved scenes/.test(told[1]) && told[2] === '',
          name + ': the message clears after a while, then the storage refusal is told and clears: ' + JSON.stringify(told));
    await page.close();
  }

  // A page button used, the keys reach the game again: Space plays or pauses.
  const page = await openPage(browser, server.url, {width: 1000, height: 900});
  await (await page.$('#upload')).uploadFile(wld);
  await page.waitForFunction(() => !document.getElementById('download').disabled, {timeout: 10000});
  const downloads = path.join(WORK, 'page-downloads');
  fs.mkdirSync(downloads, {recursive: true});
  await (await page.createCDPSession()).send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  const before = await dumpOf(page);
  await page.click('#download');
  const focus = await page.evaluate(() => document.activeElement && document.activeElement.id);
  await page.keyboard.press('Space');
  await sleep(300);
  const after = await dumpOf(page);
  check(focus === 'screen' && after.running === 1 - before.running, 'after a page button the game has the keys: focus on ' +
        focus + ', Space switched play ' + before.running + ' -> ' + after.running);
  // Full screen from the page's control, locked upright where the browser allows it.
  await page.evaluate(() => {
    window.__full = [];
    document.documentElement.requestFullscreen = () => { window.__full.push('full screen'); return Promise.resolve(); };
    screen.orientation.lock = (o) => { window.__full.push('lock ' + o); return Promise.resolve(); };
  });
  await page.click('#fullscreen');
  await sleep(100);
  const full = await page.evaluate(() => ({log: window.__full.join(', '), focus: document.activeElement.id}));
  check(full.log === 'full screen, lock portrait-primary' && full.focus === 'screen',
        'Full screen asks for it, then locks the portrait: ' + JSON.stringify(full));
  // Tab goes through the picture and every page control.
  const reached = [];
  const controls = await page.$$eval('#screen, #bar > :not([hidden]):not(input):not(:disabled)', (es) => es.map((e) => e.id));
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < Math.max(8, controls.length + 1); i++) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement && document.activeElement.id));
  }
  check(controls.length >= 4 && controls.every((id) => reached.includes(id)), 'Tab reaches ' + controls + ': ' + reached);
  // The names a screen reader gives.
  const ax = await page.accessibility.snapshot({interestingOnly: true});
  const names = [];
  (function walk(n) { if (n.name) names.push(n.role + ': ' + n.name); (n.children || []).forEach(walk); })(ax);
  for (const want of [/^application: Tilt Sandbox.*[Dd]rag.*arrow keys/, /^combobox: Saved scene/, /^button: Download scene/,
                      /^button: Upload scene/]) {
    check(names.some((n) => want.test(n)), 'a screen reader finds ' + want + ' among ' + JSON.stringify(names));
  }
  await page.close();

  // The program's download slowed to about 150 KB a second: the progress shows, then goes.
  const slow = await browser.newPage();
  const cdp = await slow.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 20, downloadThroughput: 150 * 1024,
                                                      uploadThroughput: 150 * 1024});
  await slow.goto(server.url, {waitUntil: 'load'});
  const seen = new Set();
  for (let i = 0; i < 100; i++) {
    const p = await slow.evaluate(() => ({shown: !document.getElementById('loading').hidden,
                                          text: document.getElementById('loadtext').textContent}));
    if (!p.shown) break;
    if (/[1-9]\d* KB/.test(p.text)) seen.add(p.text);
    await sleep(100);
  }
  await slow.waitForFunction(() => window.tilt.state.firstFrameMs !== null, {timeout: 60000});
  const gone = await slow.$eval('#loading', (e) => e.hidden);
  check(seen.size >= 3 && gone, 'a slow download shows its progress (' + [...seen].join(', ') + '), then the picture');
  await slow.close();
}

// Paused and left alone, the page neither puts pictures nor runs its frame loop 30 times a second:
// after a few seconds its program waits for input (a key, a touch, a motion reading) instead.
async function idlePaused(browser, server) {
  const page = await openPage(browser, server.url, {width: 1000, height: 900});
  await page.keyboard.press('Space');
  await sleep(4000);
  const count = () => page.evaluate(() => ({frames: Module.kelWeb.frames, presents: Module.kelWeb.presents}));
  const a = await count();
  await sleep(3000);
  const b2 = await count();
  check(b2.presents === a.presents && b2.frames - a.frames <= 6, 'paused and idle for 3 s: ' + (b2.frames - a.frames) +
        ' frames run, ' + (b2.presents - a.presents) + ' pictures put');
  // The first input wakes it at once.
  const {box} = await newestAfterDrag(page, () => mouseThrough(page, [[60, 100], [100, 140]]));
  check(box.halfw === 20 && box.x === 80, 'a drag draws at once after the idle wait: ' + JSON.stringify(box));
  await page.close();
}

// Without IndexedDB (private modes) the page says scenes last for this visit, and still plays.
async function noStorage(browser, server) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => Object.defineProperty(window, 'indexedDB', {value: undefined}));
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.tilt && window.tilt.state.running && window.tilt.state.firstFrameMs !== null,
                             {timeout: 30000});
  const msg = await page.$eval('#message', (m) => ({text: m.textContent, kind: m.className}));
  check(msg.kind === 'warn' && /this visit only/.test(msg.text), 'without IndexedDB the page says so: ' + JSON.stringify(msg));
  const {before, after} = await newestAfterDrag(page, () => mouseThrough(page, [[60, 100], [100, 140]]));
  check(after.nboxes === before.nboxes + 1, 'without IndexedDB drawing still works');
  await page.close();
}

async function testRun(page, scriptPath, extra) {
  const r = await b.runProgram(page, SERVER, ['--script', scriptPath].concat(extra || []),
                               {[scriptPath]: fs.readFileSync(scriptPath)});
  check(r.code === 0, 'the program ended with ' + r.code + ': ' + r.stderr);
  return r;
}

async function readJSON(page, p) {
  const data = await b.readFile(page, p);
  return data ? JSON.parse(data.toString('utf8')) : null;
}

// Saved in the page, reloaded, loaded back; then the browser restarts on the same profile and the
// scene is still there. The downloaded file is the native save's bytes.
async function scenesLast(server) {
  const nat = path.join(WORK, 'native-save');
  fs.mkdirSync(nat, {recursive: true});
  native(['--headless', '--script', script('build_and_save.txt', {OUT: nat}), '--dir', nat]);
  native(['--headless', '--script', script('load_first.txt', {OUT: nat, WAIT: 2}), '--dir', nat]);
  const nativeWld = fs.readFileSync(path.join(nat, 'Scene000.wld'));
  const nativeLoaded = JSON.parse(fs.readFileSync(path.join(nat, 'loaded.json')));

  let browser = await b.launch();
  const profile = browser.userDataDir;
  try {
    let page = await b.openPage(browser, server.url, {test: true, shared: true});
    await page.evaluate(() => FS.mkdirTree('/out'));
    await testRun(page, script('build_and_save.txt', {OUT: '/out'}), ['--headless']);
    const saved = await readJSON(page, '/out/saved.json');
    await page.waitForFunction(() => window.tilt.synced(), {timeout: 10000});
    // Download: the page's button gives the file as the browser saves it.
    const downloads = path.join(WORK, 'downloads');
    fs.mkdirSync(downloads, {recursive: true});
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.click('#download');
    const got = path.join(downloads, 'Scene000.wld');
    for (let i = 0; i < 50 && !fs.existsSync(got); i++) await sleep(100);
    check(fs.existsSync(got) && fs.readFileSync(got).equals(nativeWld), 'the downloaded Scene000.wld is the native save, byte for byte');

    await page.reload({waitUntil: 'load'});
    await page.waitForFunction(() => window.tilt && window.tilt.state.ready, {timeout: 30000});
    check(JSON.stringify(await page.evaluate(() => window.tilt.list('/scenes'))) === '["Scene000.wld"]',
          'after a reload the scene folder holds Scene000.wld');
    await page.evaluate(() => FS.mkdirTree('/out'));
    await testRun(page, script('load_first.txt', {OUT: '/out', WAIT: 2}), ['--headless']);
    const loaded = await readJSON(page, '/out/loaded.json');
    check(loaded && saved && loaded.nboxes === 7 && loaded.njoints === 2 && world(loaded) === world(nativeLoaded),
          'the scene loaded after a reload has the saved objects and joints, as natively');
    check(saved && saved.nboxes === 7 && saved.njoints === 2, 'the saved world: 7 objects, 2 joints');
    await browser.close();

    browser = await b.launch(profile);
    page = await b.openPage(browser, server.url, {test: true, shared: true});
    const bytes = await b.readFile(page, '/scenes/Scene000.wld');
    check(bytes && bytes.equals(nativeWld), 'after a browser restart Scene000.wld is still there, unchanged');
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

// Uploads into a running program (a script that waits, then loads the picker's first scene).
async function uploads(browser, server) {
  const nat = path.join(WORK, 'native-save');  // written by scenesLast
  const wld = path.join(nat, 'Scene000.wld');
  const nativeLoaded = JSON.parse(fs.readFileSync(path.join(nat, 'loaded.json')));
  const damaged = path.join(WORK, 'damaged.wld');
  fs.writeFileSync(damaged, fs.readFileSync(wld).subarray(0, fs.statSync(wld).size - 1));

  const upload = async (page, file) => {
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    const input = await page.$('#upload');
    await input.uploadFile(file);
    await page.waitForFunction(() => document.getElementById('message').textContent !== '', {timeout: 10000});
    return page.$eval('#message', (m) => ({text: m.textContent, kind: m.className}));
  };

  // A desktop-written file: kept as Scene000.wld, then loaded by the script.
  let ctx = await browser.createBrowserContext();
  let page = await b.openPage(ctx, server.url, {test: true});
  await page.evaluate(() => FS.mkdirTree('/out'));
  let run = testRun(page, script('load_first.txt', {OUT: '/out', WAIT: 75}));
  await page.waitForFunction(() => window.tilt.state.running && window.Module.kelWeb && window.Module.kelWeb.queue);
  const ok = await upload(page, wld);
  check(ok.kind === '' && /Scene000\.wld/.test(ok.text), 'a desktop scene file is taken: ' + ok.text);
  await run;
  const loaded = await readJSON(page, '/out/loaded.json');
  check(loaded && world(loaded) === world(nativeLoaded), 'the uploaded desktop scene loads with its objects and joints');
  await ctx.close();

  // A damaged file: refused with the message, nothing kept, the world unchanged.
  ctx = await browser.createBrowserContext();
  page = await b.openPage(ctx, server.url, {test: true});
  await page.evaluate(() => FS.mkdirTree('/out'));
  run = testRun(page, script('idle_paused.txt', {OUT: '/out', WAIT: 90}));
  await page.waitForFunction(() => window.tilt.read('/out/before.json') !== null, {timeout: 10000});
  const bad = await upload(page, damaged);
  await run;
  check(bad.kind === 'error' && /damaged/.test(bad.text), 'a damaged upload is refused with a message: ' + JSON.stringify(bad));
  const kept = (await page.evaluate(() => window.tilt.list('/scenes'))).filter((n) => n !== 'resume.scene');
  check(kept.length === 0, 'nothing of the damaged file is kept: ' + kept);
  const w0 = await readJSON(page, '/out/before.json'), w1 = await readJSON(page, '/out/after.json');
  check(w0 && w1 && world(w0) === world(w1), 'the world is unchanged by the refused upload');
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'refused-upload.png')});
  await ctx.close();

  // Uploads in quick succession: each judged on its own file and told, and the program runs on.
  ctx = await browser.createBrowserContext();
  page = await b.openPage(ctx, server.url, {test: true});
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.evaluate(() => FS.mkdirTree('/out'));
  run = testRun(page, script('idle_paused.txt', {OUT: '/out', WAIT: 240}));
  await page.waitForFunction(() => window.tilt.read('/out/before.json') !== null, {timeout: 10000});
  const both = (first, second) => page.evaluate(async (a, b) => {
    const m = document.getElementById('message');
    m.textContent = '';
    window.tilt.upload(new File([new Uint8Array(a)], 'first.wld'));
    window.tilt.upload(new File([new Uint8Array(b)], 'second.wld'));
    for (let i = 0; i < 200 && !(/first/.test(m.textContent) && /second/.test(m.textContent)); i++)
      await new Promise((r) => setTimeout(r, 25));
    return {text: m.textContent, kind: m.className};
  }, [...fs.readFileSync(first)], [...fs.readFileSync(second)]);
  const scenesNow = () => page.evaluate(() => window.tilt.list('/scenes').filter((n) => /^Scene\d{3}\.wld$/.test(n)).sort());
  let told = await both(damaged, wld);
  check(/"first\.wld" is not a Tilt Sandbox scene/.test(told.text) && /"second\.wld" is now Scene000\.wld/.test(told.text) &&
        told.kind === 'error', 'a damaged upload then a good one: both told: ' + JSON.stringify(told));
  check(JSON.stringify(await scenesNow()) === '["Scene000.wld"]', 'and only the good one kept: ' + await scenesNow());
  told = await both(wld, wld);
  check(/"first\.wld" is now Scene001\.wld/.test(told.text) && /"second\.wld" is now Scene002\.wld/.test(told.text) &&
        told.kind === '', 'two good uploads: each kept under its own name: ' + JSON.stringify(told));
  check(JSON.stringify(await scenesNow()) === '["Scene000.wld","Scene001.wld","Scene002.wld"]', 'three scenes: ' + await scenesNow());
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'two-uploads.png')});
  const alive = await Promise.race([dumpOf(page), sleep(5000).then(() => null)]);
  check(alive && typeof alive.nboxes === 'number', 'the program still answers a dump after the uploads');
  check(errors.length === 0, 'no error in the page: ' + errors.join('; '));
  await run;
  await ctx.close();
}

// The browser's console holds only the program's own output lines (its stdout and stderr, which
// the page passes on) while a phone and a desktop page start, draw and run: no warning of the
// browser's (a readback without willReadFrequently, a deprecated call) and no page error.
async function cleanConsole(browser, server) {
  const phone = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
  for (const [name, viewport] of [['phone', phone], ['desktop', {width: 1280, height: 720}]]) {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport(viewport);
    const seen = [];
    page.on('console', (m) => seen.push(m.type() + ': ' + m.text()));
    page.on('pageerror', (e) => e.name !== 'ExitStatus' && seen.push('page error: ' + e.message));
    await page.goto(server.url, {waitUntil: 'load'});
    await b.untilRunning(page);
    await mouseThrough(page, [[60, 60], [80, 80], [100, 100]]);
    await page.keyboard.press('Space');
    await sleep(1500);
    const own = new Set(await page.evaluate(() => window.tilt.state.stdout.concat(window.tilt.state.stderr)));
    const other = seen.filter((line) => !own.has(line.substring(line.indexOf(': ') + 2)));
    check(seen.length > 0 && other.length === 0, name + ': the console holds only the program\'s lines (' + seen.length + ' in all): ' +
          other.join(' | '));
    await ctx.close();
  }
}

async function main() {
  if (!fs.existsSync(NATIVE)) throw new Error('usage: web_tests.js NATIVE_TILTSANDBOX [SHOTS_FOLDER]');
  if (SHOTS) fs.mkdirSync(SHOTS, {recursive: true});
  const server = SERVER = await b.serve(b.SITE);
  const browser = await b.launch();
  const tests = [['first frame', () => firstFrame(browser, server)], ['mouse drag', () => mouseDrag(browser, server)],
                 ['touch and motion', () => touchAndMotion(browser, server)],
                 ['motion and orientation', () => motionOrientations(browser, server)],
                 ['turned with the device', () => turnTable(browser, server)], ['wake lock', () => wakeLock(browser, server)],
                 ['motion permission', () => motionPermission(browser, server)], ['the page itself', () => pageItself(browser, server)],
                 ['idle while paused', () => idlePaused(browser, server)],
                 ['no storage', () => noStorage(browser, server)], ['one copy', () => oneCopy(browser, server)],
                 ['kept on reload', () => keptOnReload(browser, server)], ['quit and resume', () => quitAndResume(server)],
                 ['scenes last', () => scenesLast(server)],
                 ['uploads', () => uploads(browser, server)], ['clean console', () => cleanConsole(browser, server)]];
  await b.runTests(tests, failures, {browser, server, work: WORK});
  console.log('page load to first frame: ' + (figures.first_frame_ms || 0).toFixed(0) + ' ms; transfer ' +
              figures.transfer_bytes + ' bytes; ' + (figures.fps || 0).toFixed(1) + ' frames per second');
  if (failures.length) {
    console.log(failures.join('\n'));
    process.exitCode = 1;
  }
}

main();
