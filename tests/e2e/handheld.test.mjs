// End-to-end test of the handheld flow in a real headless Chromium on a handheld-sized screen: the service and
// the NAV simulator run as child processes on free ports with their own data and temporary folders; the browser
// logs in by typing, picks an application by its number, steps through NAV screens with the keyboard, checks the
// focus and the spoken prompt, and logs off. A desktop-sized browser then walks the setup pages (QR codes, the
// client simulator). Every screen is saved as a PNG in tests/e2e/artifacts/.
//
//   node tests/e2e/handheld.test.mjs [--kestrel build/kestrel-rude] [--navsim build/tools/navsim/navsim]
//                                    [--chromium /usr/bin/chromium] [--artifacts DIR]
//
// Exit code 77 (skipped) when Chromium is missing; the service, the simulator and playwright-core
// (scripts/install-deps) must be there.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const SKIPPED = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

// Handheld screen and browser: an Android Zebra MC33 counts as a handheld device.
const VIEWPORT = { width: 320, height: 480 };
const USER_AGENT =
  'Mozilla/5.0 (Linux; Android 8.1.0; MC33 Build/01-13-20.00-OG-U00-STD) AppleWebKit/537.36 ' +
  '(KHTML, like Gecko) Chrome/90.0.4430.210 Mobile Safari/537.36';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-proxy-server',
  '--mute-audio'];

// Bounded waits everywhere: nothing here may hang the test run.
const START_TIMEOUT_MS = 15000;
const STOP_TIMEOUT_MS = 5000;
const PAGE_TIMEOUT_MS = 15000;
const FLOW_TIMEOUT_MS = 90000;
const WATCHDOG_MS = 240000;

function parseOptions(argv) {
  const options = {
    kestrel: process.env.KESTREL_BIN || path.join(root, 'build/kestrel-rude'),
    navsim: process.env.NAVSIM_BIN || path.join(root, 'build/tools/navsim/navsim'),
    chromium: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
    artifacts: process.env.E2E_ARTIFACTS || path.join(here, 'artifacts'),
  };
  for (let i = 2; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in options) || i + 1 >= argv.length) {
      console.error(`usage: handheld.test.mjs [--kestrel F] [--navsim F] [--chromium F] [--artifacts DIR] (${argv[i]})`);
      process.exit(2);
    }
    options[name] = path.resolve(argv[i + 1]);
  }
  return options;
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

const options = parseOptions(process.argv);
if (!isExecutable(options.chromium)) {
  console.log(`SKIP: no Chromium at ${options.chromium} (scripts/install-deps installs it)`);
  process.exit(SKIPPED);
}
for (const [what, file] of [['service', options.kestrel], ['NAV simulator', options.navsim]]) {
  if (!isExecutable(file)) {
    console.error(`The ${what} is not built: ${file}`);
    process.exit(1);
  }
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  console.error(`playwright-core is not installed in tests/e2e/node_modules: run scripts/install-deps (${error.message})`);
  process.exit(1);
}

// ---------------------------------------------------------------------------------------------------------------
// Child processes

const children = new Set();

// Last resort: whatever still runs when this process ends is killed.
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});
const watchdog = setTimeout(() => {
  console.error(`watchdog: the test did not finish within ${WATCHDOG_MS / 1000} s`);
  process.exit(1);
}, WATCHDOG_MS);
watchdog.unref();

// Starts a program whose output goes to a log file among the artifacts; stdin stays an open pipe.
function startProgram(name, file, args, env) {
  const log = fs.createWriteStream(path.join(options.artifacts, `${name}.log`));
  const child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  children.add(child);
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => {
    children.delete(child);
    log.end();
    resolve({ code, signal });
  }));
  child.stdout.pipe(log, { end: false });
  child.stderr.pipe(log, { end: false });
  child.stdin.on('error', () => {});  // the child may be gone when we say goodbye
  return child;
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Ends a child politely (stdin closed, or a signal), then by force.
async function stopProgram(child, how) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  if (how === 'stdin') child.stdin.end('\n');
  else child.kill('SIGTERM');
  try {
    await withTimeout(child.exited, STOP_TIMEOUT_MS, 'stop');
  } catch {
    child.kill('SIGKILL');
    await withTimeout(child.exited, STOP_TIMEOUT_MS, 'kill').catch(() => {});
  }
}

