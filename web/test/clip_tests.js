#!/usr/bin/env node
// The page's clips in headless Chromium: on a phone-sized page the "Record clip" control starts
// recording and shows its time, a second tap stops it and offers the GIF for download; Chromium
// decodes it as an <img> and frame by frame, with as many frames as were recorded, and its last
// frame is the picture the canvas shows (the world paused). F9 in the page does the same.
// Usage: clip_tests.js [SHOTS_FOLDER]
'use strict';
const path = require('path');
const b = require('./browser.js');

const SHOTS = process.argv[2] ? path.resolve(process.argv[2]) : null;
const failures = [];
const figures = {};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function check(cond, what) {
  if (!cond) failures.push(what);
  return cond;
}

// A page of the site in the browser's default context, once it shows its first picture.
const openPage = (browser, url, viewport) => b.openPage(browser, url, {viewport, shared: true, errors: failures});

// Waits for the newest "clip saved" line on the page's stderr after `count` of them; its path and
// frame count.
async function savedLine(page, count) {
  await page.waitForFunction((n) => window.tilt.state.stderr.filter((l) => l.includes('clip saved: ')).length > n,
                             {timeout: 30000}, count);
  const line = await page.evaluate(() => window.tilt.state.stderr.filter((l) => l.includes('clip saved: ')).pop());
  const m = /clip saved: (\S+\.gif) \((\d+) frames/.exec(line);
  return m ? {path: m[1], frames: Number(m[2])} : {path: null, frames: -1};
}

// The offered clip as Chromium reads it: the <img>'s size, the frame count, and in how many
// pixels its last frame (ImageDecoder) differs from the canvas's picture `canvas` (base64 RGBA).
function readOffered(page, canvas) {
  return page.evaluate(async (shown) => {
    const a = window.tiltClip;
    const img = new Image();
    img.src = a.url;
    await img.decode();
    const data = await (await fetch(a.url)).arrayBuffer();
    const dec = new ImageDecoder({data, type: 'image/gif'});
    await dec.tracks.ready;
    const frames = dec.tracks.selectedTrack.frameCount;
    let hundredths = 0;
    for (let k = 0; k < frames; k++) {
      const f = (await dec.decode({frameIndex: k})).image;
      hundredths += Math.round(f.duration / 10000);
      f.close();
    }
    const last = (await dec.decode({frameIndex: frames - 1})).image;
    const c = new OffscreenCanvas(last.displayWidth, last.displayHeight);
    c.getContext('2d').drawImage(last, 0, 0);
    const lastpx = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    last.close();
    const now = Uint8Array.from(atob(shown), (ch) => ch.charCodeAt(0));
    let differ = 0;
    for (let i = 0; i < now.length; i += 4)
      if (now[i] !== lastpx[i] || now[i + 1] !== lastpx[i + 1] || now[i + 2] !== lastpx[i + 2]) differ++;
    return {w: img.naturalWidth, h: img.naturalHeight, frames, hundredths, differ, name: a.name, bytes: data.byteLength,
            share: !document.getElementById('clipshare').hidden};
  }, canvas);
}

// The canvas's picture as base64 RGBA.
function canvasPicture(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen'), px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < px.length; i += 0x8000) s += String.fromCharCode.apply(null, px.subarray(i, i + 0x8000));
    return btoa(s);
  });
}

// A touch drag on the picture from device pixel (x0, y0) to (x1, y1).
async function touchDrag(page, x0, y0, x1, y1) {
  const r = await page.$eval('#screen', (c) => { const q = c.getBoundingClientRect(); return [q.left, q.top, q.width / 240, q.height / 320]; });
  const at = (x, y) => [r[0] + (x + 0.5) * r[2], r[1] + (y + 0.5) * r[3]];
  await page.touchscreen.touchStart(...at(x0, y0));
  await sleep(80);
  await page.touchscreen.touchMove(...at((x0 + x1) / 2, (y0 + y1) / 2));
  await sleep(80);
  await page.touchscreen.touchMove(...at(x1, y1));
  await sleep(80);
  await page.touchscreen.touchEnd();
  await sleep(120);
}

