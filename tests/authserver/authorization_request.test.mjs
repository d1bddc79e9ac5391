// GET /authorize: which requests get a page, a redirect to the client, or an error page.

import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { allowed, atConsent, authorizeUrl, pkce, exchangeCode, withChallenge } from './code_flow.mjs';
import { elements, FormBrowser, textOf } from './form_browser.mjs';
import { basic, encoded, post, request } from './http.mjs';
import { assertBadRequest, assertErrorPage, assertRedirected, assertTokens } from './outcomes.mjs';
import { photoAlbum, printShop, Server } from './server.mjs';

let server, album, printer, local;
before(async () => {
  server = await Server.start();
  album = server.addClient(photoAlbum);
  printer = server.addClient(printShop);
  local = server.addClient({
    redirectUri: 'http://127.0.0.1:9999/callback',
    scope: 'read',
    name: 'Desk tool',
  });
});
after(() => server.stop());
afterEach(() => {
  assert.deepEqual(server.rows(), { codes: [], tokens: [] });
});

const ask = (client, changes) => request(server.issuer + authorizeUrl(client, changes));

async function wishes(client, changes) {
  const browser = await atConsent(server, client, changes);
  return [...elements(browser.page.document)]
    .filter((element) => element.tagName === 'li')
    .map(textOf);
}

test('an unknown client gets a page and no redirect', async () => {
  for (const id of [undefined, '', 'x', 'f'.repeat(64), 'f'.repeat(65), "' OR 1=1 --", '%'])
    assertErrorPage(await ask({ ...album, id }), 400);
});

test('a disabled client gets a page and no redirect', async () => {
  const gone = server.addClient({
    redirectUri: 'https://gone.example/',
    scope: 'read',
    name: 'Gone',
  });
  server.oauthctl('client', 'disable', gone.id);
  assertErrorPage(await ask(gone), 400);
});

const wrongRedirects = {
  absent: undefined,
  empty: '',
  'http for https': 'http://album.example/callback',
  'the scheme left out': 'album.example/callback',
  'another scheme': 'ftp://album.example/callback',
  'the scheme in capitals': 'HTTPS://album.example/callback',
  'another host': 'https://evil.example/callback',
  'the host as a prefix': 'https://album.example.evil.example/callback',
  'the host as user information': 'https://album.example@evil.example/callback',
  'user information before the host': 'https://evil@album.example/callback',
  'a subdomain': 'https://evil.album.example/callback',
  'a trailing dot of the host': 'https://album.example./callback',
  'another port': 'https://album.example:8443/callback',
  'the default port spelt out': 'https://album.example:443/callback',
  'less path': 'https://album.example/',
  'more path': 'https://album.example/callback/more',
  'a slash at the end': 'https://album.example/callback/',
  'a path upwards': 'https://album.example/callback/../evil',
  'a backslash': 'https://album.example\\@evil.example/callback',
  'a query': 'https://album.example/callback?to=evil',
  'a fragment': 'https://album.example/callback#fragment',
  'an empty fragment': 'https://album.example/callback#',
  'another case of the path': 'https://album.example/Callback',
  'percent encoding': 'https://album.example/%63allback',
  'a blank before it': ' https://album.example/callback',
  'a script': 'javascript:alert(1)//album.example/callback',
  data: 'data:text/html,<script>alert(1)</script>',
  'a double scheme': 'https://https://album.example/callback',
  "another client's": 'https://printer.example/done',
};
for (const [what, redirectUri] of Object.entries(wrongRedirects)) {
  test(`a redirect URI that differs is refused on a page: ${what}`, async () => {
    assertErrorPage(await ask({ ...album, redirectUri }), 400);
  });
}

test('a redirect URI with control characters is refused', async () => {
  for (const end of ['\r\nSet-Cookie: a=b', '\n', '\0', '\t', '\x7f'])
    assertBadRequest(await ask({ ...album, redirectUri: album.redirectUri + end }));
});

