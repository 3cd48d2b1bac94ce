// tools/install.sh as a user runs it, in a private PENWRIGHT_ROOT: the
// installation gets a root of its own, the Worker puts it into the home's NSS
// database and starts the suite, Chromium then reaches the service with no
// certificate switch at all, a renewal replaces the root everywhere, and the
// uninstaller leaves nothing of the suite behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import {
  closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { connect as tlsConnect } from 'node:tls';
import { join, relative } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const source = process.env.PENWRIGHT_SOURCE_DIR;
const build = process.env.PENWRIGHT_BUILD_DIR;
const npm = process.env.PENWRIGHT_NPM_DIR || join(build || '', 'npm');
const chromiumPath = '/usr/bin/chromium';
assert.ok(source && build, 'PENWRIGHT_SOURCE_DIR and PENWRIGHT_BUILD_DIR must be set');
for (const [what, path] of [['Chromium', chromiumPath], ['playwright-core', join(npm, 'node_modules/playwright-core')],
  ['certutil', '/usr/bin/certutil']]) {
  if (!existsSync(path)) {
    console.log(`SKIP: ${what} is missing (${path}); tools/install-deps.sh and tools/install-npm.sh install it`);
    process.exit(77);
  }
}
const { chromium } = createRequire(join(npm, 'package.json'))('playwright-core');
const { serveFolder } = await import(pathToFileURL(join(source, 'tools/serve-client.mjs')).href);

const PORT = 56485;
const root = mkdtempSync('/tmp/penwright-install-');
const home = join(root, 'home');
const programDir = join(home, '.local/opt/ORBIXKESTRELPenwright');
const dataDir = join(root, 'appdata/ORBIXKESTRELPenwrightMain');
const nssdb = join(home, '.pki/nssdb');
const rootFile = join(programDir, 'PenwrightRootCA.crt');
const installLog = join(root, 'install.log');
const env = {
  ...process.env, PENWRIGHT_ROOT: root, HOME: home, PENWRIGHT_BUILD_DIR: build,
  // No display and no system bus: the Monitor runs headless, as on a server.
  DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(root, 'no-bus')}`,
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
let browser = null;
let pageServer = null;
let before_ = [];

// The installer's output goes to a file: the Monitor it starts keeps its
// descriptors, which must not hold the test runner's pipes open.
function installer(...args) {
  const fd = openSync(installLog, 'a');
  try {
    execFileSync('bash', [join(source, 'tools/install.sh'), ...args], { env, stdio: ['ignore', fd, fd] });
  } catch (error) {
    throw new Error(`install.sh ${args.join(' ')} failed:\n${readFileSync(installLog, 'utf8')}`);
  } finally {
    closeSync(fd);
  }
}

// Every path under the sandbox, but the run-time folders (locks, sockets) and
// the browser's own files.
const BROWSER_FILES = ['home/.cache', 'home/.config/chromium'];
function tree() {
  const paths = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      const rel = relative(root, path);
      if (['run', 'lock', 'install.log'].includes(rel) || BROWSER_FILES.some((folder) => rel.startsWith(folder))) continue;
      paths.push(rel);
      if (entry.isDirectory()) walk(path);
    }
  };
  walk(root);
  return paths.sort();
}

function nssNicknames() {
  const out = execFileSync('certutil', ['-L', '-d', `sql:${nssdb}`], { env, encoding: 'utf8' });
  return out.split('\n').filter((line) => /Penwright/i.test(line)).map((line) => line.trim());
}

function fingerprint(pem) {
  return new X509Certificate(pem).fingerprint256.replaceAll(':', '');
}

// Programs of the suite still running from this sandbox.
function suiteProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      if (exe.startsWith(root)) found.push(`${pid} ${exe}`);
    } catch { /* gone, or not ours to read */ }
  }
  return found;
}

async function waitFor(what, check, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The service's certificate chain as a client that trusts only ca sees it.
function handshake(ca) {
  return new Promise((resolve) => {
    const socket = tlsConnect({ host: '127.0.0.1', port: PORT, ca, servername: 'localhost' }, () => {
      const issuer = socket.getPeerCertificate(true).issuerCertificate;
      socket.end();
      resolve({ ok: true, issuer: issuer?.fingerprint256?.replaceAll(':', '') });
    });
    socket.on('error', (error) => resolve({ ok: false, error: error.code }));
  });
}

before(async () => {
  // A home as a desktop user has it.
  for (const folder of ['etc', 'lock', 'home/.config', 'home/.local/share', 'appdata', 'trust']) {
    mkdirSync(join(root, folder), { recursive: true });
  }
  mkdirSync(join(root, 'run'), { mode: 0o700 });
  before_ = tree();
});

after(async () => {
  await browser?.close().catch(() => {});
  pageServer?.close();
  if (existsSync(programDir)) {
    try { installer('--uninstall'); } catch (error) { console.error(error.message); }
  }
  rmSync(root, { recursive: true, force: true });
});

let firstRoot = '';

test('install: own root, trusted by the browser database, suite started by the Worker', async () => {
  installer();
  firstRoot = readFileSync(rootFile, 'utf8');
  assert.notEqual(fingerprint(firstRoot), fingerprint(readFileSync(join(build, 'tools/provision/PenwrightRootCA.crt'))),
    'every installation has a root of its own');
  const issued = readFileSync(join(dataDir, 'data.dat'), 'utf8');
  assert.ok(issued.includes(firstRoot.trim()), 'data.dat carries the server certificate and this root');
  for (const file of ['data.dat', 'PenwrightKeyMaterial']) {
    assert.equal(statSync(join(dataDir, file)).mode & 0o777, 0o600, file);
  }
  assert.equal(statSync(dataDir).mode & 0o777, 0o700);
  assert.deepEqual(readdirSync(dataDir).filter((name) => name.startsWith('.provision')), []);
  assert.deepEqual(nssNicknames().length, 1);
  assert.deepEqual(readdirSync(join(root, 'trust')).length, 1, 'the system anchors of the sandbox');
  const autostart = readFileSync(join(home, '.config/autostart/ORBIXKESTRELPenwrightMonitor.desktop'), 'utf8');
  assert.match(autostart, new RegExp(`^Exec="${programDir}/ORBIXKESTRELPenwrightMonitor"$`, 'm'));
  await waitFor('the service listens', async () => (await handshake(firstRoot)).ok, 60000);
});

test('Chromium reaches the service through the imported root alone', async () => {
  pageServer = await serveFolder(join(programDir, 'client'), 0, '127.0.0.1');
  // Started after the installation, as a user's browser would be.
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, env });
  const context = await browser.newContext();  // no ignoreHTTPSErrors
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${pageServer.address().port}/demo/`);
  const versions = await page.evaluate(async () => {
    const penwright = await import('/penwright.js');
    const pw = new penwright.Penwright();
    return pw.connect();
  });
  assert.equal(versions.ServerVersion, '1.0.23.1214');
  await context.close();
});

