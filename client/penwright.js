// penwright.js: the page side of the Penwright signing bridge.
//
// A page cannot reach the signing component on the user's desktop; the
// Penwright service listens on the loopback interface in front of it. This
// module finds the service, keeps one session with it, sends requests the way
// the service reads them and turns its answers back into plain values. No
// dependencies; it runs in any current browser (and in Node 19 or later, where WebCrypto is global).
//
//   import { Penwright } from './penwright.js';
//   const pw = new Penwright();
//   const { ServerVersion } = await pw.connect();
//   const signature = await pw.call('CAPISign', { bData: 'text', bSubject: 'Alice', bPIN: pin });
//
// See client/README.md for the request and answer format and the functions.
import { VALUE_IV_HEX } from './penwright-value-iv.js';

/** The loopback ports the service may listen on, in the order they are tried. */
export const PORTS = Object.freeze([56485, 56585, 56685]);

/** The service version this library was written against; older services refuse the session (61203). */
export const MIN_SERVER_VERSION = '1.0.23.1214';

// Names the installed adapter location; the service opens a session only for it.
const PATH_ID = 'FF948C39510242A3A0513F39E67240A3';

/**
 * The component functions in function-index order: position n is the
 * PenwrightFunctionIndex the adapter finds its handler by without a search.
 * It must follow the adapter's table (AdapterProject/ComponentHandlers.cc);
 * a test compares the two.
 */