async function tapClip(page) {
  const r = await page.$eval('#clip', (e) => { const q = e.getBoundingClientRect(); return [q.left + q.width / 2, q.top + q.height / 2, q.width, q.height]; });
  await page.touchscreen.tap(r[0], r[1]);
  return r;
}

async function pageControl(browser, server) {
  const page = await openPage(browser, server.url, {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  // Boxes drawn in a paused world: the last frame stays what the canvas shows.
  await page.keyboard.press('Space');
  await sleep(200);
  for (const [x0, y0, x1, y1] of [[30, 40, 80, 80], [100, 30, 160, 70], [170, 90, 210, 150], [60, 120, 120, 160]])
    await touchDrag(page, x0, y0, x1, y1);
  const size = await tapClip(page);
  check(size[2] >= 36 && size[3] >= 36, 'the clip control is ' + size[2] + ' x ' + size[3] + ' CSS pixels');
  await sleep(1300);
  const during = await page.$eval('#clip', (e) => [e.textContent, e.classList.contains('recording')]);
  check(/^Stop clip 0:0[12]$/.test(during[0]) && during[1], 'the control while recording: ' + during);
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'clip-recording.png')});
  // The picture as the clip ends (the notice of the saved clip comes after it).
  const shown = await canvasPicture(page);
  await tapClip(page);
  const saved = await savedLine(page, 0);
  await page.waitForFunction(() => !document.getElementById('clipdownload').disabled, {timeout: 30000});
  const after = await page.$eval('#clip', (e) => [e.textContent, e.classList.contains('recording')]);
  check(after[0] === 'Record clip' && !after[1], 'the control after recording: ' + after);
  const got = await readOffered(page, shown);
  check(got.w === 240 && got.h === 320, 'the clip as an <img>: ' + got.w + ' x ' + got.h);
  check(saved.frames > 30 && got.frames === saved.frames, 'Chromium decodes ' + got.frames + ' frames of ' + saved.frames);
  check(got.differ === 0, 'the clip\'s last frame differs from the canvas in ' + got.differ + ' pixels');
  check(/^TiltSandbox-\d{8}-\d{6}\.gif$/.test(got.name), 'the download is named ' + got.name);
  // The download control hands the browser the clip under its name.
  const dl = await page.evaluate(() => new Promise((resolve) => {
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      HTMLAnchorElement.prototype.click = click;
      resolve([this.download, this.href]);
    };
    document.getElementById('clipdownload').click();
  }));
  check(dl[0] === got.name && dl[1] === (await page.evaluate(() => window.tiltClip.url)), 'Download clip gives ' + dl);
  check(!got.share, 'a share button without navigator.share');
  check(await page.evaluate((p) => window.tilt.read(p) === null, saved.path), 'the page let go of ' + saved.path);
  figures.page_clip_bytes = got.bytes;
  figures.page_clip_frames = got.frames;
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'clip-offered.png')});

  // F9 in the page is the same control (the keys reach the program once the button has no focus),
  // here with the boxes falling: the frame rate while recording is the clip's frames over its
  // length (its delays follow the page's clock; a figure, this machine is shared).
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Space');
  await page.keyboard.press('F9');
  await sleep(3000);
  check((await page.$eval('#clip', (e) => e.textContent)).startsWith('Stop clip'), 'F9 starts recording in the page');
  await page.keyboard.press('F9');
  const second = await savedLine(page, 1);
  await page.waitForFunction((n) => window.tiltClip.name !== n, {timeout: 30000}, got.name);
  const got2 = await readOffered(page, await canvasPicture(page));
  figures.fps_recording = got2.frames / (got2.hundredths / 100);
  check(second.frames > 10 && got2.frames === second.frames && got2.w === 240, 'F9\'s clip: ' + got2.frames + ' frames of ' + second.frames);
  await page.close();
}

(async () => {
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  try {
    await pageControl(browser, server);
  } catch (e) {
    failures.push('error: ' + (e.stack || e));
  } finally {
    await browser.close();
    server.server.close();
  }
  console.log(JSON.stringify(figures));
  if (failures.length) {
    console.log('FAIL:\n' + failures.join('\n'));
    process.exit(1);
  }
  console.log('clip tests: ok');
})();