// The first line of the simulator's standard output is its port.
async function startNavsim(pdfDir) {
  const child = startProgram('navsim', options.navsim,
    ['--data', path.join(root, 'tools/navsim/demo.json'), '--port', '0', '--pdf-dir', pdfDir], {});
  const port = await withTimeout(new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const line = text.split('\n');
      if (line.length > 1) resolve(Number(line[0]));
    });
    child.exited.then(({ code }) => reject(new Error(`navsim ended with ${code} before listening`)));
  }), START_TIMEOUT_MS, 'navsim start');
  assert.ok(port > 0, `navsim port ${port}`);
  return { child, port };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function configuration(port, navPort) {
  const nav = [
    `NAVWebserviceURI=http://127.0.0.1:${navPort}/DynamicsNAV/WS/`,
    'NAVWebserviceName=Handheld',
    'NAVDefaultCompanyName=CRONUS AG',
  ];
  return [
    '[Common]', `Port=${port}`, 'Servername=127.0.0.1', 'EnvironmentListing=1', 'EnvironmentCount=2', '',
    '[Environment1]', 'Code=DEMO', ...nav, '',
    '[Environment2]', 'Code=TEST', 'Indicator=TEST', 'LoginType=UserPasswordSeparated', ...nav, '',
  ].join('\n');
}