export const FUNCTIONS = Object.freeze([
  'PenwrightProperty_propput_HashAlgorithm',       // 0
  'PenwrightProperty_propget_HashAlgorithm',       // 1
  'PenwrightProperty_propput_providerType',        // 2
  'PenwrightProperty_propget_providerType',        // 3
  'PenwrightProperty_propput_providerName',        // 4
  'PenwrightProperty_propget_providerName',        // 5
  'PenwrightProperty_propput_KeySpec',             // 6
  'PenwrightProperty_propget_KeySpec',             // 7
  'PenwrightProperty_propput_GenKeyFlags',         // 8
  'PenwrightProperty_propget_GenKeyFlags',         // 9
  'PenwrightProperty_propput_DeleteRequestCert',   // 10
  'PenwrightProperty_propget_DeleteRequestCert',   // 11
  'PenwrightProperty_propput_WriteCertToCSP',      // 12
  'PenwrightProperty_propget_WriteCertToCSP',      // 13
  'CAPISign',                                      // 14
  'GetErrorCode',                                  // 15
  'SetCodePage',                                   // 16
  'Init',                                          // 17
  'ShowDebugMessage',                              // 18
  'GetServerAuth',                                 // 19
  'VerifyServerResponse',                          // 20
  'KESTRELIFXSign',                                // 21
  'ListReaders',                                   // 22
  'CAPIVerify',                                    // 23
  'CAPIEncrypt',                                   // 24
  'CAPIDecrypt',                                   // 25
  'CAPIExportPKCS12',                              // 26
  'CAPISymmetricEncrypt',                          // 27
  'CAPISymmetricDecrypt',                          // 28
  'CAPICertGetSerialNumber',                       // 29
  'CAPICertGetDigest',                             // 30
  'CAPIImportPKCS12',                              // 31
  'CAPIEncode',                                    // 32
  'CAPIDecode',                                    // 33
  'CAPICertGetSubject',                            // 34
  'CAPICertGetIssuer',                             // 35
  'CAPICertGetNotBefore',                          // 36
  'CAPICertGetNotAfter',                           // 37
  'CAPICertEncrypt',                               // 38
  'CAPIRegisterCertificate',                       // 39
  'CAPIMultiSignInit',                             // 40
  'CAPIMultiSignEnd',                              // 41
  'CAPIPFXImportSC',                               // 42
  'CAPIUsrCertGetProvName',                        // 43
  'CAPIAcceptPKCS7',                               // 44
  'CAPIChangeP12Pwd',                              // 45
  'CAPIPFXSign',                                   // 46
  'GetVersion',                                    // 47
  'GetHashAlgorithm',                              // 48
  'PutHashAlgorithm',                              // 49
  'GetproviderType',                               // 50
  'PutproviderType',                               // 51
  'GetproviderName',                               // 52
  'PutproviderName',                               // 53
  'GetKeySpec',                                    // 54
  'PutKeySpec',                                    // 55
  'GetGenKeyFlags',                                // 56
  'PutGenKeyFlags',                                // 57
  'GetDeleteRequestCert',                          // 58
  'PutDeleteRequestCert',                          // 59
  'GetWriteCertToCSP',                             // 60
  'PutWriteCertToCSP',                             // 61
  'enumProviders',                                 // 62
  'acceptPKCS7',                                   // 63
  'createPKCS10',                                  // 64
  'CAPIDeleteUsrCert',                             // 65
  'CAPIUnRegisterCertificate',                     // 66
  'CAPIPKCS7GetUserCertificate',                   // 67
  'GetVerifyRtnSignerInfo',                        // 68
  'GetVerifyRtnCert',                              // 69
  'KESTRELIFXVerify',                              // 70
  'GetErrorReference',                             // 71
  'GetErrorSignature',                             // 72
  'KESTRELSignTemplate',                           // 73
  'CAPISignEx',                                    // 74
  'KESTRELIFXSignEx',                              // 75
  'KESTRELSignTemplateEx',                         // 76
  'signTrnsf',                                     // 77
  'signDep',                                       // 78
  'signTrnBck',                                    // 79
  'signCncl',                                      // 80
  'signDiscnt',                                    // 81
  'signCnclDiscnt',                                // 82
  'signDrwr',                                      // 83
  'verifyDrwrByPart',                              // 84
  'verifyPayingBk',                                // 85
  'verifyAcptBk',                                  // 86
  'verifyGrntBk',                                  // 87
  'verifyVisaBk',                                  // 88
  'countDrwr',                                     // 89
  'getSignCert',                                   // 90
  'getSignTimestamp',                              // 91
  'verifyWdlBk',                                   // 92
  'verifyAllDrwr',                                 // 93
  'signTrnsfEx',                                   // 94
  'signDepEx',                                     // 95
  'signTrnBckEx',                                  // 96
  'signCnclEx',                                    // 97
  'signDiscntEx',                                  // 98
  'signCnclDiscntEx',                              // 99
  'signDrwrEx',                                    // 100
  'getLastError',                                  // 101
  'signDrwrUpdate',                                // 102
  'signDepUpdate',                                 // 103
  'signTrnsfUpdate',                               // 104
  'signTrnBckUpdate',                              // 105
  'signCnclUpdate',                                // 106
  'signDiscntUpdate',                              // 107
  'signCnclDiscntUpdate',                          // 108
  'CAPIPureSignEx',                                // 109
  'CAPIGetRtnSignature',                           // 110
  'CAPIGetRtnCert',                                // 111
  'DetectReplug',                                  // 112
  'DetectReplugEx',                                // 113
  'CAPISignUpdate',                                // 114
  'MultiSignInit',                                 // 115
  'MultiSignFinal',                                // 116
  'KESTRELIFXSignUpdate',                          // 117
  'KESTRELIFXGetCertificate',                      // 118
  'CAPI_XGetUserCertificate',                      // 119
  'DetectToken',                                   // 120
  'CAPIPureSignUpdate',                            // 121
  'CAPI_GetFilePath',                              // 122
  'CAPI_ReadFile',                                 // 123
]);

const FUNCTION_INDEX = new Map(FUNCTIONS.map((name, index) => [name.toLowerCase(), index]));

/** The function index of a component function (letter case ignored), or -1. */
export function functionIndex(name) {
  const index = FUNCTION_INDEX.get(String(name).toLowerCase());
  return index === undefined ? -1 : index;
}

