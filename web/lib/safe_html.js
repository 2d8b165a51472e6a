// The two HTML texts of the copier's own (the liability exclusion and live items of kind "page") rebuilt with DOM
// calls. The text is read by the small tokenizer below, never by the browser's HTML parser: a parsed document, even
// an inert one, would still see inline handlers and styles (and report them against the page's CSP). Only the
// plain tags of KEEP are made again, without any attribute; other tags are dropped and their text stays text;
// elements whose content is not text for a reader (DROP) go whole. Nothing is ever assigned as HTML to the page.
const KEEP = new Set(['p', 'ul', 'li', 'b', 'code', 'h2', 'h3']);
const DROP = new Set(['script', 'style', 'template', 'iframe', 'object', 'embed', 'noscript', 'svg', 'math', 'head',
  'title', 'textarea', 'select', 'xmp', 'noembed', 'noframes']);
const RAW = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'noembed', 'noframes', 'iframe', 'noscript']);
const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', mdash: '\u2014', ndash: '\u2013',
  hellip: '\u2026', laquo: '\u00ab', raquo: '\u00bb', copy: '\u00a9', reg: '\u00ae', euro: '\u20ac', bull: '\u2022' };

export function decodeEntities(text) {
  return text.replace(/&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});/g, (m, e) => {
    if (e[0] !== '#') return Object.prototype.hasOwnProperty.call(NAMED, e) ? NAMED[e] : m;
    const code = e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : '\ufffd';
  });
}

// The end of a tag that starts at `at` (its '<'): the index after its '>', quotes respected; the text's end when
// it has none.
function tagEnd(html, at) {
  let quote = '';
  for (let i = at + 1; i < html.length; i++) {
    const c = html[i];
    if (quote) { if (c === quote) quote = ''; }
    else if (c === '"' || c === "'") quote = c;
    else if (c === '>') return i + 1;
  }
  return html.length;
}

// A fragment of the page's own document holding the allowed rebuild of `html`.
export function rebuild(html) {
  const text = String(html ?? '');
  const out = document.createDocumentFragment();
  const open = [];  // the kept elements open now: {name, node}
  const here = () => (open.length ? open[open.length - 1].node : out);
  const addText = (s) => { if (s) here().appendChild(document.createTextNode(decodeEntities(s))); };
  let i = 0;
  while (i < text.length) {
    const lt = text.indexOf('<', i);
    if (lt < 0) { addText(text.slice(i)); break; }
    addText(text.slice(i, lt));
    if (text.startsWith('<!--', lt)) {
      const end = text.indexOf('-->', lt + 4);
      i = end < 0 ? text.length : end + 3;
      continue;
    }
    const m = /^<(\/?)([a-zA-Z][a-zA-Z0-9-]*)/.exec(text.slice(lt, lt + 40));
    if (!m) {
      if (text[lt + 1] === '!' || text[lt + 1] === '?') { i = tagEnd(text, lt); continue; }
      addText('<');
      i = lt + 1;
      continue;
    }
    const closing = m[1] === '/';
    const name = m[2].toLowerCase();
    const end = tagEnd(text, lt);
    const selfClosing = text[end - 2] === '/';
    i = end;
    if (closing) {
      for (let k = open.length - 1; k >= 0; k--)
        if (open[k].name === name) { open.length = k; break; }
      continue;
    }
    if (DROP.has(name)) {
      if (selfClosing) continue;
      // Skip to the matching end tag (raw text elements end at the first one; others may nest).
      const re = new RegExp('<(/?)' + name + '(?![a-zA-Z0-9-])', 'gi');
      re.lastIndex = i;
      let depth = 1, hit;
      while (depth > 0 && (hit = re.exec(text))) {
        if (hit[1]) depth--;
        else if (!RAW.has(name)) depth++;
        re.lastIndex = tagEnd(text, hit.index);
      }
      i = depth > 0 ? text.length : re.lastIndex;
      continue;
    }
    if (!KEEP.has(name) || selfClosing) continue;
    const node = document.createElement(name);
    here().appendChild(node);
    open.push({ name, node });
  }
  return out;
}
