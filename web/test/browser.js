// Shared by the browser tests: a static server for the site on 127.0.0.1 and Debian's chromium,
// headless, driven by puppeteer-core (which never downloads a browser of its own).
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// The web build folder holds site/ and node_modules/ (scripts/bootstrap-web, scripts/web).
const BUILD = process.env.TILT_WEB_BUILD || path.join(__dirname, '..', '..', 'build-web');
const SITE = path.join(BUILD, 'site');
const puppeteer = require(require.resolve('puppeteer-core', {paths: [BUILD]}));

const TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
               '.wasm': 'application/wasm', '.png': 'image/png', '.ico': 'image/x-icon',
               '.webmanifest': 'application/manifest+json'};

// Serves the files under root (nothing outside it) on an ephemeral loopback port, as a server
// that uses pre-compressed files does: NAME.gz in place of NAME to a browser that takes gzip.
// Counts the bytes sent so that a page's transfer size can be reported.
// Files handed to a page for one run (runProgram) are served from memory under /__input/.
// root may be changed later (server.root) to serve another build; port 0 takes a free one.
function serve(root, port) {
  const stats = {bytes: 0, files: []};
  const inputs = new Map();
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (inputs.has(rel)) {
      res.writeHead(200, {'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store'});
      res.end(inputs.get(rel));
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const base = path.resolve(result.root), file = path.resolve(base, '.' + rel);
    if (!file.startsWith(base + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    const gzip = /\bgzip\b/.test(req.headers['accept-encoding'] || '') && fs.existsSync(file + '.gz');
    const body = fs.readFileSync(gzip ? file + '.gz' : file);
    stats.bytes += body.length;
    stats.files.push(rel);
    const headers = {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Content-Length': body.length,
                     'Cache-Control': 'no-store',
                     'Vary': 'Accept-Encoding'};
    if (gzip) headers['Content-Encoding'] = 'gzip';
    res.writeHead(200, headers);
    res.end(body);
  });
  const result = {server, stats, inputs, root};
  // Open connections are cut too, so that a stopped server is really gone for the browser.
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  result.stop = () => new Promise((resolve) => { server.close(resolve); for (const s of sockets) s.destroy(); });
  return new Promise((resolve) => server.listen(port || 0, '127.0.0.1', () => {
    result.url = 'http://127.0.0.1:' + server.address().port + '/';
    resolve(result);
  }));
}

function chromiumPath() {
  for (const p of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'])
    if (p && fs.existsSync(p)) return p;
  throw new Error('chromium not found (scripts/bootstrap-web installs it)');
}

// A headless chromium on a fresh profile (or the given one, to test what survives a restart).
async function launch(profile) {
  const userDataDir = profile || fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--user-data-dir=' + userDataDir];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  // headless: false keeps puppeteer from adding its own headless flag; ours is in args.
  // The browser keeps to the user's real home, whatever HOME a test gives the program.
  const env = Object.assign({}, process.env, {HOME: os.userInfo().homedir});
  const browser = await puppeteer.launch({executablePath: chromiumPath(), headless: false, args, env,
                                          protocolTimeout: 300000});
  browser.userDataDir = userDataDir;
  return browser;
}

// A page of the site. Given the browser, the page gets a browser context of its own (storage of
// its own, closed with the page) or, with shared, the browser's default one (whose storage a
// restart on the same profile keeps); given a context, the page opens in it. As a visitor opens
// it, it is returned once the program runs and shows its first picture; with test, in test mode
// (the program waits for tilt.run, env its environment variables) once its scene folder is ready.
// A page error goes into errors (an array) or, without one, to the console. front brings the page
// to the front first (a page in the background has its timers slowed).
async function openPage(where, url, {viewport, test, env, shared, errors, front} = {}) {
  let page;
  if (where.createBrowserContext && !shared) {
    const ctx = await where.createBrowserContext();
    page = await ctx.newPage();
    page.once('close', () => ctx.close().catch(() => {}));
  } else {
    page = await where.newPage();
  }
  if (viewport) await page.setViewport(viewport);
  page.on('pageerror', (e) => {
    if (e.name === 'ExitStatus') return;
    const text = 'page error: ' + e.message + '\n' + e.stack;
    if (errors) errors.push(text);
    else console.error(text);
  });
  if (front) await page.bringToFront();
  if (test) {
    await page.goto(url + '?test' + (env ? '&env=' + encodeURIComponent(JSON.stringify(env)) : ''), {waitUntil: 'load'});
    await page.waitForFunction(() => window.tilt && window.tilt.state.ready, {timeout: 30000});
  } else {
    await page.goto(url, {waitUntil: 'load'});
    await untilRunning(page);
  }
  return page;
}

// Reads at most limit bytes of a file (a pipe or a device may never end).
function readBounded(file, limit) {
  const fd = fs.openSync(file, 'r'), chunks = [];
  let total = 0;
  try {
    for (;;) {
      const buf = Buffer.alloc(Math.min(1 << 20, limit - total));
      if (buf.length === 0) break;
      const n = fs.readSync(fd, buf, 0, buf.length, null);
      if (n <= 0) break;
      chunks.push(buf.subarray(0, n));
      total += n;
    }
  } finally {
    fs.closeSync(fd);
  }
  return Buffer.concat(chunks);
}

// Runs the program in page with a command line and input files ({path: Buffer}; the paths of this
// machine are used as they are inside the page's file system); returns exit code and output.
async function runProgram(page, server, args, files) {
  const urls = {};
  let n = 0;
  for (const [p, data] of Object.entries(files || {})) {
    const url = '/__input/' + n++;
    server.inputs.set(url, data);
    urls[p] = url;
  }
  await page.evaluate(async (u) => {
    for (const [p, url] of Object.entries(u)) {
      const data = new Uint8Array(await (await fetch(url)).arrayBuffer());
      FS.mkdirTree(p.substring(0, p.lastIndexOf('/')) || '/');
      FS.writeFile(p, data);
    }
  }, urls);
  server.inputs.clear();
  return page.evaluate((a) => window.tilt.run(a, {}), args);
}

async function readFile(page, p) {
  const data = await page.evaluate((q) => window.tilt.read(q), p);
  return data === null ? null : Buffer.from(data, 'base64');
}

// Device-screen pixel (x, y) to a point of the page.
async function pagePoint(page, x, y) {
  const r = await page.$eval('#screen', (c) => { const q = c.getBoundingClientRect(); return [q.left, q.top, q.width, q.height]; });
  return [r[0] + (x + 0.5) * r[2] / 240, r[1] + (y + 0.5) * r[3] / 320];
}

// A mouse drag through screen points: pressed at the first, moved to each next one a frame or two
// apart, released at the last.
async function mouseThrough(page, points) {
  const pause = () => new Promise((r) => setTimeout(r, 60));
  await page.mouse.move(...await pagePoint(page, ...points[0]));
  await page.mouse.down();
  for (const [x, y] of points.slice(1)) {
    await pause();
    await page.mouse.move(...await pagePoint(page, x, y));
  }
  await pause();
  await page.mouse.up();
}

// The running program's state dump; the world in it without what only says when it was taken.
const dumpOf = (page) => page.evaluate(() => window.tilt.dump());
const worldOf = (d) => JSON.stringify({objects: d.objects, joints: d.joints, nboxes: d.nboxes, njoints: d.njoints});

// Resolves once the page's program runs and has shown its first picture.
const untilRunning = (page, timeout) => page.waitForFunction(
  () => window.tilt && window.tilt.state.running && window.tilt.state.firstFrameMs !== null, {timeout: timeout || 30000, polling: 100})
  .catch(async (e) => {
    const s = await page.evaluate(() => JSON.stringify({url: location.href, vis: document.visibilityState, ready: window.tilt && window.tilt.state.ready,
      running: window.tilt && window.tilt.state.running, first: window.tilt && window.tilt.state.firstFrameMs,
      msg: document.getElementById('message').textContent}));
    throw new Error(e.message + ' ' + s);
  });

// Runs the named tests ([name, async fn]) in order, each failure of a check or an exception added
// to failures, and prints ok or FAIL for each; then closes the suite's browser and server and
// removes its work folder and profile. TILT_ONLY=PREFIX runs only the tests so named.
async function runTests(tests, failures, {browser, server, work}) {
  const only = process.env.TILT_ONLY;
  try {
    for (const [name, fn] of tests) {
      if (only && !name.startsWith(only)) continue;
      const before = failures.length;
      try {
        await fn();
      } catch (e) {
        failures.push(name + ': ' + (e && e.stack || e));
      }
      console.log((failures.length === before ? 'ok   ' : 'FAIL ') + name);
    }
  } finally {
    await browser.close();
    server.server.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
    fs.rmSync(work, {recursive: true, force: true});
  }
}

// The world as a resume or a restart brings it back: objects in their order without their slot
// numbers (a load gives them anew), joints by the positions of their objects, and the play state.
function restored(d) {
  const pos = new Map(d.objects.map((o) => [o.slot, o.pos]));
  return JSON.stringify({
    objects: d.objects.map((o) => Object.assign({}, o, {slot: null, awake: null})),
    joints: d.joints.map((j) => Object.assign({}, j, {slot: null, obj1: pos.get(j.obj1), obj2: pos.get(j.obj2)})),
    running: d.running, gravity: d.gravity,
  });
}

module.exports = {BUILD, SITE, serve, launch, runTests, openPage, readBounded, runProgram, readFile, pagePoint, mouseThrough,
                  dumpOf, worldOf, untilRunning, restored};
