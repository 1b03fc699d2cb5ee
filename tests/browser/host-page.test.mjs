// The host's page in a real browser: Debian's chromium, headless, driven by puppeteer-core,
// against `quorvexworkshop-cli serve` and the firmware simulator. It signs in with the token,
// uploads a photo, sees the preview, runs the job to its end, runs it again and pauses, resumes
// and cancels it, and finds the beam-off command in the simulator's record after the last move.
// Every wait is on the page's state, never on time. A screenshot of each step goes to --out.
//
//   node host-page.test.mjs --cli PATH --sim PATH --out FOLDER [--chromium PATH]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';

process.env.PUPPETEER_SKIP_DOWNLOAD = '1';
const { default: puppeteer } = await import('puppeteer-core');

const patience = 180000; // ms; only reached when something is wrong

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback !== undefined) return fallback;
  throw new Error(`--${name} is needed`);
}

const cli = option('cli');
const simulator = option('sim');
const out = option('out');
const chromium = option('chromium', '/usr/bin/chromium');
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvex-browser-'));
const children = [];

// A small photo-like PNG: a dark rectangle and a dark disc on white.
function photoPng(width, height) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width);
    for (let x = 0; x < width; x++) {
      const dark = (x >= 20 && x < 110 && y >= 20 && y < 90) || (x - 170) ** 2 + (y - 70) ** 2 < 900;
      row[1 + x] = dark ? 0 : 255;
    }
    rows.push(row);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // grey
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Starts a program and gives its first line of standard output.
function startWithFirstLine(program, args, env) {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve({ child, line }));
    child.once('exit', (code) => reject(new Error(`${path.basename(program)} ended (${code}): ${errors}`)));
  });
}

// The commands the simulator recorded, without line numbers and checksums.
function recorded(file) {
  return fs.readFileSync(file, 'latin1').split('\n')
    .map((l) => l.replace(/^N\d+\s+/, '').replace(/\*\d+$/, '').trim())
    .filter((l) => l.length > 0);
}

async function main() {
  const work = path.join(scratch, 'work');
  fs.mkdirSync(work);
  fs.writeFileSync(path.join(work, 'Config.ini'),
    '[Zupeta]\nlaser_on=M3 S255\nlaser_off=M5\ntravel_speed=50\ncrue_speed=20\nmode=laser\n');
  fs.writeFileSync(path.join(work, 'start.gm'), 'G21\n');
  fs.writeFileSync(path.join(work, 'end.gm'), 'G0 X0 Y0\n');
  const photo = path.join(scratch, 'photo.png');
  fs.writeFileSync(photo, photoPng(240, 140));
  const record = path.join(scratch, 'machine.log');

  const sim = await startWithFirstLine(simulator, ['--delay', '3', '--record', record, '--max-seconds', '900'], {});
  const device = sim.line.trim();
  const env = { QUORVEXWORKSHOP_WORKDIR: work, ASAN_OPTIONS: 'detect_leaks=0', QT_QPA_PLATFORM: 'offscreen' };
  const serve = await startWithFirstLine(cli, ['serve', '--listen', '127.0.0.1:0', '--port', device], env);
  const [, address, token] = /^(http:\/\/\S+) token ([0-9a-f]{32})$/.exec(serve.line) || [];
  if (!address) throw new Error(`serve's first line is "${serve.line}"`);

  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: false, // the flag below asks for it, as the test is told to run
    userDataDir: path.join(scratch, 'profile'),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--window-size=412,915'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 412, height: 915 }); // a phone's screen
    page.setDefaultTimeout(patience);
    let step = 0;
    const shot = async (name) => {
      step += 1;
      await page.screenshot({ path: path.join(out, `${String(step).padStart(2, '0')}-${name}.png`), fullPage: true });
    };
    const until = (fn, ...args) => page.waitForFunction(fn, { timeout: patience, polling: 50 }, ...args);

    // First load: what it costs, and when the page answers.
    await page.goto(address, { waitUntil: 'load' });
    await until(() => document.documentElement.dataset.interactive === '1');
    const load = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const bytes = [nav, ...performance.getEntriesByType('resource')].reduce((sum, e) => sum + e.transferSize, 0);
      return { bytes, interactiveMs: nav.domContentLoadedEventEnd, loadMs: nav.loadEventEnd,
        firstByteMs: nav.responseStart, scripts: performance.getEntriesByType('resource').map((e) => `${e.name.split('/').pop()} ${e.responseEnd.toFixed(0)}`) };
    });
    console.log(`first load: ${load.bytes} bytes transferred, interactive after ${load.interactiveMs.toFixed(0)} ms, `
      + `loaded after ${load.loadMs.toFixed(0)} ms (loopback); first byte ${load.firstByteMs.toFixed(0)} ms; ${load.scripts.join(', ')}`);
    if (load.bytes >= 200 * 1024) throw new Error(`the page's first load is ${load.bytes} bytes`);
    await shot('sign-in');

    await page.type('#token', token);
    await page.click('#signin');
    await until(() => document.body.dataset.streaming === '1' && document.body.dataset.state === 'Idle');
    await shot('signed-in');

    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#file')]);
    await chooser.accept([photo]);
    await until(() => document.getElementById('upload-info').textContent.includes('picture'));
    await page.select('#route', 'outline');
    for (const [id, value] of [['width', '40'], ['x', '10'], ['y', '10'], ['level', '128']]) {
      await page.$eval(`#${id}`, (e, v) => { e.value = v; }, value);
    }
    await page.click('#make');
    await until(() => document.body.dataset.preview === '1');
    await shot('preview');

    await page.click('#start');
    await until(() => document.body.dataset.finished === '1');
    await until(() => document.body.dataset.line === document.body.dataset.lines
      && /^line (\d+) of \1 · elapsed/.test(document.getElementById('progress-text').textContent));
    await shot('finished');

    // A longer job of the same photo, to be paused, resumed and cancelled on its way.
    const before = await page.$eval('#summary', (e) => e.textContent);
    await page.select('#route', 'grey');
    await page.click('#make');
    await until((old) => document.body.dataset.preview === '1'
      && document.getElementById('summary').textContent !== old, before);
    await page.click('#start');
    await until(() => document.body.dataset.state === 'Running' && Number(document.body.dataset.line) > 5);
    await page.click('#pause');
    await until(() => document.body.dataset.state === 'Paused');
    await shot('paused');
    await page.click('#resume');
    await until(() => document.body.dataset.state === 'Running');
    await shot('resumed');
    await page.click('#cancel');
    await until(() => document.body.dataset.state === 'Idle' && document.body.dataset.finished === '2');
    const cancelledAt = await page.evaluate(() => Number(document.body.dataset.line) < Number(document.body.dataset.lines));
    await shot('cancelled');
    if (!cancelledAt) throw new Error('the second job ran to its end before Cancel');

    const commands = recorded(record);
    const lastMove = commands.findLastIndex((c) => /^G1\b/.test(c));
    const lastOff = commands.lastIndexOf('M5');
    if (lastMove < 0 || lastOff < lastMove) {
      throw new Error(`no beam-off after the last move: ${commands.slice(-8).join(' | ')}`);
    }
    console.log(`the machine got ${commands.length} lines; M5 at ${lastOff + 1}, after the last move at ${lastMove + 1}`);
  } finally {
    await browser.close();
  }
}

let failed = false;
try {
  await main();
  console.log('1 passed, 0 failed');
} catch (e) {
  failed = true;
  console.error(e.stack || String(e));
  console.log('0 passed, 1 failed');
} finally {
  for (const child of children.reverse()) {
    if (child.exitCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 60000))]);
    }
  }
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