test('http is accepted for a loopback redirect URI only', async () => {
  assert.equal((await ask(local)).status, 200);
  for (const redirectUri of [
    'http://127.0.0.1:9998/callback',
    'http://localhost:9999/callback',
    'http://127.0.0.1.evil.example:9999/callback',
    'http://127.0.0.1:9999@evil.example/callback',
  ])
    assertErrorPage(await ask({ ...local, redirectUri }), 400);
});

test('a registration that kept its scheme matches with that scheme only', async () => {
  const registered = { ...local, name: 'Changed', redirectUri: 'https://changed.example/cb' };
  const changed = server.addClient(registered);
  const store = (uri) =>
    server.sql(`UPDATE oauth_clientInfo SET redirect_uri = '${uri}' WHERE display_name = 'Changed'`);
  const status = async (redirectUri) => (await ask({ ...changed, redirectUri })).status;

  store('https://changed.example/cb');
  assert.equal(await status('https://changed.example/cb'), 200);
  store('http://localhost:9999/cb');
  assert.equal(await status('http://localhost:9999/cb'), 200);
  for (const [stored, presented] of [
    ['https://changed.example/cb', 'http://changed.example/cb'],
    ['https://changed.example/cb', 'changed.example/cb'],
    ['https://changed.example/cb', 'https://https://changed.example/cb'],
    ['https://changed.example/cb', 'https://changed.example/cb/more'],
    ['https://localhost/cb', 'http://localhost/cb'],
    ['http://localhost/cb', 'https://localhost/cb'],
    ['http://changed.example/cb', 'http://changed.example/cb'],
    ['http://changed.example/cb', 'https://changed.example/cb'],
    ['ftp://changed.example/cb', 'ftp://changed.example/cb'],
    ['https://changed.example/cb#x', 'https://changed.example/cb#x'],
  ]) {
    store(stored);
    assertErrorPage(await ask({ ...changed, redirectUri: presented }), 400);
  }
});

test('redirect URIs that can never match safely cannot be registered', () => {
  for (const redirectUri of [
    'http://album.example/callback',
    'https://album.example/#fragment',
    'javascript:alert(1)',
    'https://',
    'https://a@album.example/',
    'https://album.example/ ',
    'https:///callback',
  ])
    assert.throws(() => server.addClient({ redirectUri, scope: 'read', name: 'No' }), redirectUri);
});

test('a client or redirect URI that comes twice is refused on a page', async () => {
  for (const name of ['client_id', 'redirect_uri']) {
    const url = authorizeUrl(album);
    const value = new URL(url, server.issuer).searchParams.get(name);
    assertErrorPage(await request(`${server.issuer}${url}&${encoded({ [name]: value })}`), 400);
  }
});

test('other parameters that come twice are refused by redirect', async () => {
  for (const name of [
    'response_type',
    'scope',
    'state',
    'code_challenge',
    'code_challenge_method',
  ]) {
    const url = authorizeUrl(album, withChallenge(pkce()));
    const value = new URL(url, server.issuer).searchParams.get(name);
    const answer = await request(`${server.issuer}${url}&${encoded({ [name]: value })}`);
    const state = name === 'state' ? null : 'as it was';
    assertRedirected(answer, server, album, 'invalid_request', { state });
  }
});

test('response types other than code are refused by redirect', async () => {
  assertRedirected(
    await ask(album, { response_type: undefined }),
    server,
    album,
    'invalid_request',
  );
  for (const type of ['token', 'id_token', 'code token', 'CODE'])
    assertRedirected(
      await ask(album, { response_type: type }),
      server,
      album,
      'unsupported_response_type',
    );
});

test('scopes that the client is not registered for are ignored', async () => {
  assert.deepEqual(await wishes(album, { scope: 'read admin read' }), [
    'See your photos and albums',
  ]);
  const { code } = await allowed(server, album, { scope: 'admin profile read' });
  assertTokens(await exchangeCode(server, album, code), { scope: 'profile read' });
  server.clear();
});

test('a request for no registered scope is refused with invalid_scope', async () => {
  for (const scope of ['admin', 'READ', 'introspect', 'a"b', 'é'])
    assertRedirected(await ask(printer, { scope }), server, printer, 'invalid_scope');
});

test('a request without a scope asks for everything registered', async () => {
  assert.deepEqual(await wishes(album, { scope: undefined }), [
    'See your photos and albums',
    'Add, change and delete your photos and albums',
    'Know your name',
  ]);
});

