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
               '.wasm': 'application/wasm', '.png': 'image/png'};

// Serves the files under root (nothing outside it) on an ephemeral loopback port; counts the
// bytes sent so that a page's transfer size can be reported.
// Files handed to a page for one run (runProgram) are served from memory under /__input/.
function serve(root) {
  const stats = {bytes: 0};
  const inputs = new Map();
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (inputs.has(rel)) {
      res.writeHead(200, {'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store'});
      res.end(inputs.get(rel));
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(root, '.' + rel);
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    const body = fs.readFileSync(file);
    stats.bytes += body.length;
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                        'Content-Length': body.length, 'Cache-Control': 'no-store'});
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({server, stats, inputs, url: 'http://127.0.0.1:' + server.address().port + '/'});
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

// A page of the site in test mode, once its scene folder is ready; env: the program's
// environment variables.
async function openTestPage(browser, url, viewport, env) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  page.on('pageerror', (e) => e.name !== 'ExitStatus' && console.error('page error: ' + e.message + '\n' + e.stack));
  await page.goto(url + '?test' + (env ? '&env=' + encodeURIComponent(JSON.stringify(env)) : ''), {waitUntil: 'load'});
  await page.waitForFunction(() => window.tilt && window.tilt.state.ready, {timeout: 30000});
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

module.exports = {BUILD, SITE, serve, launch, openTestPage, readBounded, runProgram, readFile};
