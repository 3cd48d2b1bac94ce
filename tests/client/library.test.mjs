// The page-side library in Node: what it sends, how it prepares protected
// values, and how it handles sessions and result codes, against a scripted
// service (a fetch that answers like the service does).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const source = process.env.PENWRIGHT_SOURCE_DIR;
const build = process.env.PENWRIGHT_BUILD_DIR;
assert.ok(source && build, 'PENWRIGHT_SOURCE_DIR and PENWRIGHT_BUILD_DIR must be set');

// The library as it is installed: penwright.js beside the build's IV module.
const folder = mkdtempSync(join(tmpdir(), 'penwright-client-'));
copyFileSync(join(source, 'client/penwright.js'), join(folder, 'penwright.js'));
copyFileSync(join(build, 'client/penwright-value-iv.js'), join(folder, 'penwright-value-iv.js'));
after(() => rmSync(folder, { recursive: true, force: true }));
// Node 18 has WebCrypto only as a module export; browsers and Node 20 have it global.
if (!globalThis.crypto) globalThis.crypto = webcrypto;

const pw = await import(pathToFileURL(join(folder, 'penwright.js')).href);
const { VALUE_IV_HEX } = await import(pathToFileURL(join(folder, 'penwright-value-iv.js')).href);

describe('function table', () => {
  test('names and indexes are the adapter\'s', () => {
    const handlers = readFileSync(join(source, 'AdapterProject/ComponentHandlers.cc'), 'utf8');
    const rows = [...handlers.matchAll(/FUNCTION\((\w+)\),\s*\/\/ (\d+)/g)];
    assert.equal(rows.length, 124);
    for (const [, name, index] of rows) assert.equal(pw.FUNCTIONS[Number(index)], name, `index ${index}`);
    assert.equal(pw.FUNCTIONS.length, 124);
  });

  test('look-up ignores letter case; unknown names have none', () => {
    assert.equal(pw.functionIndex('CAPISign'), 14);
    assert.equal(pw.functionIndex('capisign'), 14);
    assert.equal(pw.functionIndex('CAPI_ReadFile'), 123);
    assert.equal(pw.functionIndex('PenwrightEcho'), -1);
    assert.equal(pw.functionIndex('Penwright_GetVersion'), -1);
  });
});

describe('protected values', () => {
  test('the IV is the one the service and adapter are built with', () => {
    const header = readFileSync(join(build, 'generated/PenwrightUtil/ValueIv.h'), 'utf8');
    const bytes = [...header.matchAll(/0x([0-9a-f]{2})/g)].map((m) => m[1]).join('');
    assert.equal(bytes, VALUE_IV_HEX);
    assert.match(VALUE_IV_HEX, /^[0-9a-f]{32}$/);
  });

  // OpenSSL as an independent AES-256-CBC: the cipher text must be the prefix,
  // the UTF-8 text and a NUL, padded (PKCS#7) and encrypted.
  const secret = 'abcdefghijklmnopqrstuvwxyz012345-ignored-tail';
  for (const text of ['', 'PIN 1234', 'C:\\temp\\ä €', 'x'.repeat(16), 'y'.repeat(100)]) {
    test(`encrypts ${JSON.stringify(text.slice(0, 20))} as OpenSSL does`, async () => {
      const hex = await pw.encryptValue(text, secret);
      const key = Buffer.from(secret.slice(0, 32)).toString('hex');
      const expected = execFileSync('openssl', ['enc', '-aes-256-cbc', '-K', key, '-iv', VALUE_IV_HEX],
        { input: Buffer.concat([Buffer.from(`PenwrightAESCBC${text}`), Buffer.from([0])]) });
      assert.equal(hex, expected.toString('hex'));
      assert.equal(hex.length % 32, 0);
    });
  }

  test('a share secret shorter than 32 bytes is refused', async () => {
    await assert.rejects(pw.encryptValue('x', 'short'), { name: 'PenwrightError', code: 5001 });
  });

  const cases = [
    ['Base64 of text', { v: pw.asBase64('Grüße') },
      { v: Buffer.from('Grüße').toString('base64'), v_PenwrightBase64Flag: 'true' }],
    ['Base64 of bytes', { v: pw.asBase64(new Uint8Array([0, 255, 10])) },
      { v: 'AP8K', v_PenwrightBase64Flag: 'true' }],
    ['slashes', { v: pw.withSlashes('C:\\a\\b') },
      { v: 'C:==PenwrightSlash==a==PenwrightSlash==b', v_PenwrightSlashFlag: 'true' }],
    ['plain values as text, absent ones left out', { a: 5, b: true, c: 'x "q"\n\t\r', d: null, e: undefined },
      { a: '5', b: 'true', c: 'x "q"\n\t\r' }],
    // The service's JSON reader would double the backslash or keep "\b" as text.
    ['a text with a backslash goes as Base64', { p: 'C:\\temp\\new' },
      { p: Buffer.from('C:\\temp\\new').toString('base64'), p_PenwrightBase64Flag: 'true' }],
    ['a text with a control character goes as Base64', { p: 'a\bb\u0001' },
      { p: Buffer.from('a\bb\u0001').toString('base64'), p_PenwrightBase64Flag: 'true' }],
  ];
  for (const [name, fields, expected] of cases) {
    test(`request: ${name}`, async () => {
      assert.deepEqual(await pw.buildRequest(fields), expected);
    });
  }

  test('request: encrypted values share one fresh secret per request', async () => {
    const first = await pw.buildRequest({ a: pw.encrypted('one'), b: pw.encrypted('two') });
    assert.equal(first.a_PenwrightEncryptFlag, 'true');
    assert.equal(first.b_PenwrightEncryptFlag, 'true');
    assert.equal(first.Penwright_share_secret.length, 32);
    assert.equal(first.a, await pw.encryptValue('one', first.Penwright_share_secret));
    assert.ok(!JSON.stringify(first).includes('one'));
    const second = await pw.buildRequest({ a: pw.encrypted('one') });
    assert.notEqual(second.Penwright_share_secret, first.Penwright_share_secret);
  });

  test('request: an object that is not a protected value is refused', async () => {
    await assert.rejects(pw.buildRequest({ a: { nested: 1 } }), { code: 5001 });
  });
});

