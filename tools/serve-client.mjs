// Serves a folder of static files (the page-side library and the demo page)
// on the loopback interface, for trying the bridge from a browser.
//   node tools/serve-client.mjs FOLDER [PORT]   (PORT 0 or absent: any free port)
// Only GET and HEAD, only regular files inside FOLDER, no directory listings.
import { createServer } from 'node:http';
import { open, realpath } from 'node:fs/promises';
import { extname, join, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ts': 'text/plain; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
  '.xml': 'application/xml; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// The file a URL path names inside root, or null. Links are resolved first, so
// nothing outside root is served, and index.html stands for a folder.
async function resolveFile(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  if (path.endsWith('/')) path += 'index.html';
  let real;
  try {
    real = await realpath(join(root, path));
  } catch {
    return null;
  }
  return real === root || real.startsWith(root + sep) ? real : null;
}

/** Starts serving folder on 127.0.0.1:port; resolves to the listening server. */
export async function serveFolder(folder, port = 0, host = '127.0.0.1') {
  const root = await realpath(folder);
  const server = createServer(async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const path = await resolveFile(root, request.url || '/');
    let file = null;
    try {
      if (path) file = await open(path, 'r');
      const stat = file && (await file.stat());
      if (!stat || !stat.isFile()) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      const body = await file.readFile();
      response.writeHead(200, {
        'Content-Type': TYPES[extname(path)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      if (!response.headersSent) response.writeHead(500).end();
    } finally {
      await file?.close();
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return server;
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node tools/serve-client.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const server = await serveFolder(folder, Number(port || 0));
  console.log(`Serving ${folder} on http://127.0.0.1:${server.address().port}/`);
}
