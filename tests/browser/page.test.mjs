// Pages in headless Chromium using client/penwright.js against the installed
// suite: the service, the adapter and the KESTREL component of this build,
// laid out by tools/install.sh in a private PENWRIGHT_ROOT whose home holds
// the NSS database with the service's root certificate and whose component
// store gets the test identity (a PKCS#12 file) through the page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const source = process.env.PENWRIGHT_SOURCE_DIR;
const build = process.env.PENWRIGHT_BUILD_DIR;
const npm = process.env.PENWRIGHT_NPM_DIR || join(build || '', 'npm');
const screenshots = process.env.PENWRIGHT_SCREENSHOT_DIR || build;
const chromiumPath = '/usr/bin/chromium';
assert.ok(source && build, 'PENWRIGHT_SOURCE_DIR and PENWRIGHT_BUILD_DIR must be set');
for (const [what, path] of [['Chromium', chromiumPath], ['playwright-core', join(npm, 'node_modules/playwright-core')]]) {
  if (!existsSync(path)) {
    console.log(`SKIP: ${what} is missing (${path}); tools/install-deps.sh and tools/install-npm.sh install it`);
    process.exit(77);
  }
}
const { chromium } = createRequire(join(npm, 'package.json'))('playwright-core');
const { serveFolder } = await import(pathToFileURL(join(source, 'tools/serve-client.mjs')).href);

const PORTS = [56485, 56585, 56685];
const SUBJECT = 'Demo Signer';

const root = mkdtempSync('/tmp/penwright-browser-');
const home = join(root, 'home');
const programDir = join(home, '.local/opt/ORBIXKESTRELPenwright');
const sessionCopies = join(root, 'appdata/ORBIXKESTRELPenwrightMain/Tempfile');
const env = { ...process.env, PENWRIGHT_ROOT: root, HOME: home, PENWRIGHT_BUILD_DIR: build };
let service = null;
let browser = null;
let pageServer = null;
let otherServer = null;
let origin = '';
let otherOrigin = '';
let password = '';

