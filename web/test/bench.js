#!/usr/bin/env node
// The stress-scene frame in headless Chromium (bench/stress_timing.cpp built by emscripten), with
// and without ASYNCIFY; prints the program's lines. Then the page itself paused and left alone:
// the processor time its renderer and GPU processes take. Usage: bench.js [FRAMES], or
// bench.js --worst NAME,NAME... for the worst-case states (the page's build only). Last, the page's
// load: the first picture that takes a drag on a cold cache over Lighthouse's slow 4G, and
// Lighthouse's scores (lighthouse.js); bench.js --load [RUNS] times only the load (RUNS loads and
// audits each, 3 by default).
'use strict';
const b = require('./browser.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page paused (Space) and left for 4 s, then the share of one core its processes take over
// 10 s, from Chromium's own accounting of each process's processor time.
async function pausedPage(server) {
  const browser = await b.launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 900});
    await page.goto(server.url, {waitUntil: 'load'});
    await page.waitForFunction(() => window.tilt && window.tilt.state.running && window.tilt.state.firstFrameMs !== null,
                               {timeout: 30000});
    await page.keyboard.press('Space');
    await sleep(4000);
    const cdp = await browser.target().createCDPSession();
    const cpu = async () => {
      const out = {};
      for (const p of (await cdp.send('SystemInfo.getProcessInfo')).processInfo) out[p.type] = (out[p.type] || 0) + p.cpuTime;
      return out;
    };
    const a = await cpu(), t0 = Date.now();
    await sleep(10000);
    const z = await cpu(), s = (Date.now() - t0) / 1000;
    const share = (k) => ((z[k] || 0) - (a[k] || 0)) / s * 100;
    console.log('-- the page paused and idle, processor time over ' + s.toFixed(1) + ' s');
    console.log('renderer ' + share('renderer').toFixed(2) + ' %, GPU ' + share('GPU').toFixed(2) + ' %, browser ' +
                share('browser').toFixed(2) + ' % of one core');
  } finally {
    await browser.close();
    require('fs').rmSync(browser.userDataDir, {recursive: true, force: true});
  }
}

// Loaded cold over slow 4G (150 ms, 1.6 Mbit/s; the server sends the .gz copies), on this
// machine's processor and on one 4 times slower: the time to the first picture that takes a drag,
// the median of RUNS loads each.
async function firstPicture(server, runs) {
  const browser = await b.launch();
  try {
    for (const rate of [1, 4]) {
      const times = [];
      for (let i = 0; i < runs; i++) {
        const ctx = await browser.createBrowserContext();
        const page = await ctx.newPage();
        await page.setViewport({width: 412, height: 823, deviceScaleFactor: 1.75, isMobile: true, hasTouch: true});
        const cdp = await page.createCDPSession();
        await cdp.send('Network.enable');
        await cdp.send('Network.setCacheDisabled', {cacheDisabled: true});
        await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 150, downloadThroughput: 1.6e6 / 8,
                                                            uploadThroughput: 0.75e6 / 8});
        await cdp.send('Emulation.setCPUThrottlingRate', {rate});
        await page.goto(server.url, {waitUntil: 'load', timeout: 120000});
        await b.untilRunning(page, 120000);
        times.push(await page.evaluate(() => window.tilt.state.firstFrameMs));
        await ctx.close();
      }
      times.sort((x, y) => x - y);
      const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
      console.log('first picture that takes a drag, slow 4G, cold, processor ' + (rate === 1 ? 'as it is' : rate + ' times slower') +
                  ': ' + median.toFixed(0) + ' ms (of ' + times.map((t) => t.toFixed(0)).join(', ') + ')');
    }
  } finally {
    await browser.close();
    require('fs').rmSync(browser.userDataDir, {recursive: true, force: true});
  }
}

async function main() {
  if (process.argv[2] === '--load') {
    const runs = Number(process.argv[3]) || 3;
    const server = await b.serve(b.SITE);
    try {
      await firstPicture(server, runs);
    } finally {
      await server.stop();
    }
    await require('./lighthouse.js').lighthouseRuns(runs);
    return;
  }
  const worst = process.argv[2] === '--worst' ? process.argv[3] : '';
  const frames = worst ? '' : process.argv[2] || '200';
  const server = await b.serve(b.SITE);
  const benchServer = await b.serve(b.SITE + '-bench');
  const browser = await b.launch();
  try {
    const runs = worst ? [['worst-case states, the page\'s build', 'worst=' + worst]]
                       : [['asyncify (the page\'s build)', 'frames=' + frames],
                          ['without asyncify', 'frames=' + frames + '&plain']];
    for (const [label, query] of runs) {
      const page = await browser.newPage();
      await page.goto(benchServer.url + '?' + query, {waitUntil: 'load'});
      await page.waitForFunction(() => window.benchDone, {timeout: 600000, polling: 500});
      console.log('-- ' + label);
      console.log((await page.$eval('#out', (e) => e.textContent)).trim());
      await page.close();
    }
    if (!worst) {
      await pausedPage(server);
      console.log('-- the page\'s load');
      await firstPicture(server, 3);
      await require('./lighthouse.js').lighthouseRuns(3);
    }
  } finally {
    await browser.close();
    server.server.close();
    benchServer.server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