test('words of a registration that are not valid scopes are not granted', async () => {
  const odd = server.addClient({ ...photoAlbum, name: 'Odd' });
  server.sql(`UPDATE oauth_clientInfo SET scope = 'read "x" \\' WHERE display_name = 'Odd'`);
  for (const scope of [undefined, 'read', 'read write']) {
    const { code } = await allowed(server, odd, { scope });
    const { json: tokens } = await exchangeCode(server, odd, code);
    assert.equal(tokens.scope, 'read');
    const seen = await post(server, '/introspect', { token: tokens.access_token }, basic(odd));
    assert.deepEqual([seen.status, seen.json.active, seen.json.scope], [200, true, 'read']);
  }
  for (const scope of ['"x"', 'read "x"', '\\'])
    assertRedirected(await ask(odd, { scope }), server, odd, 'invalid_scope');
  server.clear();
});

test('state comes back unchanged whatever it contains', async () => {
  for (const state of ['%', '&error=x', 'a b+c', '#?/\\', 'ümlaut €', '"\'<>', '/'.repeat(4096)]) {
    const answer = await allowed(server, album, { state });
    assert.deepEqual(
      { ...answer, code: undefined },
      { code: undefined, state, iss: server.issuer },
    );
    server.clear();
  }
});

test('the answer names its issuer', async () => {
  const { iss } = await allowed(server, album);
  assert.equal(iss, server.issuer);
  server.clear();
  assertRedirected(await ask(album, { scope: 'admin' }), server, album, 'invalid_scope'); // iss included
});

test('a registered query of the redirect URI is kept', async () => {
  const client = server.addClient({
    redirectUri: 'https://query.example/cb?from=login',
    scope: 'read',
    name: 'Q',
  });
  const answer = await ask(client, { scope: 'admin', state: undefined });
  assert.equal(answer.status, 302);
  const location = new URL(answer.headers.location);
  assert.deepEqual(
    [...location.searchParams.keys()],
    ['from', 'error', 'error_description', 'iss'],
  );
});

test('PKCE with method plain, without a method or with a malformed challenge is refused', async () => {
  const { verifier, challenge } = pkce();
  const wrong = [
    { code_challenge: verifier, code_challenge_method: 'plain' },
    { code_challenge: challenge }, // plain by default (RFC 7636, section 4.3)
    { code_challenge: challenge, code_challenge_method: 's256' },
    { code_challenge_method: 'S256' },
    { code_challenge: '', code_challenge_method: 'S256' },
    { code_challenge: challenge.slice(1), code_challenge_method: 'S256' },
    { code_challenge: `${challenge}=`, code_challenge_method: 'S256' },
    { code_challenge: `${challenge.slice(1)}+`, code_challenge_method: 'S256' },
    { code_challenge: `${challenge}${challenge}`, code_challenge_method: 'S256' },
  ];
  for (const changes of wrong)
    assertRedirected(await ask(album, changes), server, album, 'invalid_request');
});

test('HEAD is answered like GET without a body', async () => {
  const answer = await request(server.issuer + authorizeUrl(album), { method: 'HEAD' });
  assert.equal(answer.status, 200);
  assert.equal(answer.text, '');
});

test('the first visit sets one cookie that scripts and other sites cannot use', async () => {
  const browser = new FormBrowser(server);
  const answer = await browser.open(authorizeUrl(album));
  assert.equal(answer.headers['set-cookie'].length, 1);
  assert.match(
    answer.headers['set-cookie'][0],
    /^authserver=[\w.-]+; Path=\/; Max-Age=3600; HttpOnly; SameSite=Lax$/,
  );
});

test('with an https issuer the cookie is sent by https only and only to this host', async () => {
  server.actFor('https://login.example');
  const answer = await request(server.issuer + authorizeUrl(album));
  server.actFor(server.issuer);
  assert.match(
    answer.headers['set-cookie'][0],
    /^__Host-authserver=[\w.-]+; Path=\/; Max-Age=3600; HttpOnly; SameSite=Lax; Secure$/,
  );
});
