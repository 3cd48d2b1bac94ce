// The demo page's steps: each button runs one call through penwright.js and
// shows its answer, or the error with its code, under the button.
import { Penwright, encrypted } from '../penwright.js';

const pw = new Penwright();
const $ = (id) => document.getElementById(id);

// Runs a step: disables its button while it runs and shows the outcome.
function step(buttonId, outputId, action) {
  $(buttonId).addEventListener('click', async () => {
    const button = $(buttonId);
    const output = $(outputId);
    button.disabled = true;
    output.className = '';
    output.textContent = '…';
    try {
      output.textContent = (await action()) || 'Done';
      output.className = 'ok';
    } catch (error) {
      // A PenwrightError's message names the function and ends with the code.
      output.textContent = `Error: ${error.message}`;
      output.className = 'error';
    } finally {
      button.disabled = false;
    }
  });
}

function showList(listId, entries) {
  const list = $(listId);
  list.replaceChildren();
  for (const [name, value] of entries) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value || '—';
    list.append(dt, dd);
  }
}

step('connect', 'connect-out', async () => {
  const versions = await pw.echo();
  showList('versions', [['Port', String(pw.port)], ['Session', pw.sessionId], ...Object.entries(versions)]);
  return 'Connected';
});

step('close', 'connect-out', async () => {
  await pw.close();
  showList('versions', []);
  return 'Session closed';
});

step('list-readers', 'readers-out', async () => {
  const readers = await pw.listReaders();
  return readers.length ? readers.join('\n') : 'No card reader';
});

step('import', 'import-out', async () => {
  try {
    await pw.call('CAPIImportPKCS12', {
      strPwd: encrypted($('p12-password').value), strFilePath: $('p12-folder').value,
      strFileName: $('p12-name').value, iFlags: 0,
    });
  } catch (error) {
    if (error.code === 5018) return 'The identity is in the store already';
    throw error;
  }
  return 'Imported';
});

step('find-certificate', 'certificate-out', async () => {
  const certificate = await pw.call('CAPI_XGetUserCertificate', {
    strProvider: '', Subject: $('subject').value, Flags: 0, iKeyUsage: 0,
  });
  const field = (name) => pw.call(name, { strCert: certificate, iFlags: 0 });
  showList('certificate', [
    ['Subject', await field('CAPICertGetSubject')],
    ['Issuer', await field('CAPICertGetIssuer')],
    ['Serial number', await field('CAPICertGetSerialNumber')],
    ['Valid until', await field('CAPICertGetNotAfter')],
  ]);
  return 'Found';
});

// The PIN travels encrypted, so it does not show in logs on the way.
step('sign', 'sign-out', async () => {
  $('signature').value = '';
  $('signature').value = await pw.call('CAPISign', {
    bData: $('text').value, bEncoding: 'UTF-8', bSubject: $('subject').value, bIssuer: '', bProvider: '',
    bPIN: encrypted($('pin').value), iFlags: 0, iKeyUsage: 0, iReplugTime: 0,
  });
  return 'Signed';
});

step('verify', 'sign-out', async () => {
  await pw.call('CAPIVerify', {
    strSignature: $('signature').value, bData: $('text').value, strSubject: $('subject').value,
    Flags: 0, iKeyUsage: 0, nTime: 0,
  });
  const signer = await pw.call('GetVerifyRtnSignerInfo', {});
  return `Signature valid\n${signer}`;
});

step('sign-xml', 'xml-out', async () => {
  $('signed-xml').value = '';
  $('signed-xml').value = await pw.call('KESTRELIFXSign', {
    strXML: $('xml').value, strId: 'signature1', strSignedIds: $('xml-ids').value, strSubject: $('subject').value,
    strCSPProvider: '', strPin: encrypted($('pin').value), iFlags: 0, iKeyUsage: 0,
  });
  return 'Signed';
});

step('create-request', 'request-out', async () => {
  $('csr').value = '';
  const request = await pw.call('createPKCS10', { dn: $('dn').value, oid: '' });
  const lines = request.match(/.{1,64}/g) || [];
  $('csr').value = `-----BEGIN CERTIFICATE REQUEST-----\n${lines.join('\n')}\n-----END CERTIFICATE REQUEST-----\n`;
  return 'Created: the key waits in the store for its certificate';
});

// tools/run-main.sh passes the demo identity's location in the address.
const query = new URLSearchParams(location.search);
if (query.get('p12')) {
  const path = query.get('p12');
  const cut = path.lastIndexOf('/');
  $('p12-folder').value = path.slice(0, cut);
  $('p12-name').value = path.slice(cut + 1);
}
