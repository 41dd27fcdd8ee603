#!/usr/bin/env node
// The page's layout in headless Chromium at the sizes of phones, tablets and desktop windows:
// every message and the hint shown whole at every size in both orientations, the picture as large
// as the stage allows in whole device pixels, no layout shift while the page loads on a slow
// connection, no accessibility violation (axe-core) in the page's states, and nothing but the page in
// the folder a user deploys.
// Usage: layout_tests.js [SHOTS_FOLDER]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const b = require('./browser.js');

const SHOTS = process.argv[2] ? path.resolve(process.argv[2]) : null;
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-layout-tests-'));
const failures = [];
const figures = {};

function check(cond, what) {
  if (!cond) failures.push(what);
  return cond;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page on its own storage, started, at the given viewport.
const openPage = (browser, url, viewport) => b.openPage(browser, url, {viewport, errors: failures});

// Touch devices (the page keeps its up on the device: turned in landscape) and desktop windows
// (a low one on its side puts hint and message beside the picture), from 320 x 480 to 1920 x 1080,
// each upright and on its side.
const phone = (w, h, dpr) => ({width: w, height: h, deviceScaleFactor: dpr, isMobile: true, hasTouch: true});
const SIZES = [
  ['touch', [[320, 480, 2], [360, 640, 3], [390, 844, 3], [412, 915, 2.625], [768, 1024, 2], [820, 1180, 2]]],
  ['mouse', [[800, 480, 1], [1024, 768, 1], [1280, 720, 1], [1366, 768, 1], [1440, 900, 2], [1920, 1080, 1]]],
];
function* viewports() {
  for (const [kind, list] of SIZES) {
    for (const [w, h, dpr] of list) {
      for (const [vw, vh] of [[w, h], [h, w]]) {
        const v = kind === 'touch' ? Object.assign(phone(vw, vh, dpr), {isLandscape: vw > vh})
                                   : {width: vw, height: vh, deviceScaleFactor: dpr};
        yield [kind + ' ' + vw + ' x ' + vh, v];
      }
    }
  }
}

// The messages said with a text written out in the page's scripts: say('...') and the like.
function literalMessages() {
  const out = new Set();
  for (const f of ['tilt.js', 'share.js', 'clip.js', 'offline.js']) {
    const src = fs.readFileSync(path.join(__dirname, '..', 'site', f), 'utf8');  // the readable source: the site's is minified
    for (const m of src.matchAll(/\b(?:say|sayWhenFree|tellNoMotion)\('((?:[^'\\]|\\.)+)'\s*[,)]/g)) out.add(m[1].replace(/\\'/g, "'"));
  }
  return [...out];
}

// Every message the page says (its own list, and each written out in its scripts), and a long
// one of names the page cannot know (an upload's file name): shown one by one at every size, each
// must be whole (its box as tall as its text, inside the window, on neither the picture nor the
// controls); those of the page's list but the rare ones leave the picture where it was, and once
// the line is empty again the picture is back in its place. The hint too.
async function noCut(browser, server) {
  const literal = literalMessages();
  const page = await openPage(browser, server.url, phone(360, 640, 3));
  const listed = await page.evaluate(() => (window.tilt.messages || []).map((m) => m.slice()));
  const listedTexts = new Set(listed.map((m) => m[0]));
  for (const text of literal)
    check(listedTexts.has(text), 'the page\'s list of messages (which sets the message line\'s height) lacks "' + text + '"');
  const table = listed.length ? listed : literal.map((t) => [t, 'warn', /^Tilt is off/.test(t) ? 'Allow tilt' : null]);
  const long = ['"' + 'a scene with a name much longer than the others have, '.repeat(3) + '.wld" could not be read: ' +
                'NotReadableError', 'error', null, 'long'];
  let cases = 0;
  for (const [name, viewport] of viewports()) {
    await page.setViewport(viewport);
    await b.untilRunning(page);
    await sleep(150);
    const got = await page.evaluate((messages) => {
      const $ = (id) => document.getElementById(id);
      const rect = (e) => { const q = e.getBoundingClientRect(); return [q.left, q.top, q.right, q.bottom].map((v) => Math.round(v * 10) / 10); };
      const vw = window.innerWidth, vh = window.innerHeight;
      const inside = (r) => r[0] >= -0.5 && r[1] >= -0.5 && r[2] <= vw + 0.5 && r[3] <= vh + 0.5;
      const apart = (a, c) => a[2] <= c[0] + 0.5 || c[2] <= a[0] + 0.5 || a[3] <= c[1] + 0.5 || c[3] <= a[1] + 0.5;
      // Whole: no line of the text outside its box (scroll sizes are those of the content).
      const whole = (e) => e.scrollHeight <= e.clientHeight + 1 && e.scrollWidth <= e.clientWidth + 1;
      const bad = [];
      const m = $('message'), hint = $('hint');
      window.tilt.say('', '');
      const picture = rect($('screen'));
      const hr = rect(hint);
      if (!whole(hint) || !inside(hr) || !apart(hr, picture))
        bad.push('the hint is cut or out of place: ' + JSON.stringify({box: hr, picture, scroll: [hint.scrollWidth, hint.scrollHeight],
                                                                     client: [hint.clientWidth, hint.clientHeight]}));
      for (const [text, kind, label, rare] of messages) {
        window.tilt.say(text, kind, label ? {action: {id: 'testaction', label, run: () => {}}} : {lasting: true});
        const mr = rect(m), now = rect($('screen')), bar = rect($('bar'));
        const what = [];
        if (!whole(m)) what.push('cut: text ' + m.scrollHeight + ' px in a ' + m.clientHeight + ' px box');
        if (!inside(mr)) what.push('outside the window: ' + mr);
        if (!apart(mr, now)) what.push('on the picture ' + now + ': ' + mr);
        if (!apart(mr, bar)) what.push('on the controls ' + bar + ': ' + mr);
        if (!rare && JSON.stringify(now) !== JSON.stringify(picture)) what.push('the picture moved: ' + picture + ' -> ' + now);
        if (label && !m.querySelector('#testaction')) what.push('no ' + label + ' button');
        if (what.length) bad.push('"' + text.substring(0, 48) + '...": ' + what.join('; '));
      }
      window.tilt.say('', '');
      const back = rect($('screen'));
      if (JSON.stringify(back) !== JSON.stringify(picture)) bad.push('after the messages the picture is at ' + back + ', not ' + picture);
      return bad;
    }, table.concat([long]));
    cases += table.length + 1;
    for (const w of got) check(false, name + ': ' + w);
  }
  figures.no_cut_cases = cases;
  await page.close();
}

