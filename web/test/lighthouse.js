#!/usr/bin/env node
// Lighthouse (the npm package of the committed lockfile) against Debian's chromium: the page served
// as the README recommends (the .gz copies sent as they are), the mobile preset with its simulated
// slow 4G and 4 times slower processor, a fresh profile each run. Prints the four category scores
// and the load metrics of each run. Usage: lighthouse.js [RUNS]; bench.js runs it too.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {pathToFileURL} = require('url');
const b = require('./browser.js');

const modules = path.join(b.BUILD, 'node_modules');
const load = (name, file) => import(pathToFileURL(path.join(modules, name, file)).href);

async function audit(url) {
  const {default: lighthouse} = await load('lighthouse', 'core/index.js');
  const chromeLauncher = await load('chrome-launcher', 'dist/index.js');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tilt-lighthouse-'));
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) flags.push('--no-sandbox');
  const chrome = await chromeLauncher.launch({chromePath: process.env.CHROME_PATH || '/usr/bin/chromium', chromeFlags: flags,
                                              userDataDir: profile, logLevel: 'silent'});
  try {
    const result = await lighthouse(url, {port: chrome.port, output: 'json', logLevel: 'error',
                                          onlyCategories: ['performance', 'accessibility', 'best-practices', 'seo']});
    const lhr = result.lhr, score = (id) => Math.round(lhr.categories[id].score * 100);
    const ms = (id) => Math.round(lhr.audits[id].numericValue);
    const failed = Object.values(lhr.audits).filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'informative' &&
                                                          a.scoreDisplayMode !== 'manual' && a.scoreDisplayMode !== 'notApplicable')
      .map((a) => a.id + ' ' + a.score);
    return {performance: score('performance'), accessibility: score('accessibility'), bestPractices: score('best-practices'),
            seo: score('seo'), fcp: ms('first-contentful-paint'), lcp: ms('largest-contentful-paint'), tbt: ms('total-blocking-time'),
            si: ms('speed-index'), cls: lhr.audits['cumulative-layout-shift'].numericValue, failed,
            runtimeError: lhr.runtimeError && lhr.runtimeError.message};
  } finally {
    await chrome.kill();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

// RUNS audits of the page on one server; prints a line for each.
async function lighthouseRuns(runs) {
  const server = await b.serve(b.SITE);
  const out = [];
  try {
    for (let i = 0; i < runs; i++) {
      const r = await audit(server.url);
      out.push(r);
      console.log('lighthouse mobile (simulated slow 4G), run ' + (i + 1) + ': performance ' + r.performance + ', accessibility ' +
                  r.accessibility + ', best practices ' + r.bestPractices + ', SEO ' + r.seo + '; FCP ' + r.fcp + ' ms, LCP ' + r.lcp +
                  ' ms, TBT ' + r.tbt + ' ms, speed index ' + r.si + ' ms, CLS ' + r.cls.toFixed(4) +
                  (r.failed.length ? '; below full marks: ' + r.failed.join(', ') : '') + (r.runtimeError ? '; ' + r.runtimeError : ''));
    }
  } finally {
    await server.stop();
  }
  return out;
}

module.exports = {lighthouseRuns};

if (require.main === module) {
  lighthouseRuns(Number(process.argv[2]) || 1).catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}