test('installing again keeps the root and one copy of it', () => {
  installer('--no-start');
  assert.equal(readFileSync(rootFile, 'utf8'), firstRoot);
  assert.equal(nssNicknames().length, 1);
  installer();  // started again for the renewal
});

test('renewal: a new root everywhere and the service restarted with it', async () => {
  await waitFor('the service listens', async () => (await handshake(firstRoot)).ok, 60000);
  installer('--renew-certificate');
  const renewed = readFileSync(rootFile, 'utf8');
  assert.notEqual(fingerprint(renewed), fingerprint(firstRoot));
  const names = nssNicknames();
  assert.equal(names.length, 1);
  assert.match(names[0], new RegExp(fingerprint(renewed).slice(0, 16), 'i'));
  assert.equal(readdirSync(join(root, 'trust')).length, 1);
  const seen = await waitFor('the restarted service shows the new chain', async () => {
    const result = await handshake(renewed);
    return result.ok ? result : null;
  }, 60000);
  assert.equal(seen.issuer, fingerprint(renewed));
  assert.equal((await handshake(firstRoot)).ok, false, 'the old root no longer fits');
});

test('uninstall leaves nothing behind, and again does no harm', async () => {
  installer('--uninstall');
  assert.equal(existsSync(programDir), false);
  // The browsers' database did not exist before: the installer made it, and
  // with the root gone it is empty, so the uninstaller removed it.
  assert.equal(existsSync(nssdb), false);
  // The Worker removes its own file about two seconds after its last run.
  await waitFor('nothing of the suite runs', () => suiteProcesses().length === 0, 15000);
  assert.deepEqual(tree(), before_);
  installer('--uninstall');
  assert.deepEqual(tree(), before_);
});