// The picture as large as the stage allows: a whole number of device pixels for each pixel where
// that fills at least 90 % of the largest size, else the largest in whole device pixels (3 x 4
// steps, the shape exact); the picture's buttons (24 of its pixels) at least 32 CSS px where the
// stage has room for that.
async function pictureSize(browser, server) {
  const page = await openPage(browser, server.url, phone(360, 640, 3));
  const table = [['phone 360 x 640', phone(360, 640, 3)], ['phone 390 x 844', phone(390, 844, 3)],
                 ['phone 390 x 844 on its side', Object.assign(phone(844, 390, 3), {isLandscape: true})],
                 ['tablet 820 x 1180', phone(820, 1180, 2)], ['desktop 1280 x 720', {width: 1280, height: 720}],
                 ['desktop 1000 x 900', {width: 1000, height: 900}], ['small window on its side', {width: 844, height: 390}]];
  for (const [name, viewport] of table) {
    await page.setViewport(viewport);
    await b.untilRunning(page);
    await sleep(150);
    const g = await page.evaluate(() => {
      const c = document.getElementById('screen'), s = document.getElementById('stage');
      return {w: parseFloat(c.style.width) || c.offsetWidth, h: parseFloat(c.style.height) || c.offsetHeight,
              sw: s.clientWidth, sh: s.clientHeight, dpr: window.devicePixelRatio};
    });
    const dev = [g.w * g.dpr, g.h * g.dpr], most = Math.min(g.sw * g.dpr / 240, g.sh * g.dpr / 320);
    const k = dev[0] / 240, step = dev[0] / 3;
    const ok = Math.abs(step - Math.round(step)) < 0.01 && Math.abs(dev[1] - 4 * Math.round(step)) < 0.01 &&
               g.w <= g.sw + 1e-6 && g.h <= g.sh + 1e-6 &&
               (Math.abs(k - Math.round(k)) < 1e-4 ? k >= 0.9 * most : Math.floor(Math.min(g.sw * g.dpr / 3, g.sh * g.dpr / 4)) === Math.round(step));
    check(ok, name + ': the picture is ' + g.w + ' x ' + g.h + ' CSS px (' + k.toFixed(3) + ' device px a pixel) in a ' + g.sw +
          ' x ' + g.sh + ' stage, where ' + most.toFixed(3) + ' fits');
    const button = 24 * g.h / 320;
    if (g.sh >= 320 * 32 / 24 && g.sw >= 240 * 32 / 24)
      check(button >= 32 - 1e-6, name + ': the picture\'s buttons are ' + button.toFixed(1) + ' CSS px with room for 32');
    if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'size-' + name.replace(/\W+/g, '-') + '.png')});
  }
  await page.close();
}