describe('wire format', () => {
  test('the form field percent-encodes every Base64 "+", "/" and "="', () => {
    // "??>" gives Base64 with "/" and "+"; one extra byte forces "=" padding.
    const body = pw.formBody({ k: '??>?>' }).toString();
    assert.match(body, /^Parameter=[A-Za-z0-9%]+$/);
    const base64 = decodeURIComponent(body.slice('Parameter='.length));
    assert.deepEqual(JSON.parse(Buffer.from(base64, 'base64').toString()), { k: '??>?>' });
    assert.ok(/[+/=]/.test(base64), base64);
  });

  test('answers are Base64-decoded as UTF-8', () => {
    const text = JSON.stringify({ result: Buffer.from('Grüße').toString('base64'), SessionID: 'QUJD' });
    assert.deepEqual(pw.decodeAnswer(text), { result: 'Grüße', SessionID: 'ABC' });
  });

  for (const text of ['', 'not json', '[1]', '{"result":"%%%"}']) {
    test(`an unreadable answer ${JSON.stringify(text)} is an error`, () => {
      assert.throws(() => pw.decodeAnswer(text), { name: 'PenwrightError', code: pw.BAD_ANSWER });
    });
  }
});

// A scripted service: records every request (decoded) and answers with
// answer(request), every value Base64-encoded. Ports in `closed` refuse.
function scriptedService(answer, closed = []) {
  const requests = [];
  const fetch = async (url, init) => {
    const port = Number(new URL(url).port);
    if (closed.includes(port)) throw new TypeError('Failed to fetch');
    assert.equal(init.method, 'POST');
    const parameter = new URLSearchParams(init.body.toString()).get('Parameter');
    const request = JSON.parse(Buffer.from(parameter, 'base64').toString());
    requests.push({ port, ...request });
    await new Promise((resolve) => setTimeout(resolve, 5));
    const reply = answer(request);
    const encoded = Object.fromEntries(Object.entries(reply).map(([k, v]) => [k, Buffer.from(v).toString('base64')]));
    return new Response(JSON.stringify(encoded), { status: 200 });
  };
  return { fetch, requests };
}

// Answers like the service with one session; results[name] gives a
// function's answer (a value or a function of the request).
function serviceLike(results = {}) {
  let sessions = 0;
  return (request) => {
    const reply = {};
    if (!request.SessionId) reply.SessionID = `S${++sessions}_SID`;
    if (request.FunctionName === 'PenwrightEcho') {
      return { ...reply, ServerVersion: '1.0.23.1214', LibVersion: '1,1,22,718', result: '0' };
    }
    if (request.FunctionName === 'PenwrightClose') return reply;
    const result = results[request.FunctionName];
    return { ...reply, result: typeof result === 'function' ? result(request) : (result ?? '') };
  };
}