function run(command, args) {
  execFileSync(command, args, { env, stdio: ['ignore', 'ignore', 'inherit'] });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

async function waitForService() {
  const deadline = Date.now() + 90000;
  while (Date.now() < deadline) {
    if (service.exitCode !== null) throw new Error(`the service ended with ${service.exitCode}`);
    for (const port of PORTS) if (await portOpen(port)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the service did not listen within 90 s');
}

function liveSessionCopies() {
  if (!existsSync(sessionCopies)) return 0;
  return readdirSync(sessionCopies).filter((slot) =>
    existsSync(join(sessionCopies, slot, 'ORBIXQXKESTRELATLAdapter.so'))).length;
}

before(async () => {
  // The installer makes this installation's root and puts it into the
  // sandbox home's NSS database: the browser trusts the service only through
  // it, as a user's does. The test runs the service itself.
  run('bash', [join(source, 'tools/install.sh'), '--no-start']);
  run('bash', [join(source, 'tools/demo-identity.sh')]);
  password = readFileSync(join(root, 'demo/demo-signer.password'), 'utf8').trim();

  service = spawn(join(programDir, 'ORBIXKESTRELPenwrightMain'), ['0'], { env, stdio: 'inherit' });
  await waitForService();

  // Two origins serving the installed library: the page's own and a second
  // site for the value store (another host name and port).
  pageServer = await serveFolder(join(programDir, 'client'), 0, '127.0.0.1');
  otherServer = await serveFolder(join(programDir, 'client'), 0, '127.0.0.1');
  origin = `http://127.0.0.1:${pageServer.address().port}`;
  otherOrigin = `http://localhost:${otherServer.address().port}`;

  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, env });
});

// Ends the service as its keeper would (SIGTERM, SIGKILL after 60 s): its exit
// code, or the signal's name.
async function stopService() {
  if (!service) return null;
  if (service.exitCode === null && service.signalCode === null) {
    const ended = new Promise((resolve) => service.once('exit', resolve));
    service.kill('SIGTERM');
    const timer = setTimeout(() => service.kill('SIGKILL'), 60000);
    await ended;
    clearTimeout(timer);
  }
  return service.exitCode ?? service.signalCode;
}

after(async () => {
  await browser?.close().catch(() => {});
  pageServer?.close();
  otherServer?.close();
  await stopService();
  rmSync(root, { recursive: true, force: true });
});

// A fresh browser context (own cookies and storage) on a page of `at` that
// has loaded the library as window.penwright and made window.pw. Every
// request the page posts to the service is recorded, decoded.
async function openPage(at = origin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const requests = [];
  page.on('request', (request) => {
    if (!PORTS.some((port) => request.url().startsWith(`https://127.0.0.1:${port}/`))) return;
    const body = request.postData() || '';
    const parameter = new URLSearchParams(body).get('Parameter');
    requests.push({
      contentType: request.headers()['content-type'],
      method: request.method(),
      body,
      json: parameter ? JSON.parse(Buffer.from(parameter, 'base64').toString()) : null,
    });
  });
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(`${at}/demo/`);
  await page.evaluate(async () => {
    window.penwright = await import('/penwright.js');
    window.pw = new window.penwright.Penwright();
  });
  return { context, page, requests };
}

// Runs body(penwright, pw, ...args) in the page; a PenwrightError comes back
// as { error: { name, code, message, functionName } }.
async function inPage(page, body, ...args) {
  return page.evaluate(async ([text, values]) => {
    const fn = new Function(`return (${text})`)();
    try {
      return { value: await fn(window.penwright, window.pw, ...values) };
    } catch (e) {
      return { error: { name: e.name, code: e.code, message: e.message, functionName: e.functionName } };
    }
  }, [body.toString(), args]);
}

describe('the library in Chromium', () => {
  test('connects and echoes the versions', async () => {
    const { context, page, requests } = await openPage();
    const { value, error } = await inPage(page, async (penwright, pw) => ({
      versions: await pw.connect(), port: pw.port, session: pw.sessionId,
    }));
    assert.equal(error, undefined);
    assert.equal(value.versions.ServerVersion, '1.0.23.1214');
    assert.equal(value.versions.LibVersion, '1,1,22,718');
    assert.ok(PORTS.includes(value.port));
    assert.match(value.session, /^[0-9A-Z]{8}_SID$/);
    // What the browser sent: a form-encoded POST, the request JSON in "Parameter".
    assert.equal(requests.length, 1);
    assert.equal(requests[0].method, 'POST');
    assert.match(requests[0].contentType, /^application\/x-www-form-urlencoded/);
    assert.equal(requests[0].json.FunctionName, 'PenwrightEcho');
    await context.close();
  });

  test('keeps one session across calls and closes it', async () => {
    const { context, page, requests } = await openPage();
    const before = liveSessionCopies();
    const opened = await inPage(page, async (penwright, pw) => {
      await pw.connect();
      const first = pw.sessionId;
      const versions = [await pw.call('GetVersion', { flag: 0 }), await pw.call('getversion', { flag: 0 })];
      return { first, versions, after: pw.sessionId };
    });
    assert.equal(opened.error, undefined, JSON.stringify(opened.error));
    assert.deepEqual(opened.value.versions, ['1,0,0,1', '1,0,0,1']);
    assert.equal(opened.value.after, opened.value.first);
    assert.equal(liveSessionCopies(), before + 1);
    const calls = requests.slice(1);
    assert.deepEqual(calls.map((r) => r.json.SessionId), [opened.value.first, opened.value.first]);
    assert.deepEqual(calls.map((r) => r.json.PenwrightFunctionIndex), ['47', '47']);

    const closed = await inPage(page, async (penwright, pw) => {
      await pw.close();
      const gone = pw.sessionId;
      await pw.call('GetVersion', { flag: 0 });
      return { gone, next: pw.sessionId };
    });
    assert.equal(closed.error, undefined, JSON.stringify(closed.error));
    const close = requests.find((r) => r.json.FunctionName === 'PenwrightClose');
    assert.equal(close.json.SessionId, opened.value.first);
    assert.equal(closed.value.gone, null);
    assert.notEqual(closed.value.next, opened.value.first);
    // The closed session's adapter copy is gone; the new session has its own.
    assert.equal(liveSessionCopies(), before + 1);
    await inPage(page, async (penwright, pw) => pw.close());
    assert.equal(liveSessionCopies(), before);
    await context.close();
  });

  test('imports the identity, signs and verifies', async () => {
    const { context, page } = await openPage();
    const { value, error } = await inPage(page, async (penwright, pw, folder, pwd, subject) => {
      try {
        await pw.call('CAPIImportPKCS12', { strPwd: pwd, strFilePath: folder, strFileName: 'demo-signer.p12', iFlags: 0 });
      } catch (e) {
        if (e.code !== 5018) throw e;  // in the store from an earlier test
      }
      const text = 'Pay 100 to Bob';
      const signature = await pw.call('CAPISign', {
        bData: text, bEncoding: 'UTF-8', bSubject: subject, bIssuer: '', bProvider: '', bPIN: pwd,
        iFlags: 1, iKeyUsage: 0, iReplugTime: 0,
      });
      const verified = await pw.call('CAPIVerify', {
        strSignature: signature, bData: text, strSubject: subject, Flags: 0, iKeyUsage: 0, nTime: 0,
      });
      const signer = await pw.call('GetVerifyRtnSignerInfo');
      const changed = await pw.call('CAPIVerify', {
        strSignature: signature, bData: 'Pay 900 to Bob', strSubject: subject, Flags: 0, iKeyUsage: 0, nTime: 0,
      }).then(() => 'verified', (e) => ({ name: e.name, code: e.code, message: e.message }));
      return { signature, verified, signer, changed };
    }, join(root, 'demo'), password, SUBJECT);
    assert.equal(error, undefined, JSON.stringify(error));
    assert.ok(value.signature.length > 500);
    assert.equal(value.verified, '0');
    assert.match(value.signer, /^Subject: CN=Demo Signer,O=Penwright Demo,C=TW$/m);
    // A changed text is refused with the component's code, as an error.
    assert.deepEqual(value.changed, {
      name: 'PenwrightError', code: 5006, message: 'CAPIVerify: The signature does not match the data (5006)',
    });
    await context.close();
  });

  test('protected values reach the component decoded', async () => {
    const { context, page, requests } = await openPage();
    const text = 'C:\\Users\\Zoë\\new €5';
    const quoted = 'Zoë said "hi"\r\n\tbye';
    const { value, error } = await inPage(page, async (penwright, pw, plain, other) => {
      const encode = (prepared) => pw.call('CAPIEncode', { strData: prepared, strPemTitle: '' });
      return {
        encrypted: await encode(penwright.encrypted(plain)),
        base64: await encode(penwright.asBase64(plain)),
        slashes: await encode(penwright.withSlashes(plain)),
        plain: await encode(plain),
        quoted: await encode(other),
      };
    }, text, quoted);
    assert.equal(error, undefined, JSON.stringify(error));
    const expected = Buffer.from(text).toString('base64');
    assert.deepEqual(value, {
      encrypted: expected, base64: expected, slashes: expected, plain: expected,
      quoted: Buffer.from(quoted).toString('base64'),
    });
    // The encrypted one travelled as cipher text with its flag and secret only.
    const sent = requests.find((r) => r.json.strData_PenwrightEncryptFlag === 'true');
    assert.match(sent.json.strData, /^[0-9a-f]+$/);
    assert.equal(sent.json.Penwright_share_secret.length, 32);
    assert.ok(!sent.body.includes(encodeURIComponent(text)) && !JSON.stringify(sent.json).includes('Zo'));
    await context.close();
  });

  test('an encrypted PIN signs; a wrong one is refused with its code', async () => {
    const { context, page } = await openPage();
    const { value, error } = await inPage(page, async (penwright, pw, folder, pwd, subject) => {
      await pw.call('CAPIImportPKCS12', { strPwd: pwd, strFilePath: folder, strFileName: 'demo-signer.p12', iFlags: 0 })
        .catch((e) => { if (e.code !== 5018) throw e; });
      const sign = (pin) => pw.call('CAPISign', {
        bData: 'x', bEncoding: 'UTF-8', bSubject: subject, bIssuer: '', bProvider: '', bPIN: penwright.encrypted(pin),
        iFlags: 0, iKeyUsage: 0, iReplugTime: 0,
      });
      const good = await sign(pwd);
      let wrong = null;
      try {
        await sign(`${pwd}-wrong`);
      } catch (e) {
        wrong = { name: e.name, code: e.code, message: e.message };
      }
      return { good: good.length, wrong };
    }, join(root, 'demo'), password, SUBJECT);
    assert.equal(error, undefined, JSON.stringify(error));
    assert.ok(value.good > 500);
    assert.equal(value.wrong.name, 'PenwrightError');
    assert.equal(value.wrong.code, 5003);
    assert.match(value.wrong.message, /Wrong PIN or password \(5003\)/);
    await context.close();
  });

  const refusals = [
    ['an undecodable signature', 'CAPIVerify',
      { strSignature: 'MIIB', bData: 'x', strSubject: '', Flags: 0, iKeyUsage: 0, nTime: 0 }, 5009],
    ['an unknown function', 'NoSuchFunction', {}, 61005],
    ['a certificate request with a malformed name', 'createPKCS10', { dn: 'not a name', oid: '' }, 5001],
  ];
  for (const [name, fn, args, code] of refusals) {
    test(`refusal as an error: ${name}`, async () => {
      const { context, page } = await openPage();
      const { error } = await inPage(page, async (penwright, pw, f, a) => pw.call(f, a), fn, args);
      assert.equal(error?.name, 'PenwrightError', JSON.stringify(error));
      assert.equal(error.code, code);
      assert.equal(error.functionName, fn);
      assert.match(error.message, new RegExp(`\\(${code}\\)$`));
      await context.close();
    });
  }

  test('a second site reads the stored value it may read, and not the other', async () => {
    const writer = await openPage(origin);
    const reader = await openPage(otherOrigin);
    const stored = await inPage(writer.page, async (penwright, pw) => {
      await pw.setValue('for-localhost', 'hello localhost', { readers: ['localhost'], minutes: 5 });
      await pw.setValue('for-elsewhere', 'not for you', { readers: ['example.org', '*.example.net'] });
      return { ownRead: await pw.getValue('for-localhost') };
    });
    assert.equal(stored.error, undefined, JSON.stringify(stored.error));
    // The writer's own site (127.0.0.1) is not among the readers either.
    assert.equal(stored.value.ownRead, '');
    const read = await inPage(reader.page, async (penwright, pw) => ({
      allowed: await pw.getValue('for-localhost'),
      refused: await pw.getValue('for-elsewhere'),
      missing: await pw.getValue('no-such-channel'),
    }));
    assert.equal(read.error, undefined, JSON.stringify(read.error));
    assert.deepEqual(read.value, { allowed: 'hello localhost', refused: '', missing: '' });
    await writer.context.close();
    await reader.context.close();
  });
});

describe('the demo page', () => {
  test('connects, imports, signs and verifies; screenshot', async () => {
    const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
    const page = await context.newPage();
    await page.goto(`${origin}/demo/?p12=${encodeURIComponent(join(root, 'demo/demo-signer.p12'))}`);
    const done = async (button, output) => {
      await page.click(button);
      await page.waitForFunction((id) => /^(ok|error)$/.test(document.getElementById(id).className), output);
      return { state: await page.getAttribute(`#${output}`, 'class'), text: await page.textContent(`#${output}`) };
    };
    assert.deepEqual(await done('#connect', 'connect-out'), { state: 'ok', text: 'Connected' });
    assert.match(await page.textContent('#versions'), /1\.0\.23\.1214/);
    // No reader on a test machine is an answer too, not a failure.
    assert.equal((await done('#list-readers', 'readers-out')).state, 'ok');
    await page.fill('#p12-password', password);
    assert.equal((await done('#import', 'import-out')).state, 'ok');
    assert.equal((await done('#find-certificate', 'certificate-out')).state, 'ok');
    assert.match(await page.textContent('#certificate'), /CN=Demo Signer/);
    await page.fill('#pin', password);
    assert.deepEqual(await done('#sign', 'sign-out'), { state: 'ok', text: 'Signed' });
    assert.ok((await page.inputValue('#signature')).length > 500);
    const verified = await done('#verify', 'sign-out');
    assert.equal(verified.state, 'ok', verified.text);
    assert.match(verified.text, /^Signature valid\nSubject: CN=Demo Signer/);
    const request = await done('#create-request', 'request-out');
    assert.equal(request.state, 'ok', request.text);
    assert.match(await page.inputValue('#csr'), /^-----BEGIN CERTIFICATE REQUEST-----\nMII/);
    const xml = await done('#sign-xml', 'xml-out');
    assert.equal(xml.state, 'ok', xml.text);
    assert.match(await page.inputValue('#signed-xml'), /<ds:Signature[^>]* Id="signature1"[\s\S]*<ds:X509Certificate>MII/);
    await page.click('#sign');
    await page.waitForFunction(() => document.getElementById('sign-out').className === 'ok');
    await page.click('#verify');
    await page.waitForFunction(() => /^Signature valid/.test(document.getElementById('sign-out').textContent));
    mkdirSync(screenshots, { recursive: true });
    await page.screenshot({ path: join(screenshots, 'demo-signed.png'), fullPage: true });
    await context.close();
  });
});

describe('afterwards', () => {
  // Whatever the pages sent, the service ends cleanly (under the sanitizers
  // this also catches leaks and memory errors the requests caused).
  test('the service ends cleanly on SIGTERM', async () => {
    await browser.close();
    assert.equal(await stopService(), 0);
  });
});
