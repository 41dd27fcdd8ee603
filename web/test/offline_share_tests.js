#!/usr/bin/env node
// The page as an installed, offline and shared app, in headless Chromium: the manifest and icons
// (no installability errors), the service worker (a reload with the server gone still plays; a new
// build takes over on the next load, never mixed with the old, every cached file checked against
// its hash), share links (a world with objects and joints opened in a fresh profile is the native
// load of that scene; damaged and oversized links are refused, the world unchanged; a full world),
// and the figures of a first and a cached visit on a throttled "Fast 4G" connection.
// Usage: offline_share_tests.js NATIVE_TILTSANDBOX [SHOTS_FOLDER]
'use strict';
const {spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const b = require('./browser.js');

const NATIVE = path.resolve(process.argv[2] || '');
const SHOTS = process.argv[3] ? path.resolve(process.argv[3]) : null;
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-offline-share-'));
const ROOT = path.join(__dirname, '..', '..');
const failures = [];
const figures = {};

function check(cond, what) {
  if (!cond) failures.push(what);
  return cond;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (buf) => require('crypto').createHash('sha256').update(buf).digest('hex');

function native(args) {
  const r = spawnSync(NATIVE, args, {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('native run failed: ' + args.join(' ') + '\n' + r.stderr);
}

// A fixture script of web/test/scripts with its placeholders filled and extra lines after it.
function script(name, vars, extra) {
  let text = fs.readFileSync(path.join(__dirname, 'scripts', name), 'utf8');
  for (const [k, v] of Object.entries(vars)) text = text.split('@' + k + '@').join(v);
  const p = path.join(WORK, name.replace('.txt', '') + '-' + fs.readdirSync(WORK).length + '.txt');
  fs.writeFileSync(p, text + (extra || ''));
  return p;
}

// The native program's dump of a scene file loaded with Load State (paused, as the pages load
// theirs in these tests).
function nativeLoad(wld) {
  const dir = fs.mkdtempSync(path.join(WORK, 'native-'));
  fs.writeFileSync(path.join(dir, 'Scene000.wld'), wld);
  native(['--headless', '--script', script('load_first.txt', {OUT: dir, WAIT: 2}), '--dir', dir]);
  return JSON.parse(fs.readFileSync(path.join(dir, 'loaded.json')));
}

// ---- share links as the page writes them: #scene= base64url(CRC-32 big-endian + deflate-raw) -----

function crc32(buf) {
  let c = 0xFFFFFFFF;
  for (const byte of buf) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function payloadOf(scene) {
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(scene));
  return Buffer.concat([crc, zlib.deflateRawSync(scene)]).toString('base64url');
}

function sceneOfLink(link) {
  const payload = Buffer.from(link.substring(link.indexOf('#scene=') + 7), 'base64url');
  const scene = zlib.inflateRawSync(payload.subarray(4));
  return crc32(scene) === payload.readUInt32BE(0) ? scene : null;
}

// The objects and joints of a scene file (what follows the thumbnail and gravity).
const recordsOf = (wld) => wld.subarray(2 + 3600 + 2);

// A full world: the heavy benchmark scene (193 objects, 93 joints) with 7 more objects and 7 more
// joints, each new object pinned at its centre to the one before it.
function fullScene() {
  const heavy = fs.readFileSync(path.join(ROOT, 'bench', 'fixtures', 'heavy-scene.wld'));
  const head = 2 + 3600 + 2, n = heavy.readUInt16LE(head), m = heavy.readUInt16LE(head + 2 + 36 * n);
  const objects = heavy.subarray(head + 2, head + 2 + 36 * n), joints = heavy.subarray(head + 4 + 36 * n);
  const extra = [], pins = [];
  for (let k = 0; k < 200 - n; k++) {
    const r = Buffer.alloc(36);
    r[0] = k % 2;  // box, circle
    r[1] = 1;      // dynamic
    const x = 30 + 28 * k, y = 40;
    r.writeFloatLE(x, 4), r.writeFloatLE(y, 8), r.writeFloatLE(8, 12), r.writeFloatLE(8, 16);
    extra.push(r);
    const j = Buffer.alloc(24);
    j[0] = 0;
    j.writeInt16LE(n + k, 2);
    j.writeInt16LE(k ? n + k - 1 : 1, 4);
    j.writeFloatLE(x / 20, 8), j.writeFloatLE(y / 20, 12);
    pins.push(j);
  }
  const count = (v) => { const c = Buffer.alloc(2); c.writeUInt16LE(v); return c; };
  return Buffer.concat([heavy.subarray(0, head), count(200), objects, ...extra, count(m + pins.length), joints, ...pins]);
}

// ---- pages --------------------------------------------------------------------------------------

// A page of the site as a visitor opens it (the program starts by itself), once it shows a picture.
const openPage = (where, url, viewport) => b.openPage(where, url, {viewport, shared: true, front: true, errors: failures});

async function message(page) {
  return page.$eval('#message', (m) => ({text: m.textContent, kind: m.className}));
}

// Waits until the page's message passes test (a function of its text); returns the message.
async function untilMessage(page, test, what) {
  for (let i = 0; i < 150; i++) {
    const m = await message(page);
    if (test(m.text)) return m;
    await sleep(100);
  }
  throw new Error('no message ' + what + ': ' + JSON.stringify(await message(page)));
}

// Sets the address's fragment and waits for the page's message about it (other messages, such as
// the storage warning after a first scene is kept, may come between).
async function openFragment(page, fragment) {
  await page.evaluate(() => window.tilt.say('', ''));
  await page.evaluate((f) => { location.hash = f; }, fragment);
  return untilMessage(page, (t) => /share link|shared world/.test(t), 'after the link');
}

const scenes = (page) => page.evaluate(() => (window.tilt.list('/scenes') || []).filter((n) => /^Scene/.test(n)).sort());

async function pause(page) {
  if (!(await b.dumpOf(page)).running) return;
  await page.keyboard.press('Space');
  await sleep(300);
  check((await b.dumpOf(page)).running === 0, 'Space pauses the world');
}

// Presses Share and returns the link the page gives.
async function shareLink(page) {
  await page.evaluate(() => { window.tilt.state.lastShareLink = null; });
  await page.click('#share');
  await page.waitForFunction(() => window.tilt.state.lastShareLink && document.getElementById('sharebox') &&
                             document.getElementById('sharebox').open, {timeout: 10000, polling: 100});
  return page.evaluate(async () => ({link: document.getElementById('sharelink').value,
                                     title: document.getElementById('sharetitle').textContent,
                                     clipboard: await navigator.clipboard.readText().catch(() => null)}));
}

// ---- the tests ----------------------------------------------------------------------------------

// The manifest as Chromium reads it: no installability errors; its icons and screenshots decode at
// their sizes; the favicon and the apple-touch-icon are there; the theme colour is the page's.
async function installable(browser, server) {
  const page = await openPage(browser, server.url, {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
  await page.waitForFunction(() => navigator.serviceWorker.ready.then((r) => r.active !== null), {timeout: 15000, polling: 200});
  const cdp = await page.createCDPSession();
  const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0, 'installability errors: ' + JSON.stringify(installabilityErrors));
  const manifest = await page.evaluate(async () => {
    const m = await (await fetch('manifest.webmanifest')).json();
    for (const icon of m.icons) {
      const bmp = await createImageBitmap(await (await fetch(icon.src)).blob());
      icon.decoded = bmp.width + 'x' + bmp.height;
    }
    for (const shot of m.screenshots || []) {
      const bmp = await createImageBitmap(await (await fetch(shot.src)).blob());
      shot.decoded = bmp.width + 'x' + bmp.height;
    }
    // What Safari takes from the page itself: its icon, and the metas of a page started from the home screen.
    const touch = document.querySelector('link[rel="apple-touch-icon"]');
    const touchIcon = touch && await createImageBitmap(await (await fetch(touch.href)).blob());
    m.appleTouchIcon = touchIcon ? touchIcon.width + 'x' + touchIcon.height : null;
    const meta = (n) => { const e = document.querySelector('meta[name="' + n + '"]'); return e && e.content; };
    m.metas = {theme: meta('theme-color'), scheme: meta('color-scheme'), capable: meta('apple-mobile-web-app-capable'),
               title: meta('apple-mobile-web-app-title'), page: getComputedStyle(document.body).backgroundColor};
    const fav = await fetch('/favicon.ico');
    m.favicon = fav.status + ' ' + fav.headers.get('content-type');
    return m;
  });
  check(manifest.name === 'Tilt Sandbox' && manifest.short_name && /^(standalone|fullscreen)$/.test(manifest.display) &&
        manifest.orientation.startsWith('portrait') && manifest.theme_color && manifest.background_color,
        'the manifest: ' + JSON.stringify(manifest));
  for (const icon of manifest.icons) check(icon.decoded === icon.sizes, icon.src + ' decodes as ' + icon.decoded + ', not ' + icon.sizes);
  check(manifest.icons.some((i) => i.purpose === 'maskable') && ['192x192', '512x512'].every((s) => manifest.icons.some((i) => i.sizes === s)),
        'icons at 192 and 512 px and a maskable one: ' + JSON.stringify(manifest.icons));
  check(manifest.favicon === '200 image/x-icon', '/favicon.ico: ' + manifest.favicon);
  const shots = manifest.screenshots || [];
  for (const shot of shots) check(shot.decoded === shot.sizes, shot.src + ' decodes as ' + shot.decoded + ', not ' + shot.sizes);
  check(shots.some((s) => s.form_factor === 'wide') && shots.some((s) => s.form_factor !== 'wide') && shots.every((s) => s.label),
        'screenshots for the install screen, a wide one and a narrow one, each with its label: ' + JSON.stringify(shots));
  check(manifest.appleTouchIcon === '180x180', 'the apple-touch-icon decodes as ' + manifest.appleTouchIcon + ', not 180x180');
  const rgb = (hex) => 'rgb(' + [1, 3, 5].map((i) => parseInt(hex.substring(i, i + 2), 16)).join(', ') + ')';
  const m = manifest.metas;
  check(m.theme === manifest.theme_color && rgb(m.theme) === m.page && m.scheme === 'dark' && m.capable === 'yes' && m.title,
        'theme colour of the dark page, its colour scheme and the home-screen metas: ' + JSON.stringify(m));
  if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'installed-portrait.png')});
  await page.close();
}

// A build of the site in folder dir: its name and file hashes, as its sw.js says.
function buildOf(dir) {
  const sw = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
  const files = new Function('return ' + sw.substring(sw.indexOf('const FILES = ') + 14, sw.indexOf(';  // path under')))();
  return {name: 'tilt-' + /const BUILD = '([0-9a-f]+)'/.exec(sw)[1], files};
}

// A copy of the site with a marker in the page, its style (inside the page) and its script, made
// a build of its own by the build's own step; marker null copies the site as it is.
function siteCopy(name, marker) {
  const dir = path.join(WORK, name);
  fs.cpSync(b.SITE, dir, {recursive: true});
  if (marker) {
    fs.appendFileSync(path.join(dir, 'index.html'), '<!-- build ' + marker + ' -->\n');
    const page = path.join(dir, 'index.html');  // the page's style is in it
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('</style>', ':root { --build: "' + marker + '"; }\n</style>'));
    fs.appendFileSync(path.join(dir, 'tilt.js'), 'window.buildMarker = "' + marker + '";\n');
    const r = spawnSync('cmake', ['-DSITE=' + dir, '-DTEMPLATE=' + path.join(ROOT, 'web', 'site', 'sw.js.in'), '-P',
                                  path.join(ROOT, 'web', 'site_files.cmake')], {encoding: 'utf8'});
    if (r.status !== 0) throw new Error('site_files.cmake: ' + r.stderr);
  }
  return dir;
}

// Which build's marker each of the page's three marked parts carries ('' for the unmarked build).
function markers(page) {
  return page.evaluate(() => {
    const walk = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
    let html = '';
    for (let n = walk.nextNode(); n; n = walk.nextNode()) html = (/^ build (\w+) $/.exec(n.textContent) || [, html])[1];
    const css = getComputedStyle(document.documentElement).getPropertyValue('--build').trim().replace(/"/g, '');
    return [html, css, window.buildMarker || ''];
  });
}

// Every cache of the page's origin: each file's SHA-256 by cache name; installing: whether a
// worker's install ran at any moment of the reading (its "-incoming" cache may be there then).
function cachedFiles(page) {
  return page.evaluate(async () => {
    const reg = await navigator.serviceWorker.getRegistration();
    let installing = !!(reg && reg.installing);
    const found = () => { installing = true; };
    if (reg) reg.addEventListener('updatefound', found);
    const out = {};
    for (const name of await caches.keys()) {
      if (name === 'tilt-pins') continue;
      const cache = await caches.open(name);
      out[name] = {};
      for (const req of await cache.keys()) {
        const body = await (await cache.match(req)).arrayBuffer();
        const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', body)), (x) => x.toString(16).padStart(2, '0')).join('');
        out[name][new URL(req.url).pathname.substring(1)] = hash;
      }
    }
    if (reg) {
      reg.removeEventListener('updatefound', found);
      installing = installing || !!reg.installing;
    }
    return {caches: out, installing};
  });
}

// Every cached file is the file of the build its cache is named after, and every build cached is
// whole. A build's "-incoming" cache, which its install fills, may be there only while an install
// runs (a new worker may be tried again after one that failed), and holds only that build's files.
function checkCaches({caches: cached, installing}, builds, when) {
  for (const [name, files] of Object.entries(cached)) {
    const incoming = builds.find((x) => x.name + '-incoming' === name);
    if (incoming && check(installing, when + ': ' + name + ' is there with no install running')) {
      for (const [f, hash] of Object.entries(files))
        check(incoming.files[f] === hash, when + ': ' + name + '/' + f + ' is not that build\'s file');
      continue;
    }
    const build = builds.find((x) => x.name === name);
    if (!check(build, when + ': a cache of no known build: ' + name)) continue;
    check(JSON.stringify(Object.keys(files).sort()) === JSON.stringify(Object.keys(build.files).sort()),
          when + ': ' + name + ' holds ' + Object.keys(files).length + ' files, not the build\'s ' + Object.keys(build.files).length);
    for (const [f, hash] of Object.entries(files))
      check(build.files[f] === hash, when + ': ' + name + '/' + f + ' is not that build\'s file');
  }
}

// Until the worker of build name (a cache name) is installed and active.
const untilCached = (page, name) => page.waitForFunction(async (n) => {
  const r = await navigator.serviceWorker.getRegistration();
  return (await caches.has(n)) && r && r.active && r.active.state === 'activated' && !r.installing && !r.waiting;
}, {timeout: 30000, polling: 200}, name);

// Load, stop the server, reload: the page plays. Then a new build: a server half way through the
// change (the new worker, the old files) changes nothing; once it is whole, the next load still
// shows the old build while the new one is cached, and the load after shows the new one, each
// page with the files of one build only.
async function offline() {
  const siteA = siteCopy('site-A', null), siteB = siteCopy('site-B', 'B');
  const A = buildOf(siteA), B = buildOf(siteB);
  const mixed = path.join(WORK, 'site-mixed');
  fs.cpSync(siteA, mixed, {recursive: true});
  fs.copyFileSync(path.join(siteB, 'sw.js'), path.join(mixed, 'sw.js'));
  fs.rmSync(path.join(mixed, 'sw.js.gz'));

  let server = await b.serve(siteA);
  const port = server.server.address().port;
  const browser = await b.launch();
  try {
    const page = await openPage(browser, server.url, {width: 1000, height: 900});
    await untilCached(page, A.name);
    await server.stop();
    await page.reload({waitUntil: 'load'});
    await b.untilRunning(page);
    const before = await b.dumpOf(page);
    await b.mouseThrough(page, [[60, 100], [80, 120], [100, 140]]);
    await sleep(300);
    const drawn = await b.dumpOf(page);
    check(drawn.nboxes === before.nboxes + 1, 'offline, after a reload with the server gone, a box is drawn: ' +
          before.nboxes + ' -> ' + drawn.nboxes);
    if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'offline-reload.png')});

    server = await b.serve(mixed, port);
    // What this load asks of the server, from its navigation on. Each check for a new build
    // fetches sw.js from the server, and as it differs, an install follows. A check the
    // browser began before this reload is not this load's. The page's index.html itself may come
    // from the server once with no check at all: when the worker has to be started for the
    // navigation (it stops after 30 s idle, or starts slowly under load) the browser sends the
    // navigation to the network beside it.
    const mark = server.stats.files.length;
    const sinceReload = () => server.stats.files.slice(mark);
    await page.reload({waitUntil: 'load'});
    await b.untilRunning(page);
    // The browser checks after the navigation; the new worker's install then fetches the files
    // (sorted by name) until it meets the first old one, the page's index.html.
    const installMet = () => { const f = sinceReload(), at = f.indexOf('/sw.js'); return at >= 0 && f.indexOf('/index.html', at) > at; };
    for (let i = 0; i < 300 && !installMet(); i++) await sleep(100);
    await page.waitForFunction(() => navigator.serviceWorker.getRegistration().then((r) => !r.installing), {timeout: 15000, polling: 200});
    // The new build is tried once on that load (the browser's check after the navigation): a
    // second check, such as one the page queued behind the browser's, would fetch its files anew.
    await sleep(3000);
    await page.waitForFunction(() => navigator.serviceWorker.getRegistration().then((r) => !r.installing), {timeout: 15000, polling: 200});
    const checks = sinceReload().filter((f) => f === '/sw.js').length;
    check(installMet() && checks === 1, 'a new build whose files do not match is tried once on a load: ' + checks +
          ' checks; fetched since the reload: ' + sinceReload().join(' '));
    check((await markers(page)).join() === ',,', 'a page while the server is half way: ' + await markers(page));
    const half = await page.evaluate(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      return {waiting: !!r.waiting, installing: !!r.installing, keys: await caches.keys()};
    });
    check(server.stats.files.includes('/index.html') && !half.waiting && !half.keys.includes(B.name), 'a build whose files do not match is not taken: ' + JSON.stringify(half));
    checkCaches(await cachedFiles(page), [A, B], 'half way');
    await server.stop();

    server = await b.serve(siteB, port);
    await page.reload({waitUntil: 'load'});
    await b.untilRunning(page);
    check((await markers(page)).join() === ',,', 'the first load after the new build still shows the old one: ' + await markers(page));
    await untilCached(page, B.name);
    // The page that came from the old build still gets the old build's files.
    const late = await page.evaluate(() => fetch('tilt.js').then((r) => r.text()));
    check(!/buildMarker/.test(late), 'a page of the old build is answered with the old build\'s files after the new one took over');
    await page.reload({waitUntil: 'load'});
    await b.untilRunning(page);
    check((await markers(page)).join() === 'B,B,B', 'the next load shows the new build in all its files: ' + await markers(page));
    checkCaches(await cachedFiles(page), [A, B], 'after the change');
    await server.stop();
    await page.reload({waitUntil: 'load'});
    await b.untilRunning(page);
    check((await markers(page)).join() === 'B,B,B', 'offline again, the new build: ' + await markers(page));
    await page.close();
  } finally {
    await browser.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
  }
}

