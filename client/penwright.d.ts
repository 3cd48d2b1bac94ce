// Type declarations of penwright.js, the page side of the Penwright signing bridge.

/** The loopback ports the service may listen on, in the order they are tried. */
export declare const PORTS: readonly number[];
/** The service version the library asks for; older services refuse the session (61203). */
export declare const MIN_SERVER_VERSION: string;
/** The component functions in function-index order (position = PenwrightFunctionIndex). */
export declare const FUNCTIONS: readonly string[];
/** Readable texts of the result codes. */
export declare const RESULT_MESSAGES: Readonly<Record<number, string>>;
/** Code of a PenwrightError when the service could not be reached. */
export declare const UNREACHABLE: -1;
/** Code of a PenwrightError when the service answered something unreadable. */
export declare const BAD_ANSWER: -2;

/** The function index of a component function (letter case ignored), or -1. */
export declare function functionIndex(name: string): number;

/** A value prepared for the way; made by asBase64, withSlashes or encrypted. */
export interface ProtectedValue {
  readonly value: unknown;
}
/** Sends the value (text or bytes) as Base64 with its Base64 flag. */
export declare function asBase64(value: string | Uint8Array | ArrayBuffer | ArrayBufferView): ProtectedValue;
/** Sends a text with every backslash written as "==PenwrightSlash==" and its slash flag. */
export declare function withSlashes(text: string): ProtectedValue;
/** Sends a text AES-256-CBC encrypted under a per-request share secret, with its encrypt flag. */
export declare function encrypted(text: string): ProtectedValue;

/** An argument of a function: text, number, boolean or a protected value; null and undefined are left out. */
export type Argument = string | number | boolean | ProtectedValue | null | undefined;
export type Arguments = Record<string, Argument>;

/** Standard Base64 with padding. */
export declare function base64Encode(bytes: Uint8Array): string;
export declare function base64Decode(text: string): Uint8Array;
/** The hex cipher text the service decrypts to text (key: the first 32 bytes of shareSecret). */
export declare function encryptValue(text: string, shareSecret: string, ivHex?: string): Promise<string>;
/** The request object as the service reads it: every value a text, protected values with their flags. */
export declare function buildRequest(fields: Arguments): Promise<Record<string, string>>;
/** The form body: the field "Parameter" holding the request JSON in Base64. */
export declare function formBody(request: Record<string, string>): URLSearchParams;
/** An answer with every value Base64-decoded. */
export declare function decodeAnswer(text: string): Record<string, string>;

/** A result code as an error. */
export declare class PenwrightError extends Error {
  constructor(code: number, functionName: string, detail?: string);
  readonly name: 'PenwrightError';
  /** The result code: 61xxx from the service or the adapter, 5xxx from the component, or UNREACHABLE / BAD_ANSWER. */
  readonly code: number;
  /** The function whose call failed. */
  readonly functionName: string;
}

export interface Versions {
  ServerVersion: string;
  LibVersion: string;
  InstallerVersion: string;
}

export interface PenwrightOptions {
  /** Ports to try (default PORTS). */
  ports?: readonly number[];
  /** "127.0.0.1" (default) or "localhost": the service accepts only these host names. */
  host?: '127.0.0.1' | 'localhost';
  /** Milliseconds to wait for one answer (default 120000). */
  timeout?: number;
  /** Milliseconds per port while looking for the service (default 3000). */
  connectTimeout?: number;
  /** The fetch function to use (default globalThis.fetch). */
  fetch?: typeof fetch;
}

export interface SetValueOptions {
  /** Host names or patterns of the sites that may read the value ("example.org", "*.example.org"). */
  readers?: string[] | string;
  /** Lifetime in minutes, restarted by each read; 0 (default) for no expiry. */
  minutes?: number;
}

/** One caller session with the Penwright service; calls run one at a time, in order. */
export declare class Penwright {
  constructor(options?: PenwrightOptions);
  /** The port the service answered on, once connected. */
  port: number | null;
  /** The session id the service issued. */
  sessionId: string | null;
  /** The versions of the last Echo. */
  versions: Versions | null;

  /** Finds the service and opens the session; does nothing when connected. */
  connect(): Promise<Versions>;
  /** Asks for the versions (opening a session when there is none). */
  echo(): Promise<Versions>;
  /** Ends the session; the next call opens a new one. */
  close(): Promise<void>;
  release(): Promise<void>;
  /** Ends the session even when it was opened in browser mode. */
  forceRelease(): Promise<void>;
  /** Leaves a text in the service for pages of the named sites. */
  setValue(channel: string, value: string, options?: SetValueOptions): Promise<void>;
  /** The stored text, or "" when there is none, this site may not read it, or it expired. */
  getValue(channel: string): Promise<string>;
  /** Calls a component function by name; a result code becomes a PenwrightError. */
  call(name: string, args?: Arguments): Promise<string>;
  /** Calls a function and answers the result text unchanged, codes included. */
  callRaw(name: string, args?: Arguments): Promise<string>;
  /** The card reader names. */
  listReaders(): Promise<string[]>;
  /** Every component function as a method: pw.functions.CAPISign({ ... }). */
  readonly functions: Record<string, (args?: Arguments) => Promise<string>>;
}
