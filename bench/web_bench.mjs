// The page's figures for bench/report.py, as one JSON object on standard
// output: the module's sizes (converter.wasm and converter.js, raw and
// gzip -9) and the time from dropping a document on the page to the page
// showing it (the drop event to the second animation frame after the
// document's article is in place: converted, parsed, laid out and
// painted), the best of RUNS drops in one headless Chromium.
//
// The document is fetched into the page before the clock starts, so the
// time is the page's own, not the transfer's.
//
// Usage: node web_bench.mjs PAGE_DIR DOCUMENT [RUNS]
// Needs puppeteer-core, found through NODE_PATH (tests/web/node_modules).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const [pageDir, documentPath, runsText = '3'] = process.argv.slice(2);
if (!documentPath) {
  console.error('usage: node web_bench.mjs PAGE_DIR DOCUMENT [RUNS]');
  process.exit(2);
}
const require = createRequire(path.join(process.cwd(), 'noop.js'));
const puppeteer = require('puppeteer-core');

const sizes = {};
for (const file of ['converter.wasm', 'converter.js']) {
  const bytes = fs.readFileSync(path.join(pageDir, file));
  sizes[file] = { raw: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://127.0.0.1').pathname.replace(/^\/+/, '') || 'index.html';
  const file = name === 'bench-document' ? documentPath : path.join(pageDir, path.basename(name));
  if (!fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vw-web-bench-'));
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, userDataDir,
  defaultViewport: { width: 1100, height: 1400 } });
const times = [];
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForSelector('html[data-ready="true"]');
  await page.evaluate(async (name) => {
    window.benchFile = new File([await (await fetch('bench-document')).arrayBuffer()], name);
  }, path.basename(documentPath));
  for (let run = 0; run < Number(runsText); ++run) {
    times.push(await page.evaluate(() => new Promise((resolve) => {
      const list = document.getElementById('documents');
      const transfer = new DataTransfer();
      transfer.items.add(window.benchFile);
      const start = performance.now();
      const done = new MutationObserver(() => {
        if (list.querySelector('article') && !list.hasAttribute('aria-busy')) {
          done.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        }
      });
      done.observe(list, { attributes: true, childList: true });
      document.getElementById('open').dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    })));
  }
  const shown = await page.evaluate(() => document.querySelector('#documents .facts')?.textContent);
  if (!shown) throw new Error(`the page did not show ${documentPath}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
console.log(JSON.stringify({ sizes, document_bytes: fs.statSync(documentPath).size, drop_to_shown_ms: Math.min(...times) }));
