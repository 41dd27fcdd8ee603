#!/usr/bin/env node
// Runs the browser build with a native command line, as a stand-in for the tiltsandbox binary
// (TILTSANDBOX=web/test/tiltsandbox-web.js in the end-to-end scripts). The script file and the
// files of --dir go into the page's file system under the same paths; the program runs in
// headless Chromium; then the files of --dir and every file the script wrote come back, stdout
// and stderr are passed on and the exit code is the program's.
'use strict';
const fs = require('fs');
const path = require('path');
const b = require('./browser.js');

function optionValue(args, name) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : null;
}

// The program refuses scripts past 64 MiB; a little more than that is enough to show it one.
const SCRIPT_LIMIT = (64 << 20) + 2;

// Output paths named by the script (shot, winshot, dump, clip stop), absolute as the scripts give them.
function outputs(text) {
  const out = [];
  for (const line of text.toString('latin1').split('\n')) {
    const m = /^\s*(shot|winshot|dump|clip\s+stop)\s+([^#]*?)\s*(#.*)?$/.exec(line);
    if (m && m[2]) out.push(path.resolve(m[2]));
  }
  return out;
}

// The regular files of dir; links are left out (one may lead to a file that never ends).
function regularFiles(dir) {
  if (!dir || !fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).map((n) => path.join(dir, n)).filter((f) => fs.lstatSync(f).isFile());
}

async function main() {
  const args = process.argv.slice(2).map((a, i, all) =>
    i > 0 && (all[i - 1] === '--script' || all[i - 1] === '--dir') ? path.resolve(a) : a);
  const script = optionValue(args, '--script');
  const dir = optionValue(args, '--dir');
  const inputs = regularFiles(dir);
  const files = {};
  for (const f of inputs) files[f] = fs.readFileSync(f);
  if (script && fs.existsSync(script)) {
    const text = b.readBounded(script, SCRIPT_LIMIT);
    // A device or a pipe (/dev/stdin, /dev/fd/N) becomes a plain file in the page: the page's own
    // /dev holds its terminal there.
    if (/^\/(dev|proc)\//.test(script)) args[args.indexOf(script)] = '/tmp/script-input';
    files[optionValue(args, '--script')] = text;
  }
  const made = script && files[optionValue(args, '--script')] ? outputs(files[optionValue(args, '--script')]) : [];
  // The folders the program finds through the environment (scenes, pictures), and the user-dirs
  // file it reads for the pictures folder.
  const env = {};
  for (const k of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_PICTURES_DIR'])
    if (process.env[k] !== undefined) env[k] = process.env[k];
  const userDirs = path.join(env.XDG_CONFIG_HOME || path.join(env.HOME || '/', '.config'), 'user-dirs.dirs');
  if (fs.existsSync(userDirs) && fs.lstatSync(userDirs).isFile()) files[userDirs] = fs.readFileSync(userDirs);
  // The folders the script writes into, as they are here: one this machine lacks (or a path
  // through a plain file) stays missing in the page too, so the write fails there as it does here.
  const isFolder = (d) => fs.existsSync(d) && fs.statSync(d).isDirectory();
  const folders = new Set(made.map((f) => path.dirname(f)).filter(isFolder));
  if (dir && fs.existsSync(dir)) folders.add(dir);

  const server = await b.serve(b.SITE);
  const browser = await b.launch();
  let result;
  try {
    const page = await b.openPage(browser, server.url, {test: true, env, shared: true});
    // The same working folder inside the page, so relative paths land where they would natively.
    await page.evaluate((dirs, cwd) => {
      for (const d of dirs.concat([cwd])) FS.mkdirTree(d);
      FS.chdir(cwd);
    }, [...folders], process.cwd());
    result = await b.runProgram(page, server, args, files);
    // Files the program names on stdout (F12's screenshots) and the clips it tells of on stderr
    // come back too.
    const clips = [...result.stderr.matchAll(/clip saved: (\/.*?\.gif) \(/g)].map((m) => m[1]);
    const back = new Set(made.concat(result.stdout.split(/\s+/).filter((w) => w.startsWith('/')), clips));
    if (dir) for (const n of (await page.evaluate((d) => window.tilt.list(d), dir)) || []) back.add(path.join(dir, n));
    for (const f of back) {
      const data = await b.readFile(page, f);
      if (data === null) continue;  // not written, or a folder
      if (fs.existsSync(f) && (fs.lstatSync(f).isDirectory() || fs.lstatSync(f).isSymbolicLink())) continue;
      fs.mkdirSync(path.dirname(f), {recursive: true});
      fs.writeFileSync(f, data);
    }
    if (dir) {
      const left = new Set((await page.evaluate((d) => window.tilt.list(d), dir)) || []);
      for (const f of inputs) if (path.dirname(f) === dir && !left.has(path.basename(f))) fs.rmSync(f, {force: true});
    }
  } finally {
    await browser.close();
    server.server.close();
    fs.rmSync(browser.userDataDir, {recursive: true, force: true});
  }
  if (result.stdout) process.stdout.write(result.stdout + '\n');
  if (result.stderr) process.stderr.write(result.stderr + '\n');
  process.exitCode = result.code;
}

main().catch((e) => {
  console.error('tiltsandbox-web: ' + (e && e.stack || e));
  process.exitCode = 125;
});