// A world with objects and joints shared from one browser and opened in a fresh one: the same
// objects and joints as the native program's load of that scene; the link's scene is kept as the
// first scene number after the example scenes a first visit starts with; damaged, oversized and
// foreign links are refused with a message, the world unchanged; a full world's links work.
async function shareLinks(server) {
  // A first visit's storage holds the example scenes (Scene000.wld on, from the native build's
  // examples/): the kept link is the next number, the folder those and it.
  const nExamples = fs.readdirSync(path.join(path.dirname(NATIVE), 'examples')).filter((n) => /^\d\d-.*\.wld$/.test(n)).length;
  const sceneName = (k) => 'Scene' + String(k).padStart(3, '0') + '.wld';
  const KEPT = sceneName(nExamples);
  const keptRe = new RegExp(KEPT.replace('.', '\\.'));
  const FOLDER = JSON.stringify([...Array(nExamples + 1).keys()].map(sceneName));
  const nat = path.join(WORK, 'native-save');
  fs.mkdirSync(nat, {recursive: true});
  native(['--headless', '--script', script('build_and_save.txt', {OUT: nat}), '--dir', nat]);
  const nativeWld = fs.readFileSync(path.join(nat, 'Scene000.wld'));

  // The sharer: the fixture world built by its script in the page, which then waits.
  let sharer = await b.launch();
  let link = null;
  try {
    const ctx = sharer.defaultBrowserContext();
    await ctx.overridePermissions(server.url, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    const page = await b.openPage(sharer, server.url, {test: true, shared: true,
                                             viewport: {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true}});
    await page.evaluate(() => FS.mkdirTree('/out'));
    const p = script('build_and_save.txt', {OUT: '/out'}, 'frames 100000\n');
    const run = b.runProgram(page, server, ['--script', p], {[p]: fs.readFileSync(p)});
    await page.waitForFunction(() => window.tilt.read('/out/saved.json') !== null, {timeout: 30000, polling: 100});
    const shared = await shareLink(page);
    link = shared.link;
    figures.link_fixture = link.length;
    const scene = sceneOfLink(link);
    check(scene && recordsOf(scene).equals(recordsOf(nativeWld)),
          'the link holds the live world as a save writes it (the records of the native save)');
    check(/copied/.test(shared.title) ? shared.clipboard === link : true, 'a link said to be copied is the clipboard\'s');
    figures.clipboard = shared.title;
    if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'share-dialog.png')});
    await page.keyboard.press('Escape');
    // Where the browser has a share sheet, the link goes there and no dialog opens.
    const sheet = await page.evaluate(async () => {
      const sent = [];
      Object.defineProperty(navigator, 'share', {configurable: true, value: (d) => { sent.push(d); return Promise.resolve(); }});
      window.tilt.state.lastShareLink = null;
      document.getElementById('share').click();
      for (let i = 0; i < 100 && !window.tilt.state.lastShareLink; i++) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 100));
      return {sent, open: document.getElementById('sharebox').open};
    });
    check(sheet.sent.length === 1 && sheet.sent[0].url && recordsOf(sceneOfLink(sheet.sent[0].url)).equals(recordsOf(nativeWld)) &&
          !sheet.open, 'the share sheet gets the link, and no dialog opens: ' + JSON.stringify(sheet).substring(0, 200));
    await page.evaluate(() => { window.tilt.state.onexit = null; });
    run.catch(() => {});
  } finally {
    await sharer.close();
    fs.rmSync(sharer.userDataDir, {recursive: true, force: true});
  }
  if (!link) return;
  const fragment = link.substring(link.indexOf('#'));
  const scene = sceneOfLink(link);
  const nativeLoaded = nativeLoad(scene);

  const browser = await b.launch();
  try {
    // Opened as a visitor opens it: the page starts with the shared world, kept, the address clean.
    let page = await openPage(browser, server.url + fragment, {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true});
    await untilMessage(page, (t) => /shared world/.test(t), 'about the shared world');
    const opened = await b.dumpOf(page);
    const kept = await b.readFile(page, '/scenes/' + KEPT);
    check(opened.nboxes === nativeLoaded.nboxes && opened.njoints === nativeLoaded.njoints && opened.njoints > 0,
          'the opened link gives the shared world: ' + opened.nboxes + ' objects, ' + opened.njoints + ' joints');
    check(kept && kept.equals(scene), 'the shared scene is kept as ' + KEPT + ', byte for byte');
    check((await page.evaluate(() => location.hash)) === '', 'the fragment leaves the address once taken');
    if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'share-opened.png')});
    await page.reload({waitUntil: 'load'});
    await b.untilRunning(page);
    check(JSON.stringify(await scenes(page)) === FOLDER, 'a reload keeps no second copy: ' + await scenes(page));
    await page.close();

    // In a paused world, through the address: the native load of the same scene, undo-able.
    const ctx = await browser.createBrowserContext();
    page = await openPage(ctx, server.url, {width: 1000, height: 900});
    await pause(page);
    const start = await b.dumpOf(page);
    const msg = await openFragment(page, fragment);
    const loaded = await b.dumpOf(page);
    check(msg.kind === '' && keptRe.test(msg.text), 'opening a link says where it is kept: ' + JSON.stringify(msg));
    check(b.worldOf(loaded) === b.worldOf(nativeLoaded), 'the shared world has the objects and joints of the native load of its scene');
    check(loaded.undo.cursor === start.undo.cursor + 2, 'the load takes two undo snapshots as Load State does: ' +
          JSON.stringify(start.undo) + ' -> ' + JSON.stringify(loaded.undo));

    // Refusals: each leaves the world and the scene folder as they were.
    const payload = fragment.substring(7);
    const flip = (s, i) => s.substring(0, i) + (s[i] === 'A' ? 'B' : 'A') + s.substring(i + 1);
    const zeros = Buffer.alloc(200000);
    const cases = [  // fragment, message
      ...[0, 3, 6, 40, Math.floor(payload.length / 2), payload.length - 2, payload.length - 1].map((i) =>
        ['#scene=' + flip(payload, i), /damaged/, 'character ' + i + ' changed']),
      ['#scene=' + payload.substring(0, payload.length - 12), /damaged/, 'cut short'],
      ['#scene=' + payload + '!', /damaged/, 'a character that is not base64url'],
      ['#scene=', /damaged/, 'empty'],
      ['#scene=' + payloadOf(zeros), /too large/, 'inflating past the largest scene'],
      ['#scene=' + 'A'.repeat(30000), /too large/, 'longer than any scene\'s link'],
      ['#scene=' + payloadOf(scene.subarray(0, scene.length - 1)), /does not hold a Tilt Sandbox scene/, 'a scene one byte short'],
    ];
    for (const [f, want, what] of cases) {
      const m = await openFragment(page, f);
      check(m.kind === 'error' && want.test(m.text) && /nothing was changed/.test(m.text),
            'a link ' + what + ' is refused with its message: ' + JSON.stringify(m));
    }
    const after = await b.dumpOf(page);
    check(b.worldOf(after) === b.worldOf(loaded) && JSON.stringify(after.undo) === JSON.stringify(loaded.undo),
          'refused links change neither the world nor the undo ring');
    check(JSON.stringify(await scenes(page)) === FOLDER, 'refused links keep nothing: ' + await scenes(page));
    if (SHOTS) await page.screenshot({path: path.join(SHOTS, 'share-refused.png')});
    // A link whose '=' an app wrote as %3D is the same link; a fragment that names a scene in
    // another way is told, not ignored.
    const escaped = await openFragment(page, '#scene%3D' + payload);
    const again2 = sceneName(nExamples + 1);
    const keptAgain = await b.readFile(page, '/scenes/' + again2);
    check(escaped.kind === '' && new RegExp('loaded and kept as ' + again2.replace('.', '\\.')).test(escaped.text) &&
          keptAgain && keptAgain.equals(scene),
          'a link written #scene%3D... opens the shared world: ' + JSON.stringify(escaped));
    for (const f of ['#scene', '#scene:' + payload, '#SCENE=' + payload.substring(0, 20)]) {
      const m = await openFragment(page, f);
      check(m.kind === 'error' && /damaged/.test(m.text), 'a fragment ' + f.substring(0, 12) + '... is told as a damaged link: ' + JSON.stringify(m));
    }

    // A full world: opened from a link written here into a fresh paused world, shared again from
    // the page, opened afresh.
    const full = fullScene();
    const fullFragment = '#scene=' + payloadOf(full);
    figures.link_full_written = (server.url + fullFragment).length;
    const ctx2 = await browser.createBrowserContext();
    const sharer2 = await openPage(ctx2, server.url, {width: 1000, height: 900});
    await pause(sharer2);
    const loadedFull = await openFragment(sharer2, fullFragment);
    const fullWorld = await b.dumpOf(sharer2);
    check(keptRe.test(loadedFull.text) && fullWorld.nboxes === 200 && fullWorld.njoints === 100,
          'a full world opens from its link: ' + fullWorld.nboxes + ' objects, ' + fullWorld.njoints + ' joints; ' + loadedFull.text);
    check(b.worldOf(fullWorld) === b.worldOf(nativeLoad(full)), 'the full world is the native load of its scene');
    const again = (await shareLink(sharer2)).link;
    figures.link_full_shared = again.length;
    const ctx3 = await browser.createBrowserContext();
    const other = await openPage(ctx3, server.url, {width: 1000, height: 900});
    await pause(other);
    await openFragment(other, again.substring(again.indexOf('#')));
    const fresh = await b.dumpOf(other);
    check(fresh.nboxes === 200 && fresh.njoints === 100 && b.worldOf(fresh) === b.worldOf(nativeLoad(sceneOfLink(again))),
          'the full world shared from the page opens elsewhere as the native load of its scene: ' +
          fresh.nboxes + ' objects, ' + fresh.njoints + ' joints');
    await ctx3.close();
    await ctx2.close();
    await ctx.close();
  } finally {
    await browser.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
  }
}