describe('client', () => {
  test('finds the first port that answers and keeps its session', async () => {
    const service = scriptedService(serviceLike({ GetVersion: '1,0,0,1' }), [56485]);
    const client = new pw.Penwright({ fetch: service.fetch });
    const versions = await client.connect();
    assert.deepEqual(versions, { ServerVersion: '1.0.23.1214', LibVersion: '1,1,22,718', InstallerVersion: '' });
    assert.equal(client.port, 56585);
    assert.equal(await client.call('GetVersion', { flag: 0 }), '1,0,0,1');
    const [echo, call] = service.requests;
    assert.equal(echo.SessionId, undefined);
    assert.equal(echo.PathID, 'FF948C39510242A3A0513F39E67240A3');
    assert.equal(echo.minServerVersion, '1.0.23.1214');
    assert.equal(call.SessionId, 'S1_SID');
    assert.equal(call.PenwrightFunctionIndex, '47');
    assert.equal(call.flag, '0');
    assert.equal(call.port, 56585);
  });

  test('no port answering is an error naming the ports', async () => {
    const service = scriptedService(serviceLike(), [56485, 56585, 56685]);
    const client = new pw.Penwright({ fetch: service.fetch });
    await assert.rejects(client.connect(), (error) =>
      error.code === pw.UNREACHABLE && /56485, 56585, 56685/.test(error.message));
  });

  test('calls made at once run in order on one session', async () => {
    const service = scriptedService(serviceLike({ GetVersion: (r) => r.flag }));
    const client = new pw.Penwright({ fetch: service.fetch });
    const answers = await Promise.all([1, 2, 3].map((n) => client.call('GetVersion', { flag: n })));
    assert.deepEqual(answers, ['1', '2', '3']);
    assert.equal(service.requests.filter((r) => !r.SessionId).length, 1);
  });

  test('close ends the session; the next call opens a new one', async () => {
    const service = scriptedService(serviceLike({ GetVersion: 'v' }));
    const client = new pw.Penwright({ fetch: service.fetch });
    await client.call('GetVersion');
    await client.close();
    assert.equal(client.sessionId, null);
    await client.call('GetVersion');
    const close = service.requests.find((r) => r.FunctionName === 'PenwrightClose');
    assert.equal(close.SessionId, 'S1_SID');
    assert.equal(client.sessionId, 'S2_SID');
  });

  const codeCases = [
    ['a service code in place of output', 'CAPISign', { CAPISign: '61011' }, 61011],
    ['a status function\'s non-zero answer', 'CAPIVerify', { CAPIVerify: '5006' }, 5006],
    ['a text function\'s empty answer, with the reason from GetErrorCode', 'CAPISign',
      { CAPISign: '', GetErrorCode: '5003' }, 5003],
    ['an unknown function', 'NoSuchFunction', { NoSuchFunction: '61005' }, 61005],
  ];
  for (const [name, fn, results, code] of codeCases) {
    test(`error: ${name}`, async () => {
      const client = new pw.Penwright({ fetch: scriptedService(serviceLike(results)).fetch });
      await assert.rejects(client.call(fn, {}), (error) => {
        assert.equal(error.name, 'PenwrightError');
        assert.equal(error.code, code);
        assert.equal(error.functionName, fn);
        assert.ok(error.message.includes(pw.RESULT_MESSAGES[code]), error.message);
        return true;
      });
    });
  }

  test('answers that are not errors pass unchanged', async () => {
    const results = { CAPIVerify: '0', GetErrorCode: '5003', GetKeySpec: '2', GetproviderName: '' };
    const client = new pw.Penwright({ fetch: scriptedService(serviceLike(results)).fetch });
    assert.equal(await client.call('CAPIVerify'), '0');
    assert.equal(await client.call('GetErrorCode'), '5003');
    assert.equal(await client.call('GetKeySpec'), '2');
    assert.equal(await client.call('GetproviderName'), '');
    assert.equal(await client.callRaw('CAPIVerify'), '0');
  });

  test('value store: set and get with readers and lifetime', async () => {
    const stored = {};
    const service = scriptedService(serviceLike({
      setPenwrightValue: (r) => { stored[r.channel] = r; return '0'; },
      getPenwrightValue: (r) => stored[r.channel]?.value ?? '',
    }));
    const client = new pw.Penwright({ fetch: service.fetch });
    await client.setValue('chan', 'v1', { readers: ['a.example', '*.b.example'], minutes: 5 });
    assert.deepEqual([stored.chan.domain_list, stored.chan.timeout], ['a.example;*.b.example', '5']);
    assert.equal(await client.getValue('chan'), 'v1');
    assert.equal(await client.getValue('other'), '');
  });

  test('value store: a refusal code is an error', async () => {
    const client = new pw.Penwright({ fetch: scriptedService(serviceLike({ setPenwrightValue: '61019' })).fetch });
    await assert.rejects(client.setValue('c', 'v'), { code: 61019 });
  });

  test('readers come as a list', async () => {
    const client = new pw.Penwright({ fetch: scriptedService(serviceLike({ ListReaders: 'R one;R two;' })).fetch });
    assert.deepEqual(await client.listReaders(), ['R one', 'R two']);
  });
});