/** Readable texts for the result codes of the service, the adapter and the component. */
export const RESULT_MESSAGES = Object.freeze({
  // The service and the adapter.
  61001: 'The service has no connection information or no value to give',
  61005: 'A name or argument is missing, or the function is unknown',
  61009: 'The adapter location is not allowed',
  61011: 'The signing component failed, or does not offer this function yet',
  61012: 'The request carries no usable origin',
  61016: 'A parameter the function reads is missing',
  61019: 'The value store is full',
  61203: 'The service is older than this page requires',
  61204: 'The adapter is older than this page requires',
  61902: 'The adapter cannot be loaded',
  61904: 'The request does not name the local machine as its host',
  61905: 'The signing component could not be created',
  61906: 'The adapter has no entry point',
  // The KESTREL component (KestrelComponent/README.md).
  5001: 'An argument is missing or malformed',
  5002: 'No certificate matches the selection',
  5003: 'Wrong PIN or password',
  5004: 'The PIN is blocked',
  5005: 'The key refused to sign',
  5006: 'The signature does not match the data',
  5007: 'The signer is not trusted',
  5008: 'The signer\'s certificate was not valid at the time asked',
  5009: 'The signature, certificate or encoded text cannot be decoded',
  5010: 'No waiting key matches the issued certificate',
  5011: 'Unknown provider or token',
  5012: 'The file cannot be read',
  5013: 'No card reader, or the smart card service is not running',
  5014: 'The signer does not match the subject asked for',
  5015: 'The algorithm is not supported',
  5016: 'No earlier signature to continue',
  5017: 'The certificate lacks the key usage asked for',
  5018: 'The identity is already in the store',
  5019: 'The user cancelled, or no dialog could be shown',
});

/** Codes the library itself uses: the service could not be reached or answered nonsense. */
export const UNREACHABLE = -1;
export const BAD_ANSWER = -2;

/** A result code turned into an error: `code` is the number, `functionName` the call. */
export class PenwrightError extends Error {
  constructor(code, functionName, detail) {
    const text = detail || RESULT_MESSAGES[code] || 'The call failed';
    super(`${functionName}: ${text} (${code})`);
    this.name = 'PenwrightError';
    this.code = code;
    this.functionName = functionName;
  }
}

// Codes the service and the adapter answer in place of any result: such an
// answer is never a function's output.
const SERVICE_CODE = /^61\d\d\d$/;

// Functions whose whole answer is a status: anything but "0" is an error.
const STATUS_FUNCTIONS = new Set([
  'CAPIVerify', 'CAPIImportPKCS12', 'CAPIAcceptPKCS7', 'CAPIDeleteUsrCert', 'KESTRELIFXVerify',
  'CAPIExportPKCS12', 'CAPIRegisterCertificate', 'CAPIUnRegisterCertificate', 'CAPIPFXImportSC',
  'CAPIChangeP12Pwd', 'verifyDrwrByPart', 'verifyPayingBk', 'verifyAcptBk', 'verifyGrntBk',
  'verifyVisaBk', 'verifyWdlBk', 'verifyAllDrwr',
].map((name) => name.toLowerCase()));

// Text functions that answer nothing on failure and leave the reason in
// GetErrorCode: an empty answer is followed by that question.
const TEXT_FUNCTIONS = new Set([
  'CAPISign', 'CAPISignEx', 'CAPISignUpdate', 'CAPIPureSignEx', 'CAPIPureSignUpdate', 'createPKCS10',
  'CAPIEncrypt', 'CAPICertEncrypt', 'CAPIDecrypt', 'CAPISymmetricEncrypt', 'CAPISymmetricDecrypt',
  'CAPICertGetSerialNumber', 'CAPICertGetDigest', 'CAPICertGetSubject', 'CAPICertGetIssuer',
  'CAPICertGetNotBefore', 'CAPICertGetNotAfter', 'CAPIEncode', 'CAPIDecode',
  'CAPIPKCS7GetUserCertificate', 'enumProviders', 'CAPI_XGetUserCertificate', 'CAPIUsrCertGetProvName',
  'KESTRELIFXSign', 'KESTRELIFXSignEx', 'KESTRELIFXSignUpdate', 'KESTRELIFXGetCertificate',
  'KESTRELSignTemplate', 'KESTRELSignTemplateEx', 'CAPIPFXSign',
].map((name) => name.toLowerCase()));

// ---- Protected values: how a value is prepared so that it travels unchanged.

const PROTECTED = Symbol('penwright protected value');

/** Sends the value (text, or bytes as a Uint8Array / ArrayBuffer) as Base64 with its Base64 flag. */
export function asBase64(value) {
  return { [PROTECTED]: 'base64', value };
}

/** Sends a text with every backslash written as "==PenwrightSlash==" and its slash flag. */
export function withSlashes(text) {
  return { [PROTECTED]: 'slash', value: String(text) };
}