async function waitForHttp(url, child) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the service ended with ${child.exitCode} (see kestrel.log)`);
    try {
      await fetch(url, { signal: AbortSignal.timeout(1000) });
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  throw new Error(`${url} did not answer within ${START_TIMEOUT_MS} ms`);
}

// The service reads its configuration from KESTREL_DATA_DIR; end of input (or Enter) stops it.
async function startKestrel(work, navPort) {
  const dataDir = path.join(work, 'data');
  const tempDir = path.join(work, 'temp');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.mkdirSync(tempDir, { recursive: true });
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    fs.writeFileSync(path.join(dataDir, 'kestrel-rude.ini'), configuration(port, navPort));
    const child = startProgram('kestrel', options.kestrel, ['run'],
      { KESTREL_DATA_DIR: dataDir, KESTREL_TEMP_DIR: tempDir });
    try {
      await waitForHttp(`http://127.0.0.1:${port}/`, child);
      return { child, port };
    } catch (error) {
      await stopProgram(child, 'signal');
      if (attempt === 3) throw error;  // another program may have taken the port in between
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Browser helpers

let shotNumber = 0;
async function screenshot(page, name) {
  shotNumber += 1;
  const file = path.join(options.artifacts, `${String(shotNumber).padStart(2, '0')}-${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
}

// Runs an action that submits the form or follows a link and waits until the next page has loaded.
async function submit(page, action) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), action()]);
}

async function activeId(page) {
  return page.evaluate(() => (document.activeElement ? document.activeElement.id : ''));
}

// The page's load handler puts the focus on one field; wait for it briefly, then compare.
async function expectFocus(page, id) {
  await page.waitForFunction((want) => document.activeElement && document.activeElement.id === want, id,
    { timeout: 3000 }).catch(() => {});
  assert.equal(await activeId(page), id, `focus on ${page.url()}`);
}

async function bodyText(page) {
  return page.locator('body').innerText();
}

async function heading(page) {
  return (await page.locator('td.section').first().innerText()).trim();
}

// The spoken prompt: an audio element whose source is a generated WAV file under /t/, served as audio/wav.
async function expectSpokenPrompt(page) {
  const sources = await page.locator('audio source').evaluateAll(
    (elements) => elements.map((element) => element.getAttribute('src')));
  const spoken = sources.filter((src) => /^\/t\/[0-9A-F]{32}\.wav$/.test(src));
  assert.equal(spoken.length, 1, `one spoken prompt among the sounds ${JSON.stringify(sources)}`);
  const answer = await page.request.get(new URL(spoken[0], page.url()).href);
  assert.equal(answer.status(), 200, `status of ${spoken[0]}`);
  assert.match(answer.headers()['content-type'] || '', /^audio\/wav\b/, `content type of ${spoken[0]}`);
  const body = await answer.body();
  assert.ok(body.length > 44 && body.toString('latin1', 0, 4) === 'RIFF' && body.toString('latin1', 8, 12) === 'WAVE',
    `${spoken[0]} is a WAV file`);
}

// ---------------------------------------------------------------------------------------------------------------
// The flows

let work;
let navsim;
let kestrel;
let browser;
let base;

before(async () => {
  fs.mkdirSync(options.artifacts, { recursive: true });
  for (const file of fs.readdirSync(options.artifacts)) {
    if (/\.(png|log)$/.test(file)) fs.rmSync(path.join(options.artifacts, file));
  }
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-e2e-'));
  navsim = await startNavsim(path.join(work, 'pdf'));
  kestrel = await startKestrel(work, navsim.port);
  base = `http://127.0.0.1:${kestrel.port}`;
  browser = await withTimeout(chromium.launch({
    executablePath: options.chromium,
    args: CHROMIUM_ARGS,
    timeout: START_TIMEOUT_MS,
  }), START_TIMEOUT_MS + 2000, 'chromium start');
});

after(async () => {
  if (browser) await withTimeout(browser.close(), STOP_TIMEOUT_MS, 'chromium stop').catch(() => {});
  await stopProgram(kestrel && kestrel.child, 'stdin');
  await stopProgram(navsim && navsim.child, 'signal');
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// A fresh handheld: its own context (new profile, no cookies), handheld screen and User-Agent. Script errors on
// a page (for instance a focus script that names a missing element) fail the flow.
async function openHandheld() {
  const context = await browser.newContext({ viewport: VIEWPORT, userAgent: USER_AGENT, isMobile: true, hasTouch: true });
  context.setDefaultTimeout(PAGE_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(PAGE_TIMEOUT_MS);
  const page = await context.newPage();
  const scriptErrors = [];
  page.on('pageerror', (error) => scriptErrors.push(`${page.url()}: ${error.message}`));
  return { context, page, scriptErrors };
}

test('one-step login, an application chosen by number, NAV screens by keyboard, log-off', { timeout: FLOW_TIMEOUT_MS }, async () => {
  const { context, page, scriptErrors } = await openHandheld();
  try {
    await page.goto(`${base}/DEMO/`);
    await screenshot(page, 'demo-login');
    assert.equal(await page.title(), 'Anmeldung');
    assert.equal(await heading(page), 'Anmeldung');
    await expectFocus(page, 'user');
    await expectSpokenPrompt(page);

    // A wrong password keeps the name and puts the focus on the password field.
    await page.keyboard.type('LAGER1');
    await page.keyboard.press('Tab');
    await page.keyboard.type('falsch');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'demo-login-wrong');
    assert.match(await bodyText(page), /Anmeldedaten fehlerhaft\./);
    assert.equal(await page.inputValue('#user'), 'LAGER1');
    await expectFocus(page, 'password');

    await page.keyboard.type('lager1');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'demo-apps');
    assert.equal(await heading(page), 'Anwendungen');
    assert.equal(await page.title(), 'DEMO');
    const list = await bodyText(page);
    for (const row of ['1 - Wareneingang', '2 - Kommissionierung', '3 - Lager', '0 - Abmelden']) {
      assert.ok(list.includes(row), `list row "${row}" in:\n${list}`);
    }
    await expectFocus(page, 'input');
    await expectSpokenPrompt(page);

    await page.keyboard.type('1');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'demo-wareneingang');
    assert.equal(await page.title(), 'DEMO - WARENEINGANG');
    assert.equal(await heading(page), 'Wareneingang');
    await expectFocus(page, 'bestellung');
    await expectSpokenPrompt(page);

    // Enter in a field presses the screen's first button ("Weiter"), which NAV receives with its value.
    await page.keyboard.type('4711');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'demo-artikel');
    assert.equal(await heading(page), 'Bestellung 4711');
    assert.match(await bodyText(page), /Bestellung 4711 gefunden\./);
    await expectFocus(page, 'artikel');
    await expectSpokenPrompt(page);
    assert.equal(await page.inputValue('#menge'), '1');

    await page.keyboard.type('A-100');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'demo-gebucht');
    assert.match(await bodyText(page), /1 x A-100 gebucht\./);
    await expectFocus(page, 'weiter');  // the first control is a button: it takes the focus

    // "Fertig" ends the application in NAV, which leads back to the list.
    await submit(page, () => page.getByRole('button', { name: 'Fertig' }).click());
    await screenshot(page, 'demo-apps-again');
    assert.equal(await heading(page), 'Anwendungen');
    await expectFocus(page, 'input');

    await page.keyboard.type('0');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'demo-logged-off');
    assert.equal(await page.title(), 'Anmeldung');
    assert.equal(await page.inputValue('#user'), '');
    await expectFocus(page, 'user');

    assert.deepEqual(scriptErrors, []);
  } finally {
    await context.close().catch(() => {});
  }
});