// The first visit and a cached one on a throttled "Fast 4G" connection (DevTools' preset:
// 165 ms, 8.1 Mbit/s down), then one with no network: the transfer and the first picture's time.
async function visits() {
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  try {
    const page = await browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    const fast4g = {offline: false, latency: 165, downloadThroughput: 8.1e6 / 8, uploadThroughput: 1.35e6 / 8};
    await cdp.send('Network.emulateNetworkConditions', fast4g);
    const visit = async (reload) => {
      server.stats.bytes = 0;
      server.stats.files = [];
      if (reload) await page.reload({waitUntil: 'load'});
      else await page.goto(server.url, {waitUntil: 'load'});
      await b.untilRunning(page, 60000);
      return {ms: await page.evaluate(() => window.tilt.state.firstFrameMs), bytes: server.stats.bytes, files: server.stats.files.slice()};
    };
    const first = await visit(false);
    figures.first_visit = first;
    await untilCached(page, buildOf(b.SITE).name);
    const second = await visit(true);
    figures.cached_visit = second;
    check(second.files.every((f) => f === '/sw.js'), 'a cached visit asks the server for nothing but the worker\'s update: ' + second.files);
    await cdp.send('Network.emulateNetworkConditions', {offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
    figures.offline_visit = await visit(true);
    await page.close();
  } finally {
    await browser.close();
    server.server.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
  }
  let gz = 0, raw = 0;
  for (const f of Object.keys(buildOf(b.SITE).files).filter((x) => /\.(html|css|js|wasm)$/.test(x))) {
    raw += fs.statSync(path.join(b.SITE, f)).size;
    gz += fs.statSync(path.join(b.SITE, f + '.gz')).size;
  }
  figures.page_bytes = {raw, gz};
}

async function main() {
  if (!fs.existsSync(NATIVE)) throw new Error('usage: offline_share_tests.js NATIVE_TILTSANDBOX [SHOTS_FOLDER]');
  if (SHOTS) fs.mkdirSync(SHOTS, {recursive: true});
  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  const tests = [['installable', () => installable(browser, server)], ['offline and a new build', () => offline()],
                 ['share links', () => shareLinks(server)], ['visits', () => visits()]];
  await b.runTests(tests, failures, {browser, server, work: WORK});
  const v = (x) => x ? x.ms.toFixed(0) + ' ms, ' + x.bytes + ' bytes from the server' : '-';
  console.log('page files: ' + (figures.page_bytes ? figures.page_bytes.raw + ' bytes, ' + figures.page_bytes.gz + ' gzip\'d' : '-'));
  console.log('Fast 4G first picture: first visit ' + v(figures.first_visit) + '; cached visit ' + v(figures.cached_visit) +
              '; offline ' + v(figures.offline_visit));
  console.log('share link lengths: the fixture world ' + (figures.link_fixture || '-') + ', a full world (200 objects, 100 joints) ' +
              (figures.link_full_written || '-') + ' written here, ' + (figures.link_full_shared || '-') + ' shared from the page; ' +
              (figures.clipboard || ''));
  if (failures.length) {
    console.log(failures.join('\n'));
    process.exitCode = 1;
  }
}

main();