/**
 * Sends a text encrypted (AES-256-CBC under a fresh per-request share secret
 * and the build's value IV) with its encrypt flag. It keeps the value out of
 * readable logs and caches on the way; the secret travels in the same request,
 * so it is no protection against someone who sees the whole request.
 */
export function encrypted(text) {
  return { [PROTECTED]: 'encrypt', value: String(text) };
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function bytesOf(value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return encoder.encode(String(value));
}

/** Standard Base64 with padding of bytes. */
export function base64Encode(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/** The bytes of standard Base64 text. */
export function base64Decode(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function hexToBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

function bytesToHex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function subtleCrypto() {
  const subtle = globalThis.crypto && globalThis.crypto.subtle;
  if (!subtle) {
    throw new PenwrightError(BAD_ANSWER, 'encrypted',
      'Encrypted values need WebCrypto, which browsers offer only to secure (https or local) pages');
  }
  return subtle;
}

// 32 characters: its bytes are the AES-256 key of this request's encrypted values.
function newShareSecret() {
  return base64Encode(globalThis.crypto.getRandomValues(new Uint8Array(24)));
}

/**
 * The hex text the service decrypts to `text`: "PenwrightAESCBC", the text and
 * a NUL byte, AES-256-CBC with PKCS#7 padding, key = the first 32 bytes of
 * shareSecret, IV = ivHex (the build's value IV unless given).
 */
export async function encryptValue(text, shareSecret, ivHex = VALUE_IV_HEX) {
  const keyBytes = encoder.encode(shareSecret).slice(0, 32);
  if (keyBytes.length < 32) throw new PenwrightError(5001, 'encrypted', 'The share secret must have 32 bytes');
  const subtle = subtleCrypto();
  const key = await subtle.importKey('raw', keyBytes, { name: 'AES-CBC' }, false, ['encrypt']);
  const plain = encoder.encode(`PenwrightAESCBC${text}\0`);
  const cipher = await subtle.encrypt({ name: 'AES-CBC', iv: hexToBytes(ivHex) }, key, plain);
  return bytesToHex(new Uint8Array(cipher));
}

// The service's JSON reader decodes only the escapes \r, \n, \t, \" and three
// \u00xx ones, one kind after the other: a backslash arrives doubled (or, before
// an "n", as a line feed) and other control characters as escape text. Texts
// holding them travel as Base64 instead, so they arrive unchanged.
const MANGLED_BY_SERVICE = /[\\\x00-\x08\x0b\x0c\x0e-\x1f]/;

/**
 * The request object the service reads: every argument as text, protected
 * values replaced by their prepared form and their flag keys (texts with a
 * backslash or a control character other than tab, line feed and carriage
 * return go as Base64). Arguments that are null or undefined are left out.
 */
export async function buildRequest(fields) {
  const request = {};
  let secret = null;
  for (const [key, value] of Object.entries(fields)) {
    if (value === null || value === undefined) continue;
    const kind = typeof value === 'object' ? value[PROTECTED] : undefined;
    if (kind === 'base64') {
      request[key] = base64Encode(bytesOf(value.value));
      request[`${key}_PenwrightBase64Flag`] = 'true';
    } else if (kind === 'slash') {
      request[key] = value.value.replaceAll('\\', '==PenwrightSlash==');
      request[`${key}_PenwrightSlashFlag`] = 'true';
    } else if (kind === 'encrypt') {
      secret ??= newShareSecret();
      request[key] = await encryptValue(value.value, secret);
      request[`${key}_PenwrightEncryptFlag`] = 'true';
    } else if (typeof value === 'object') {
      throw new PenwrightError(5001, String(fields.FunctionName || key), `Argument ${key} is not a text or number`);
    } else if (typeof value === 'string' && MANGLED_BY_SERVICE.test(value)) {
      request[key] = base64Encode(encoder.encode(value));
      request[`${key}_PenwrightBase64Flag`] = 'true';
    } else {
      request[key] = String(value);
    }
  }
  if (secret) request.Penwright_share_secret = secret;
  return request;
}

/** The form body a page posts: the field "Parameter" holding the request JSON in Base64, URL-encoded. */
export function formBody(request) {
  return new URLSearchParams({ Parameter: base64Encode(encoder.encode(JSON.stringify(request))) });
}

/** The answer with every value Base64-decoded to text. */
export function decodeAnswer(text) {
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = null;
  }
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) {
    throw new PenwrightError(BAD_ANSWER, 'answer', 'The service answered something that is not a JSON object');
  }
  const decoded = {};
  for (const [key, value] of Object.entries(answer)) {
    try {
      decoded[key] = decoder.decode(base64Decode(String(value)));
    } catch {
      throw new PenwrightError(BAD_ANSWER, 'answer', `The answer's ${key} is not Base64`);
    }
  }
  return decoded;
}

// ---- The client.

/**
 * One caller session with the service. Calls run one at a time, in the order
 * they were made: the service runs one session's calls one at a time anyway,
 * and the first answer must set the session id before the next call is sent.
 */
export class Penwright {
  /**
   * options.ports   ports to try (default PORTS)
   * options.host    "127.0.0.1" (default) or "localhost": the service accepts only these
   * options.timeout milliseconds to wait for one answer (default 120000: PIN dialogs take time)
   * options.connectTimeout milliseconds per port while looking for the service (default 3000)
   * options.fetch   the fetch function (default globalThis.fetch)
   */
  constructor(options = {}) {
    this.ports = options.ports || PORTS;
    this.host = options.host || '127.0.0.1';
    this.timeout = options.timeout ?? 120000;
    this.connectTimeout = options.connectTimeout ?? 3000;
    this.fetch = options.fetch || globalThis.fetch.bind(globalThis);
    /** The port the service answered on, once connected. */
    this.port = null;
    /** The session id the service issued, sent as SessionId with every later call. */
    this.sessionId = null;
    /** ServerVersion, LibVersion and InstallerVersion of the last Echo. */
    this.versions = null;
    this.queue = Promise.resolve();
  }

  /** Finds the service, opens the session and answers its versions. Does nothing when connected. */
  connect() {
    return this.serial(() => this.connectNow());
  }

  /** Asks the service for its versions (opening a session when there is none). */
  echo() {
    return this.serial(async () => {
      if (!this.port) return this.connectNow();
      return this.keepVersions(await this.exchange({ FunctionName: 'PenwrightEcho' }, 'PenwrightEcho'));
    });
  }

  /** Ends the session on the service; the next call opens a new one. */
  close() {
    return this.endSession('PenwrightClose');
  }

  /** The same as close for the service; kept because pages know both names. */
  release() {
    return this.endSession('PenwrightRelease');
  }

  /** Ends the session even when it was opened in browser mode. */
  forceRelease() {
    return this.endSession('PenwrightForceRelease');
  }

  /**
   * Leaves a text in the service's memory under a channel, for pages of the
   * listed sites to read (getValue). options.readers: host names or patterns
   * ("example.org", "*.example.org"), joined with ";"; options.minutes:
   * lifetime, 0 (the default) for no expiry; each read restarts it.
   */
  setValue(channel, value, options = {}) {
    const readers = options.readers || [];
    const list = Array.isArray(readers) ? readers.join(';') : String(readers);
    return this.serial(async () => {
      await this.connectNow();
      const answer = await this.exchange({
        FunctionName: 'setPenwrightValue', channel, domain_list: list,
        timeout: options.minutes ?? 0, value,
      }, 'setPenwrightValue');
      checkStatus('setPenwrightValue', answer.result);
    });
  }

  /**
   * The text stored under channel, or the empty text when there is none, this
   * page's site is not among its readers, or it expired.
   */
  getValue(channel) {
    return this.serial(async () => {
      await this.connectNow();
      const answer = await this.exchange({ FunctionName: 'getPenwrightValue', channel }, 'getPenwrightValue');
      const result = answer.result ?? '';
      if (SERVICE_CODE.test(result)) throw new PenwrightError(Number(result), 'getPenwrightValue');
      return result;
    });
  }

  /**
   * Calls a component function by name (see KestrelComponent/README.md for its
   * arguments) with an object of arguments. Answers its output text; a result
   * code becomes a PenwrightError.
   */
  call(name, args = {}) {
    return this.serial(async () => {
      const result = await this.callNow(name, args);
      const key = String(name).toLowerCase();
      if (SERVICE_CODE.test(result)) throw new PenwrightError(Number(result), name);
      if (STATUS_FUNCTIONS.has(key)) {
        checkStatus(name, result);
        return result;
      }
      if (result === '' && TEXT_FUNCTIONS.has(key)) {
        const code = await this.callNow('GetErrorCode', {});
        if (code !== '' && code !== '0') throw new PenwrightError(Number(code), name);
      }
      return result;
    });
  }

  /** Calls a function and answers its result text as the service sent it, codes included. */
  callRaw(name, args = {}) {
    return this.serial(() => this.callNow(name, args));
  }

  /** The names of the card readers (an empty list when there are none). */
  async listReaders() {
    const list = await this.callRaw('ListReaders');
    if (SERVICE_CODE.test(list)) throw new PenwrightError(Number(list), 'ListReaders');
    return list.split(';').filter((name) => name !== '');
  }

  /** Every component function as a method: pw.functions.CAPISign({ ... }). */
  get functions() {
    return new Proxy({}, {
      // Not "then": the proxy must not look like a promise to await.
      get: (target, name) => (typeof name === 'string' && name !== 'then' ? (args) => this.call(name, args) : undefined),
    });
  }

  // ---- Inside.

  serial(operation) {
    const result = this.queue.then(operation, operation);
    this.queue = result.catch(() => {});
    return result;
  }

  async callNow(name, args) {
    await this.connectNow();
    const request = { ...args, FunctionName: name };
    const index = functionIndex(name);
    if (index >= 0) request.PenwrightFunctionIndex = index;
    const answer = await this.exchange(request, name);
    return answer.result ?? '';
  }

  async connectNow() {
    if (this.port) return this.versions;
    let failure = null;
    for (const port of this.ports) {
      let answer;
      try {
        answer = await this.post(port, { FunctionName: 'PenwrightEcho' }, this.connectTimeout);
      } catch (error) {
        failure = error;
        continue;
      }
      this.port = port;
      return this.keepVersions(answer);
    }
    throw new PenwrightError(UNREACHABLE, 'connect',
      `The Penwright service does not answer on ${this.host} ports ${this.ports.join(', ')}` +
      (failure ? ` (${failure.message})` : ''));
  }

  keepVersions(answer) {
    if (answer.result !== '0') {
      this.port = null;
      throw new PenwrightError(Number(answer.result) || BAD_ANSWER, 'PenwrightEcho');
    }
    this.versions = {
      ServerVersion: answer.ServerVersion || '',
      LibVersion: answer.LibVersion || '',
      InstallerVersion: answer.InstallerVersion || '',
    };
    return this.versions;
  }

  async endSession(name) {
    return this.serial(async () => {
      if (!this.port || !this.sessionId) return;
      try {
        await this.exchange({ FunctionName: name }, name);
      } finally {
        this.sessionId = null;
        this.port = null;
        this.versions = null;
      }
    });
  }

  // One request on the connected port. A failed connection forgets the port,
  // so the next call looks for the service again (it may have restarted on
  // another port; the session id is kept and the service reopens it).
  async exchange(fields, name) {
    try {
      return await this.post(this.port, fields, this.timeout);
    } catch (error) {
      if (error instanceof PenwrightError && error.code !== UNREACHABLE) throw error;
      this.port = null;
      throw new PenwrightError(UNREACHABLE, name, `The Penwright service stopped answering (${error.message})`);
    }
  }

  async post(port, fields, timeout) {
    const request = await buildRequest({
      ...fields, PathID: PATH_ID, minServerVersion: MIN_SERVER_VERSION,
      ...(this.sessionId ? { SessionId: this.sessionId } : {}),
    });
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeout);
    let text;
    try {
      // A form-encoded POST is a "simple" request: the browser sends no preflight.
      const response = await this.fetch(`https://${this.host}:${port}/`, {
        method: 'POST', body: formBody(request), signal: abort.signal, credentials: 'omit', cache: 'no-store',
      });
      if (!response.ok) throw new PenwrightError(BAD_ANSWER, fields.FunctionName, `HTTP status ${response.status}`);
      text = await response.text();
    } finally {
      clearTimeout(timer);
    }
    const answer = decodeAnswer(text);
    if (answer.SessionID) this.sessionId = answer.SessionID;
    return answer;
  }
}

function checkStatus(name, result) {
  if (result !== '0') throw new PenwrightError(Number(result) || BAD_ANSWER, name);
}