test('two-step login opens the standard application; leaving it and logging off', { timeout: FLOW_TIMEOUT_MS }, async () => {
  const { context, page, scriptErrors } = await openHandheld();
  try {
    await page.goto(`${base}/TEST/`);
    await screenshot(page, 'test-login-user');
    assert.equal(await page.title(), 'Anmeldung');
    assert.match(await page.locator('#footer').innerText(), /TEST/);
    assert.equal(await page.locator('#password').count(), 0, 'no password field in the first step');
    await expectFocus(page, 'user');

    await page.keyboard.type('LAGER2');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'test-login-password');
    assert.equal(await page.inputValue('#user'), 'LAGER2');
    await expectFocus(page, 'password');

    await page.keyboard.type('lager2');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'test-inventur');
    assert.equal(await page.title(), 'TEST - INVENTUR');
    assert.equal(await heading(page), 'Inventur');
    await expectFocus(page, 'artikel');

    await submit(page, () => page.getByRole('button', { name: 'Anwendungen' }).click());
    await screenshot(page, 'test-apps');
    assert.equal(await heading(page), 'Anwendungen');
    await expectFocus(page, 'input');

    await page.keyboard.type('0');
    await submit(page, () => page.keyboard.press('Enter'));
    await screenshot(page, 'test-logged-off');
    assert.equal(await page.title(), 'Anmeldung');
    await expectFocus(page, 'user');

    assert.deepEqual(scriptErrors, []);
  } finally {
    await context.close().catch(() => {});
  }
});

test('setup pages: start page, access point QR code with its PDF, login QR code posted, client simulator', { timeout: FLOW_TIMEOUT_MS }, async () => {
  // An administrator's desktop browser.
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  context.setDefaultTimeout(PAGE_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(PAGE_TIMEOUT_MS);
  const page = await context.newPage();
  const scriptErrors = [];
  page.on('pageerror', (error) => scriptErrors.push(`${page.url()}: ${error.message}`));
  try {
    await page.goto(`${base}/setup/`);
    await screenshot(page, 'setup-index');
    assert.equal(await page.title(), 'Einrichtung');
    assert.equal(await heading(page), 'Einrichtung');

    await submit(page, () => page.getByRole('link', { name: 'QR-Code anzeigen' }).click());
    await submit(page, () => page.getByRole('link', { name: 'QR-Code für Zugangspunkt' }).click());
    await submit(page, () => page.getByRole('link', { name: `http://127.0.0.1:${kestrel.port}/DEMO/` }).click());
    const picture = page.locator('img[src^="/t/"]');
    await picture.waitFor();
    assert.equal(await picture.evaluate((img) => img.complete && img.naturalWidth), 200, 'the QR picture loaded');
    await screenshot(page, 'setup-qrcode-zugangspunkt');
    const pdfLink = await page.getByRole('link', { name: 'Drucken per PDF' }).getAttribute('href');
    const pdf = await page.request.get(new URL(pdfLink, page.url()).href);
    assert.equal(pdf.status(), 200);
    assert.equal(pdf.headers()['content-type'], 'application/pdf');
    assert.equal((await pdf.body()).toString('latin1', 0, 5), '%PDF-');

    // The login QR form is posted: the password stays out of the address.
    await page.goto(`${base}/setup/qrcode-login.html`);
    await page.fill('#username', 'LAGER1');
    await page.fill('#password', 'lager1');
    await submit(page, () => page.getByRole('button', { name: 'QR-Code erzeugen' }).click());
    assert.ok(!page.url().includes('lager1'), `no password in ${page.url()}`);
    await page.locator('img[src^="/t/"]').waitFor();
    await screenshot(page, 'setup-qrcode-login');

    await page.goto(`${base}/setup/client-simulator.html`);
    const device = page.frameLocator('#device');
    await device.locator('body').waitFor();
    assert.match(await device.locator('body').innerText(), /This is the default page/);
    await page.getByRole('link', { name: 'DEMO' }).click();
    await device.locator('#user').waitFor();
    assert.equal(await page.locator('#device').evaluate((frame) => frame.getBoundingClientRect().width), 240);
    await screenshot(page, 'setup-simulator-240');
    await page.getByRole('button', { name: '320 × 480' }).click();
    assert.equal(await page.locator('#device').evaluate((frame) => frame.getBoundingClientRect().height), 480);
    await screenshot(page, 'setup-simulator-320');

    assert.deepEqual(scriptErrors, []);
  } finally {
    await context.close().catch(() => {});
  }
});