// Loaded cold on a slow connection (Lighthouse's slow 4G: 150 ms, 1.6 Mbit/s, its processor 4
// times slower), nothing moves: the layout shifts the browser counts add up to 0. The time to the
// first picture that takes a drag is a figure.
async function noShift(browser, server) {
  for (const [name, viewport] of [['phone 390 x 844', phone(390, 844, 3)], ['phone 360 x 640', phone(360, 640, 3)],
                                  ['desktop 1280 x 720', {width: 1280, height: 720}]]) {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await page.setViewport(viewport);
    await page.evaluateOnNewDocument(() => {
      window.__shifts = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          window.__shifts.push({value: e.value, sources: (e.sources || []).map((s) => (s.node && (s.node.id || s.node.nodeName)) + ' ' +
            JSON.stringify(s.previousRect) + ' -> ' + JSON.stringify(s.currentRect))});
        }
      }).observe({type: 'layout-shift', buffered: true});
    });
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', {cacheDisabled: true});
    await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 150, downloadThroughput: 1.6e6 / 8,
                                                        uploadThroughput: 0.75e6 / 8});
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
    await page.goto(server.url, {waitUntil: 'load', timeout: 120000});
    await b.untilRunning(page, 120000);
    await sleep(1500);
    const got = await page.evaluate(() => ({shifts: window.__shifts, first: window.tilt.state.firstFrameMs}));
    const cls = got.shifts.reduce((a, s) => a + s.value, 0);
    check(cls === 0, name + ': the layout moves while the page loads, CLS ' + cls.toFixed(4) + ': ' + JSON.stringify(got.shifts));
    figures['first_picture_ms ' + name] = got.first;
    figures['cls ' + name] = cls;
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 1});
    await page.close();
    await ctx.close();
  }
}

// axe-core run in the page: the violations of every rule it has (WCAG A to AAA and its best
// practices), each with the elements it names.
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js', {paths: [b.BUILD]}), 'utf8');
async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => (await window.axe.run(document, {resultTypes: ['violations']})).violations
    .map((v) => v.id + ' (' + v.nodes.map((n) => n.target.join(' ')).join(', ') + ')'));
}

// A picture pixel's point on the page, where the page may be turned against the browser's rotation.
const turnedPoint = (page, x, y) => page.evaluate((px, py) => {
  const c = document.getElementById('screen'), r = c.getBoundingClientRect(), t = -(Module.screenTurn || 0) * Math.PI / 180;
  const dx = (px + 0.5) * c.offsetWidth / 240 - c.offsetWidth / 2, dy = (py + 0.5) * c.offsetHeight / 320 - c.offsetHeight / 2;
  return [r.left + r.width / 2 + dx * Math.cos(t) - dy * Math.sin(t), r.top + r.height / 2 + dx * Math.sin(t) + dy * Math.cos(t)];
}, x, y);

// No accessibility violation in the page's states: started, its share dialog open, ended, on a
// phone (upright and turned) and a desktop.
async function accessibility(browser, server) {
  for (const [name, viewport] of [['phone', phone(390, 844, 3)], ['phone on its side', Object.assign(phone(844, 390, 3), {isLandscape: true})],
                                  ['desktop', {width: 1280, height: 720}]]) {
    const page = await openPage(browser, server.url, viewport);
    const states = [['started', async () => {}],
                    ['the share dialog open', async () => {
                      await page.click('#share');
                      await page.waitForFunction(() => document.getElementById('sharebox') && document.getElementById('sharebox').open,
                                                 {timeout: 10000, polling: 100});
                    }],
                    ['ended', async () => {
                      await page.keyboard.press('Escape');
                      await page.mouse.move(...await turnedPoint(page, 227, 13));
                      await page.mouse.down();
                      await sleep(100);
                      await page.mouse.up();
                      await page.waitForFunction(() => !window.tilt.state.running, {timeout: 10000});
                    }]];
    for (const [state, reach] of states) {
      await reach();
      await sleep(200);
      const v = await violations(page);
      check(v.length === 0, name + ', ' + state + ': axe finds ' + v.join('; '));
      figures['axe ' + name + ' ' + state] = v.length;
    }
    await page.close();
  }
}

// The folder a user deploys holds the page and nothing of the benchmarks.
async function deployedFolder() {
  const all = [];
  (function walk(dir, rel) {
    for (const e of fs.readdirSync(dir, {withFileTypes: true})) {
      if (e.isDirectory()) walk(path.join(dir, e.name), rel + e.name + '/');
      else all.push(rel + e.name);
    }
  })(b.SITE, '');
  const bench = all.filter((f) => /(^|\/)bench\/|stress_timing/.test(f));
  check(bench.length === 0, 'the deployed folder holds benchmark files: ' + bench.join(', '));
}

async function main() {
  if (SHOTS) fs.mkdirSync(SHOTS, {recursive: true});
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  const tests = [['no message or hint cut', () => noCut(browser, server)], ['picture size', () => pictureSize(browser, server)],
                 ['no layout shift', () => noShift(browser, server)], ['accessibility', () => accessibility(browser, server)],
                 ['the deployed folder', () => deployedFolder()]];
  await b.runTests(tests, failures, {browser, server, work: WORK});
  console.log('layout figures: ' + Object.entries(figures).map(([k, v]) => k + ' ' + (typeof v === 'number' ? +v.toFixed(4) : v)).join(', '));
  if (failures.length) {
    console.log(failures.join('\n'));
    process.exitCode = 1;
  }
}

main();
