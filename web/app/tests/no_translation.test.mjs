// The page shows originals and mapping tables as page text: a browser must
// not offer to send them to a translation service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

test('the page asks browsers not to translate any of it', () => {
  const page = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
  const root = page.match(/<html\b[^>]*>/);
  assert.ok(root, 'no <html> element');
  assert.match(root[0], /\btranslate="no"/);
  assert.match(root[0], /\bclass="[^"]*\bnotranslate\b/);
  // Nothing inside turns it back on.
  assert.doesNotMatch(page, /translate="yes"/);
});
